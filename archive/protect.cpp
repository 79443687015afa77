/*
 * Finds the members of one archive that still hold a plain file, preview or description and
 * rewrites each as a sealed row. SealPlainMembers first gathers the rows, then measures each one's
 * stored lengths and hands those with a plain value to SealRow. SealRow runs one transaction per
 * member: it adds a new row through slot 0 while the old row is read through slot 1, and
 * CopyColumn moves the long columns across in chunks. The old row is deleted only after the new
 * one has been stored.
 */
#include "archive/protect.h"

#include "archive/blob_transfer.h"
#include "archive/database.h"

#include <functional>
#include <vector>

namespace vimo {

namespace {

// The two sizes come from the row's own columns, while the two stored lengths are measured on the
// long values themselves; IsPlain compares each pair. The description is a QVariant so that Null
// stays distinct from empty text.
struct MemberRow {
    int64_t rowid = 0;
    QString name;
    int64_t fileSize = 0;
    int64_t previewSize = 0;
    int64_t fileStored = 0;
    int64_t previewStored = 0;
    QVariant description;
};

// A value is plain when it takes exactly as many bytes as its recorded size. With size 1000, a
// stored length of 1000 means plain, unless SealedLength(1000) is 1000 as well, in which case the
// length proves nothing and the value is left alone.
bool IsPlain(int64_t size, int64_t stored) {
    return stored == size && stored != keys::SealedLength(size);
}

// Copies one long column of the old row (slot 1) into the new row (slot 0): sealed when it is
// plain, as it is otherwise, chunk by chunk.
bool CopyColumn(ArchiveDatabase& db, const ArchiveKey& key, const MemberRow& row,
                const QString& column, int64_t size, int64_t stored,
                const std::function<void()>& pause) {
    const bool seal = IsPlain(size, stored);
    // The reservation must match to the byte what is appended below, because Update refuses a row
    // whose reservations are not filled exactly.
    const int64_t length = seal ? keys::SealedLength(size) : stored;
    Recordset* target = db.Slot(0);
    if (!target || !target->ReserveLong(column, length))
        return false;
    std::optional<keys::Sealer> sealer;
    QByteArray chunk;
    QByteArray sealed;
    if (seal) {
        // The binding is made from the key's id, the member's name and the column, so the preview
        // and the file of one member are sealed under different bindings.
        sealer.emplace(*key.key, keys::Binding(key.id, row.name, column));
        if (!sealer->Start(sealed) || !target->AppendChunk(column, sealed))
            return false;
    }
    const int64_t total = seal ? size : stored;
    int64_t offset = 0;
    bool first = true;
    // An empty value that is being sealed still needs one round, so that the sealer gets its final
    // call; an empty value copied as it is needs none.
    while (offset < total || (sealer && first)) {
        first = false;
        if (pause)
            pause();
        const int32_t part = ChunkSize(total - offset);
        // Both slots are looked up again in each round, because pause runs caller code in between
        // and a pointer taken earlier might no longer hold.
        Recordset* source = db.Slot(1);
        if (!source || (part > 0 && !source->ReadChunk(column, offset, part, chunk)))
            return false;
        if (part == 0)
            chunk.clear();
        // The second argument marks the last chunk: with a total of 10, a part of 10 at offset 0
        // already sets it.
        if (sealer && !sealer->Seal(chunk, offset + part == total, sealed))
            return false;
        target = db.Slot(0);
        if (!target || !target->AppendChunk(column, sealer ? sealed : chunk))
            return false;
        offset += part;
    }
    if (Recordset* source = db.Slot(1))
        source->ReleaseReadLock();
    return true;
}

bool SealRow(ArchiveDatabase& db, const ArchiveKey& key, const MemberRow& row,
             const std::function<void()>& pause) {
    Transaction transaction(db);
    if (!transaction.active())
        return false;
    // The old row gives up its name's key to the new one (a unique index holds it) and goes
    // at the end of the same transaction.
    db.OpenSlot(QStringLiteral("Graphics"), 0);
    // NameKey is optional: a table without that column gives position -1, and then the key is
    // neither cleared here nor set on the new row.
    const bool keyed = db.Slot(0) && db.Slot(0)->FieldPosition(QStringLiteral("NameKey")) >= 0;
    if (keyed && !db.Execute(QStringLiteral("UPDATE Graphics SET NameKey=NULL WHERE rowid=?"),
                             {qint64(row.rowid)}))
        return false;
    db.OpenSlot(QStringLiteral("SELECT rowid FROM Graphics WHERE rowid=?"), 1, {qint64(row.rowid)});
    if (db.SlotAtEnd(1))
        return false;
    // A Null description stays Null and one already sealed is carried over unchanged, so nothing
    // is sealed twice.
    QVariant description = row.description;
    if (!description.isNull() && !keys::IsSealedText(description.toString())) {
        const std::optional<QString> sealed =
            StoredDescription(&key, row.name, description.toString());
        if (!sealed)
            return false;
        description = *sealed;
    }
    db.OpenSlot(QStringLiteral("Graphics"), 0);
    Recordset* rs = db.Slot(0);
    // The order of this chain matters. SetField fails and spoils the row once a long column is
    // reserved, so the small columns come first and the two CopyColumn calls last. The first step
    // that fails skips the rest.
    const bool written =
        rs && rs->AddNew() && rs->SetField(QStringLiteral("ArchiveNumber"), key.number) &&
        rs->SetField(QStringLiteral("Name"), row.name) &&
        rs->SetField(QStringLiteral("FileSize"), qint64(row.fileSize)) &&
        rs->SetField(QStringLiteral("PreviewSize"), qint64(row.previewSize)) &&
        rs->SetField(QStringLiteral("Description"), description) &&
        (!keyed || rs->SetField(QStringLiteral("NameKey"), MemberNameKey(row.name))) &&
        CopyColumn(db, key, row, QStringLiteral("PreviewStuff"), row.previewSize, row.previewStored,
                   pause) &&
        CopyColumn(db, key, row, QStringLiteral("FileStuff"), row.fileSize, row.fileStored, pause);
    // The recordset is fetched again because pause may have run many times inside CopyColumn.
    rs = db.Slot(0);
    const bool stored = written && rs && rs->Update();
    // Update ends the pending row even when it fails, so there is something left to cancel only if
    // the chain broke before Update was reached.
    if (!stored && rs && rs->EditMode() != Recordset::Mode::None)
        rs->CancelUpdate();
    db.CloseSlot(0);
    db.CloseSlot(1);
    // Each step depends on the one before: the old row goes only if the new one was stored, and
    // the commit happens only if the deletion worked.
    return stored && db.DeleteMemberRow(row.rowid) && transaction.Commit();
}

} // namespace

SealOutcome SealPlainMembers(ArchiveDatabase& db, const ArchiveKey& key,
                             const std::function<void()>& pause) {
    // The rows are collected before any sealing starts, since SealRow adds and deletes rows in the
    // very table this query scans.
    std::vector<MemberRow> rows;
    db.ForEachRow(QStringLiteral("SELECT rowid, Name, FileSize, PreviewSize, Description "
                                 "FROM Graphics WHERE ArchiveNumber=? ORDER BY Name"),
                  {key.number}, [&](const ResultRow& statement) {
                      MemberRow row;
                      row.rowid = statement.Int64(0);
                      row.name = statement.Text(1);
                      row.fileSize = statement.Int64(2);
                      row.previewSize = statement.Int64(3);
                      if (!statement.Value(4).isNull())
                          row.description = statement.Text(4);
                      rows.push_back(row);
                  });
    SealOutcome outcome;
    for (MemberRow& row : rows) {
        // The stored lengths, which tell a sealed value from a plain one (0 for Null).
        db.OpenSlot(QStringLiteral("SELECT rowid FROM Graphics WHERE rowid=?"), 1,
                    {qint64(row.rowid)});
        if (Recordset* rs = db.Slot(1)) {
            row.fileStored = rs->LongLength(QStringLiteral("FileStuff")).value_or(0);
            row.previewStored = rs->LongLength(QStringLiteral("PreviewStuff")).value_or(0);
        }
        db.CloseSlot(1);
        const bool plainDescription =
            !row.description.isNull() && !keys::IsSealedText(row.description.toString());
        // A member is skipped only when none of its three values is plain. A repeated run
        // therefore passes over the members sealed earlier and goes on with the rest.
        if (!IsPlain(row.fileSize, row.fileStored) &&
            !IsPlain(row.previewSize, row.previewStored) && !plainDescription)
            continue;
        // The first failure ends the run. Members counted so far were each committed on their own
        // and stay sealed.
        if (!SealRow(db, key, row, pause)) {
            outcome.failedName = row.name;
            return outcome;
        }
        ++outcome.sealed;
    }
    return outcome;
}

} // namespace vimo
