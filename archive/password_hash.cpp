#include "archive/password_hash.h"

#include <QByteArray>
#include <cstring>
#include <sodium.h>

namespace vimo {

namespace {

// libsodium must be started once before its first use; later calls are cheap no-ops.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The UTF-8 bytes of a password in a buffer that wipes itself.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text) : bytes_(text.toUtf8()) {}
    ~SecretBytes() {
        if (!bytes_.isEmpty())
            sodium_memzero(bytes_.data(), static_cast<size_t>(bytes_.size()));
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const char* data() const { return bytes_.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes_.size()); }

private:
    QByteArray bytes_;
};

// A stored string copied into the fixed, zero-filled buffer libsodium's string functions
// read; false when it does not fit with its terminating zero.
bool ToHashBuffer(const QString& stored, char (&buffer)[crypto_pwhash_STRBYTES]) {
    const QByteArray bytes = stored.toUtf8();
    if (bytes.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) || bytes.contains('\0'))
        return false;
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

} // namespace

std::optional<QString> HashPassword(const QString& password) {
    if (!SodiumReady())
        return std::nullopt;
    const SecretBytes secret(password);
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return QString::fromLatin1(hash);
}

bool IsPasswordHash(const QString& stored) {
    char buffer[crypto_pwhash_STRBYTES];
    if (!SodiumReady() || !ToHashBuffer(stored, buffer))
        return false;
    // -1 means the string is no Argon2 string libsodium can read; 0 or 1 that it is one.
    return crypto_pwhash_str_needs_rehash(buffer, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool PasswordMatches(const QString& stored, const QString& typed) {
    if (IsPasswordHash(stored)) {
        char buffer[crypto_pwhash_STRBYTES];
        ToHashBuffer(stored, buffer);
        const SecretBytes secret(typed);
        return crypto_pwhash_str_verify(buffer, secret.data(), secret.size()) == 0;
    }
    // A password kept in the clear by a database made elsewhere.
    const SecretBytes a(stored);
    const SecretBytes b(typed);
    return a.size() == b.size() &&
           (a.size() == 0 || sodium_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0);
}

void WipeText(QString& text) {
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace vimo
