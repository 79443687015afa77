#pragma once
// The keys of protected archives and the sealing of what they hold.
//
// Each protected archive has a random data key. The key that opens it is derived from the
// archive's password with Argon2id; the data key is stored only sealed by it, in a key record
// kept in Archives.Password:
//
//     vimo-key-1$ID$OPSLIMIT$MEMLIMIT$SALT$NONCE$SEALED
//
// ID (16 random bytes, kept when the password changes), SALT, NONCE and SEALED (the data key
// sealed with XChaCha20-Poly1305, ID as additional data) in unpadded URL-safe base64, the two
// limits in decimal. Checking a password is unsealing the data key.
//
// Member bytes and previews are sealed as a secretstream (XChaCha20-Poly1305), chunk by chunk
// along the blob transfer's ladder of the plain size: a header, then each chunk followed by its
// tag, the last one marked final. Descriptions are sealed as one value and stored in base64.
// Every sealed value carries its place (the record's ID, the member's name, the column) as
// additional data, so a value moved to another member or column does not open.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vimo::keys {

// A data key in libsodium's guarded memory, wiped and released with the object.
class DataKey {
public:
    // A new random key; nullptr when libsodium cannot start or the memory cannot be had.
    static std::unique_ptr<DataKey> Random();
    // A key of the right size copied from `bytes`; nullptr on a wrong size or no memory.
    static std::unique_ptr<DataKey> FromBytes(const unsigned char* bytes, size_t size);
    ~DataKey();
    DataKey(const DataKey&) = delete;
    DataKey& operator=(const DataKey&) = delete;

    const unsigned char* data() const { return bytes_; }
    static constexpr size_t kSize = 32;

private:
    explicit DataKey(unsigned char* bytes) : bytes_(bytes) {}
    unsigned char* bytes_;
};

// The data key of an opened archive with its record's ID.
struct OpenedKey {
    std::unique_ptr<DataKey> key;
    QByteArray id;
};

// True when the stored Password value is a key record (of any version this reads).
bool IsKeyRecord(const QString& stored);

// A new key record sealing `key` under `password`, with `id` (a new random one when empty);
// nullopt when deriving fails (no memory). The UTF-8 copy of the password is wiped.
std::optional<QString> MakeKeyRecord(const QString& password, const DataKey& key,
                                     const QByteArray& id = {});

// The data key of a record opened with `password`; nullopt when the password is not the
// record's, the record is damaged or deriving fails.
std::optional<OpenedKey> OpenKeyRecord(const QString& stored, const QString& password);

// A new random record ID.
QByteArray NewRecordId();

// What a sealed value is bound to: the record's ID, the member's name and the column.
QByteArray Binding(const QByteArray& id, const QString& memberName, const QString& column);

// The stored length of a sealed value of plainSize bytes: the header, the bytes and a tag for
// each chunk of the ladder (one empty final chunk for an empty value).
int64_t SealedLength(int64_t plainSize);

// The plain chunk sizes follow the blob transfer's ladder; a sealed chunk is its plain chunk
// plus kChunkOverhead bytes.
inline constexpr int32_t kChunkOverhead = 17;
inline constexpr int32_t kHeaderSize = 24;

// Seals a value chunk by chunk. Start gives the header to store first; each Seal gives the
// stored bytes of one plain chunk, `last` for the final one.
class Sealer {
public:
    Sealer(const DataKey& key, QByteArray binding);
    ~Sealer();
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;
    bool Start(QByteArray& header);
    bool Seal(const QByteArray& plain, bool last, QByteArray& sealed);

private:
    struct State;
    const DataKey& key_;
    QByteArray binding_;
    State* state_;
};

// Opens a value sealed by Sealer: Start with its header, then each stored chunk in order; a
// chunk that was changed, moved, reordered, or a final mark out of place fails.
class Opener {
public:
    Opener(const DataKey& key, QByteArray binding);
    ~Opener();
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;
    bool Start(const QByteArray& header);
    bool Open(const QByteArray& sealed, bool last, QByteArray& plain);

private:
    struct State;
    const DataKey& key_;
    QByteArray binding_;
    State* state_;
};

// A description sealed as one value, in base64 text.
std::optional<QString> SealText(const DataKey& key, const QByteArray& binding, const QString& text);
// True when a stored description is one SealText made (a plain one never starts so).
bool IsSealedText(const QString& stored);
// The description of a value SealText made; nullopt when it does not open.
std::optional<QString> OpenText(const DataKey& key, const QByteArray& binding,
                                const QString& stored);

} // namespace vimo::keys

namespace vimo {

// The data key of a protected archive, with its record's id, held while the archive is current
// (or for one command that needs it). The key's memory is wiped when the last holder drops it.
struct ArchiveKey {
    int32_t number = 0;
    std::shared_ptr<const keys::DataKey> key;
    QByteArray id;
};

// A stored description as the lists show it: opened when it is sealed (empty when no key is
// held or it does not open), as it is otherwise.
QString ShownDescription(const ArchiveKey* key, const QString& memberName, const QString& stored);
// The value to store for a member's description: sealed when a key is held; nullopt when
// sealing failed.
std::optional<QString> StoredDescription(const ArchiveKey* key, const QString& memberName,
                                         const QString& text);

} // namespace vimo
