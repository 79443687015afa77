/*
 * Fetches one preview through the database's last slot: a select finds the row, its size column
 * and stored length decide between plain and sealed, and the bytes are then read chunk by chunk
 * into one array. A sealed value passes through an opener, which must take the header before any
 * chunk. Failures come back as outcomes, and the slot is closed whatever the outcome.
 */
#include "archive/preview_reader.h"

#include "archive/archive_keys.h"
#include "archive/blob_transfer.h"
#include "archive/database.h"

#include <optional>

namespace vimo {

namespace {

constexpr int kSlot = ArchiveDatabase::kSlotCount - 1;

const QString kColumn = QStringLiteral("PreviewStuff");

// The plain bytes of a value of `size` bytes, read chunk by chunk (opened when `opener` is
// given); nullopt when a chunk cannot be read or does not open.
std::optional<QByteArray> ReadValue(Recordset& rs, int64_t size, keys::Opener* opener) {
    QByteArray value;
    value.reserve(static_cast<qsizetype>(size));
    QByteArray chunk;
    QByteArray plain;
    int64_t offset = 0;
    if (opener) {
        // The header lies before the first chunk and must be given to the opener first; the chunks
        // then start right after it.
        if (!rs.ReadChunk(kColumn, 0, keys::kHeaderSize, chunk) || !opener->Start(chunk))
            return std::nullopt;
        offset = keys::kHeaderSize;
    }
    // Counts plain bytes, while offset counts stored ones. For a sealed value offset gains
    // kChunkOverhead more per chunk than remaining loses.
    int64_t remaining = size;
    // A sealed empty value still holds one chunk: its final mark.
    bool first = true;
    // A plain value of size 0 skips the loop and gives an empty array, so a member without a
    // preview needs no read of its column.
    while (remaining > 0 || (opener && first)) {
        first = false;
        const int32_t length = ChunkSize(remaining);
        const int32_t stored = opener ? length + keys::kChunkOverhead : length;
        if (!rs.ReadChunk(kColumn, offset, stored, chunk))
            return std::nullopt;
        if (opener) {
            // The second argument marks the final chunk: it is true when this length takes all
            // that remains. A sealed value cut off after an earlier chunk therefore does not pass
            // as complete.
            if (!opener->Open(chunk, remaining == length, plain))
                return std::nullopt;
            value += plain;
        } else {
            value += chunk;
        }
        remaining -= length;
        offset += stored;
    }
    return value;
}

StoredPreview Read(ArchiveDatabase& db, int32_t archiveNumber, const QString& name,
                   const ArchiveKey* key) {
    db.OpenSlot(QStringLiteral("SELECT rowid, PreviewSize, Name FROM Graphics "
                               "WHERE ArchiveNumber=? AND Name=?"),
                kSlot, {archiveNumber, name});
    Recordset* rs = db.Slot(kSlot);
    if (!rs)
        return {StoredPreview::Outcome::Unreadable, {}};
    if (rs->AtEnd())
        return {StoredPreview::Outcome::Missing, {}};

    // The selected rowid is hidden from the fields, so position 0 is PreviewSize and position 1 is
    // Name.
    const std::optional<QVariant> sizeField = rs->Value(0);
    bool isNumber = false;
    const qlonglong size = sizeField ? sizeField->toLongLong(&isNumber) : 0;
    // A Null or missing size leaves isNumber false. The range is tested before ReadValue reserves
    // memory: 4194304 bytes pass, 4194305 count as damaged.
    if (!isNumber || size < 0 || size > kLargestStoredPreview)
        return {StoredPreview::Outcome::Damaged, {}};
    // The length the store holds (0 for Null) tells a sealed value from a plain one, as the
    // blob transfer tells them.
    const int64_t storedLength = rs->LongLength(kColumn).value_or(0);
    // Equal lengths mean plain even with a key, so an archive sealed only in part still reads. An
    // empty preview has size 0 and stored length 0 and takes the plain way.
    const bool sealed = key && storedLength != size && storedLength == keys::SealedLength(size);
    if (key && !sealed && storedLength != size)
        return {StoredPreview::Outcome::Damaged, {}};

    std::optional<keys::Opener> opener;
    if (sealed) {
        // The binding takes the name from the row itself; the requested name serves only when the
        // field gives none.
        const QString storedName = rs->Value(1).value_or(QVariant(name)).toString();
        opener.emplace(*key->key, keys::Binding(key->id, storedName, kColumn));
    }
    std::optional<QByteArray> value = ReadValue(*rs, size, opener ? &*opener : nullptr);
    // A failed read alone does not tell a bad value from a lost connection, so the database is
    // asked before the row is called damaged.
    if (!value)
        return {db.ServerLost() ? StoredPreview::Outcome::Unreadable
                                : StoredPreview::Outcome::Damaged,
                {}};
    return {StoredPreview::Outcome::Read, std::move(*value)};
}

} // namespace

// The cleanup stands here, outside Read, so that each of its early returns passes through it. The
// preview owns its bytes and outlives the recordset.
StoredPreview ReadStoredPreview(ArchiveDatabase& db, int32_t archiveNumber, const QString& name,
                                const ArchiveKey* key) {
    StoredPreview preview = Read(db, archiveNumber, name, key);
    if (Recordset* rs = db.Slot(kSlot))
        rs->ReleaseReadLock();
    db.CloseSlot(kSlot);
    return preview;
}

} // namespace vimo
