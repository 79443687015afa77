/*
 * Keeps an archive's random data key sealed under a key derived from the password, and seals
 * members' values with that data key. MakeKeyRecord packs the sealed key, its salt, costs and id
 * into one text; OpenKeyRecord turns that text and the password back into key and id. Sealer and
 * Opener work through a long value chunk by chunk, Start first and then the chunks in order, while
 * SealText and OpenText take a short text whole. Both ways authenticate a binding made from id,
 * member name and column, so a value moved to another place does not open.
 */
#include "archive/archive_keys.h"

#include "archive/blob_transfer.h"

#include <QList>
#include <sodium.h>

#include <cstring>

namespace vimo::keys {

namespace {

// One DataKey type serves both as the stream's key and as the key that seals it, so its size has
// to suit both constructions. The buffers below are sized by the other two constants, so a
// mismatch has to stop the build.
static_assert(DataKey::kSize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(DataKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kChunkOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);

// Both prefixes are matched literally against stored text: after a change, existing key records
// would no longer open and sealed descriptions would be shown in their sealed form.
const QString kRecordPrefix = QStringLiteral("vimo-key-1$");
const QString kTextPrefix = QStringLiteral("vimo-text-1$");
constexpr int kIdBytes = 16;
// Argon2id at 128 MiB and four passes: about half a second on a current machine.
constexpr unsigned long long kOpsLimit = 4;
// Both costs are written into each record, so raising them affects new records only. They must
// stay within the two limits below, or OpenKeyRecord would refuse what MakeKeyRecord has just
// made.
constexpr size_t kMemLimit = size_t{128} << 20;
// Limits a record may ask for: libsodium's own bounds, and no more memory than 1 GiB, so a
// damaged or hostile record cannot make opening take all memory.
constexpr size_t kMaxMemLimit = size_t{1} << 30;
constexpr unsigned long long kMaxOpsLimit = 64;

bool Ready() {
    // sodium_init gives 0 the first time, 1 when it was done before and a negative number on
    // failure. The static runs it once, and its result holds for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray ToBase64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Without the abort flag Qt would skip foreign characters and return other bytes for a damaged
// text. An empty text decodes to empty bytes, not to a failure, so callers have to check the size.
std::optional<QByteArray> FromBase64(const QString& text) {
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// The password as UTF-8 in guarded memory for deriving; wiped with the object.
class PasswordBytes {
public:
    explicit PasswordBytes(const QString& password) {
        QByteArray utf8 = password.toUtf8();
        size_ = static_cast<size_t>(utf8.size());
        // The extra byte keeps the request above zero for an empty password. No terminator is
        // written, so data() has to be used together with size().
        bytes_ = static_cast<char*>(sodium_malloc(size_ + 1));
        if (bytes_ != nullptr)
            std::memcpy(bytes_, utf8.constData(), size_);
        sodium_memzero(utf8.data(), size_);
    }
    ~PasswordBytes() { sodium_free(bytes_); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    const char* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
};

// The key that seals the data key, derived from the password into guarded memory.
std::unique_ptr<DataKey> Derive(const QString& password, const QByteArray& salt,
                                unsigned long long ops, size_t mem) {
    // crypto_pwhash reads a fixed number of salt bytes through a bare pointer; OpenKeyRecord
    // relies on this check for the salt it decoded.
    if (!Ready() || salt.size() != crypto_pwhash_SALTBYTES)
        return nullptr;
    const PasswordBytes secret(password);
    if (secret.data() == nullptr)
        return nullptr;
    unsigned char* derived = static_cast<unsigned char*>(sodium_malloc(DataKey::kSize));
    if (derived == nullptr)
        return nullptr;
    std::unique_ptr<DataKey> key;
    if (crypto_pwhash(derived, DataKey::kSize, secret.data(), secret.size(),
                      reinterpret_cast<const unsigned char*>(salt.constData()), ops, mem,
                      crypto_pwhash_ALG_ARGON2ID13) == 0)
        key = DataKey::FromBytes(derived, DataKey::kSize);
    sodium_free(derived);
    return key;
}

} // namespace

std::unique_ptr<DataKey> DataKey::Random() {
    if (!Ready())
        return nullptr;
    // The object takes over this block and its destructor calls sodium_free, so the bytes have to
    // come from sodium_malloc.
    auto* bytes = static_cast<unsigned char*>(sodium_malloc(kSize));
    if (bytes == nullptr)
        return nullptr;
    crypto_secretstream_xchacha20poly1305_keygen(bytes);
    return std::unique_ptr<DataKey>(new DataKey(bytes));
}

std::unique_ptr<DataKey> DataKey::FromBytes(const unsigned char* source, size_t size) {
    if (!Ready() || source == nullptr || size != kSize)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(sodium_malloc(kSize));
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, source, kSize);
    return std::unique_ptr<DataKey>(new DataKey(bytes));
}

DataKey::~DataKey() {
    sodium_free(bytes_); // wipes before releasing
}

bool IsKeyRecord(const QString& stored) {
    return stored.startsWith(kRecordPrefix);
}

QByteArray NewRecordId() {
    QByteArray id(kIdBytes, '\0');
    if (Ready())
        randombytes_buf(id.data(), static_cast<size_t>(id.size()));
    return id;
}

std::optional<QString> MakeKeyRecord(const QString& password, const DataKey& key,
                                     const QByteArray& givenId) {
    if (!Ready())
        return std::nullopt;
    // A given id is kept, so values bound to it still open when the same data key is sealed again
    // under another password. It has to be 16 bytes long, as OpenKeyRecord accepts no other size.
    const QByteArray id = givenId.isEmpty() ? NewRecordId() : givenId;
    QByteArray salt(crypto_pwhash_SALTBYTES, '\0');
    randombytes_buf(salt.data(), static_cast<size_t>(salt.size()));
    const std::unique_ptr<DataKey> sealing = Derive(password, salt, kOpsLimit, kMemLimit);
    if (!sealing)
        return std::nullopt;
    QByteArray nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, '\0');
    randombytes_buf(nonce.data(), static_cast<size_t>(nonce.size()));
    QByteArray sealed(DataKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long sealedSize = 0;
    // The id stays readable in the record but is authenticated as additional data, so a changed id
    // makes opening fail. The output is 32 key bytes and a 16-byte tag, 48 in all.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data()), &sealedSize, key.data(), DataKey::kSize,
        reinterpret_cast<const unsigned char*>(id.constData()), static_cast<size_t>(id.size()),
        nullptr, reinterpret_cast<const unsigned char*>(nonce.constData()), sealing->data());
    sealed.resize(static_cast<qsizetype>(sealedSize));
    const QString dollar = QStringLiteral("$");
    return kRecordPrefix + QString::fromLatin1(ToBase64(id)) + dollar + QString::number(kOpsLimit) +
           dollar + QString::number(static_cast<qulonglong>(kMemLimit)) + dollar +
           QString::fromLatin1(ToBase64(salt)) + dollar + QString::fromLatin1(ToBase64(nonce)) +
           dollar + QString::fromLatin1(ToBase64(sealed));
}

std::optional<OpenedKey> OpenKeyRecord(const QString& stored, const QString& password) {
    if (!IsKeyRecord(stored))
        return std::nullopt;
    // The prefix has a "$" of its own and is cut off first. What is left is id, passes, memory,
    // salt, nonce and sealed key; the base64 alphabet used has no "$", so the split is
    // unambiguous.
    const QList<QString> parts = stored.mid(kRecordPrefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 6)
        return std::nullopt;
    bool opsOk = false;
    bool memOk = false;
    const unsigned long long ops = parts[1].toULongLong(&opsOk);
    const qulonglong mem = parts[2].toULongLong(&memOk);
    const auto id = FromBase64(parts[0]);
    const auto salt = FromBase64(parts[3]);
    const auto nonce = FromBase64(parts[4]);
    const auto sealed = FromBase64(parts[5]);
    // Checked before Derive, because the record's own costs decide how much time and memory that
    // call spends, and because the decryption reads a nonce of fixed length through a bare
    // pointer.
    if (!opsOk || !memOk || !id || !salt || !nonce || !sealed || id->size() != kIdBytes ||
        ops < crypto_pwhash_OPSLIMIT_MIN || ops > kMaxOpsLimit ||
        mem < crypto_pwhash_MEMLIMIT_MIN || mem > kMaxMemLimit ||
        nonce->size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
        sealed->size() != DataKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::nullopt;
    const std::unique_ptr<DataKey> sealing = Derive(password, *salt, ops, mem);
    if (!sealing)
        return std::nullopt;
    auto* plain = static_cast<unsigned char*>(sodium_malloc(DataKey::kSize));
    if (plain == nullptr)
        return std::nullopt;
    unsigned long long plainSize = 0;
    std::optional<OpenedKey> opened;
    // A wrong password derives another key and fails the tag check here, just as a changed id,
    // nonce or sealed key does. The caller gets nullopt each time and cannot tell these apart.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain, &plainSize, nullptr, reinterpret_cast<const unsigned char*>(sealed->constData()),
            static_cast<unsigned long long>(sealed->size()),
            reinterpret_cast<const unsigned char*>(id->constData()),
            static_cast<unsigned long long>(id->size()),
            reinterpret_cast<const unsigned char*>(nonce->constData()), sealing->data()) == 0 &&
        plainSize == DataKey::kSize) {
        if (auto key = DataKey::FromBytes(plain, DataKey::kSize))
            opened = OpenedKey{std::move(key), *id};
    }
    sodium_free(plain);
    return opened;
}

// The zero bytes keep the parts apart: name "ab" with column "c" differs from "a" with "bc". As
// the name is included, renaming a member means opening its sealed values under the old name and
// sealing them again under the new one.
QByteArray Binding(const QByteArray& id, const QString& memberName, const QString& column) {
    return id + '\0' + memberName.toUtf8() + '\0' + column.toUtf8();
}

// An empty value still has one chunk, which carries the final mark: 24 + 0 + 17 = 41 bytes. A
// value in three chunks grows by 24 + 3 * 17 = 75. The result holds only for a value cut by
// ChunkSize in the same way.
int64_t SealedLength(int64_t plainSize) {
    int64_t chunks = 0;
    for (int64_t remaining = plainSize; remaining > 0; remaining -= ChunkSize(remaining))
        ++chunks;
    return kHeaderSize + plainSize + kChunkOverhead * std::max<int64_t>(chunks, 1);
}

struct Sealer::State {
    crypto_secretstream_xchacha20poly1305_state stream;
};

// The stream state holds key material, hence the guarded memory. A failed allocation shows only
// later, as false from Start or Seal.
Sealer::Sealer(const DataKey& key, QByteArray binding)
    : key_(key), binding_(std::move(binding)),
      state_(static_cast<State*>(sodium_malloc(sizeof(State)))) {}

Sealer::~Sealer() {
    sodium_free(state_);
}

// Sets up the stream, so it must come before the first Seal. The header is new each time and has
// to be kept with the value, since Opener::Start needs it.
bool Sealer::Start(QByteArray& header) {
    if (state_ == nullptr)
        return false;
    header.resize(kHeaderSize);
    return crypto_secretstream_xchacha20poly1305_init_push(
               &state_->stream, reinterpret_cast<unsigned char*>(header.data()), key_.data()) == 0;
}

// Each chunk depends on its place in the stream, so calls have to follow the value's order, with
// last true for the final chunk alone. A chunk of 100 bytes becomes 117.
bool Sealer::Seal(const QByteArray& plain, bool last, QByteArray& sealed) {
    if (state_ == nullptr)
        return false;
    sealed.resize(plain.size() + kChunkOverhead);
    return crypto_secretstream_xchacha20poly1305_push(
               &state_->stream, reinterpret_cast<unsigned char*>(sealed.data()), nullptr,
               reinterpret_cast<const unsigned char*>(plain.constData()),
               static_cast<unsigned long long>(plain.size()),
               reinterpret_cast<const unsigned char*>(binding_.constData()),
               static_cast<unsigned long long>(binding_.size()),
               last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                    : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) == 0;
}

struct Opener::State {
    crypto_secretstream_xchacha20poly1305_state stream;
};

Opener::Opener(const DataKey& key, QByteArray binding)
    : key_(key), binding_(std::move(binding)),
      state_(static_cast<State*>(sodium_malloc(sizeof(State)))) {}

Opener::~Opener() {
    sodium_free(state_);
}

// A wrong key is not noticed here; it shows when the first chunk fails to open.
bool Opener::Start(const QByteArray& header) {
    return state_ != nullptr && header.size() == kHeaderSize &&
           crypto_secretstream_xchacha20poly1305_init_pull(
               &state_->stream, reinterpret_cast<const unsigned char*>(header.constData()),
               key_.data()) == 0;
}

bool Opener::Open(const QByteArray& sealed, bool last, QByteArray& plain) {
    if (state_ == nullptr || sealed.size() < kChunkOverhead)
        return false;
    // A chunk of exactly 17 bytes opens to an empty one. plain is already filled when a misplaced
    // final mark gives false, so it may be used only after true.
    plain.resize(sealed.size() - kChunkOverhead);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(
            &state_->stream, reinterpret_cast<unsigned char*>(plain.data()), nullptr, &tag,
            reinterpret_cast<const unsigned char*>(sealed.constData()),
            static_cast<unsigned long long>(sealed.size()),
            reinterpret_cast<const unsigned char*>(binding_.constData()),
            static_cast<unsigned long long>(binding_.size())) != 0)
        return false;
    // A value cut short at a chunk boundary lacks its final mark; one with chunks added after
    // it has the mark too early.
    return (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) == last;
}

std::optional<QString> SealText(const DataKey& key, const QByteArray& binding,
                                const QString& text) {
    if (!Ready())
        return std::nullopt;
    QByteArray plain = text.toUtf8();
    // Holds nonce, encrypted text and tag in a row: 5 bytes of text take 24 + 5 + 16 = 45 bytes,
    // or 60 base64 characters after the prefix.
    QByteArray out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                       crypto_aead_xchacha20poly1305_ietf_ABYTES,
                   '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &sealedSize,
        reinterpret_cast<const unsigned char*>(plain.constData()),
        static_cast<unsigned long long>(plain.size()),
        reinterpret_cast<const unsigned char*>(binding.constData()),
        static_cast<unsigned long long>(binding.size()), nullptr, nonce, key.data());
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return kTextPrefix + QString::fromLatin1(ToBase64(out));
}

std::optional<QString> OpenText(const DataKey& key, const QByteArray& binding,
                                const QString& stored) {
    if (!Ready() || !stored.startsWith(kTextPrefix))
        return std::nullopt;
    const auto sealed = FromBase64(stored.mid(kTextPrefix.size()));
    constexpr qsizetype kOverhead =
        crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // An empty text seals to exactly these 40 bytes; anything shorter lacks part of the nonce or
    // tag and would make the size below negative.
    if (!sealed || sealed->size() < kOverhead)
        return std::nullopt;
    QByteArray plain(sealed->size() - kOverhead, '\0');
    unsigned long long plainSize = 0;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->constData());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            static_cast<unsigned long long>(sealed->size() -
                                            crypto_aead_xchacha20poly1305_ietf_NPUBBYTES),
            reinterpret_cast<const unsigned char*>(binding.constData()),
            static_cast<unsigned long long>(binding.size()), nonce, key.data()) != 0)
        return std::nullopt;
    QString text = QString::fromUtf8(plain.constData(), static_cast<qsizetype>(plainSize));
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return text;
}

bool IsSealedText(const QString& stored) {
    return stored.startsWith(kTextPrefix);
}

} // namespace vimo::keys

namespace vimo {

namespace {
// Part of the binding, so with another spelling here the descriptions already sealed would not
// open.
const QString kDescriptionColumn = QStringLiteral("Description");
}

// Text without the prefix is returned as it is, even when a key is held. An empty result can mean
// an empty description, a missing key or a text that did not open.
QString ShownDescription(const ArchiveKey* key, const QString& memberName, const QString& stored) {
    if (!keys::IsSealedText(stored))
        return stored;
    if (key == nullptr)
        return QString();
    return keys::OpenText(*key->key, keys::Binding(key->id, memberName, kDescriptionColumn), stored)
        .value_or(QString());
}

// Without a key the text is stored plain. nullopt means that sealing failed, which a caller must
// keep apart from an empty description: that one is sealed like any other text.
std::optional<QString> StoredDescription(const ArchiveKey* key, const QString& memberName,
                                         const QString& text) {
    if (key == nullptr)
        return text;
    return keys::SealText(*key->key, keys::Binding(key->id, memberName, kDescriptionColumn), text);
}

} // namespace vimo
