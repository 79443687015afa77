/*
 * Copies all archives and members from one open database into another, which is either a new file
 * or a server database without rows. CopyStore prepares the target, opens a read transaction on
 * the source and a write transaction on the copy, and lets CopyRows move the rows between them.
 * Small values go through memory, and CopyLong streams the two long columns of each member from
 * source slot 1 to target slot 0. A file is built under a side name and renamed over the target
 * only after the commit, so a failure before that leaves the target's own file untouched.
 */
#include "archive/store_copy.h"

#include "archive/blob_transfer.h"
#include "archive/database.h"
#include "browser/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <optional>
#include <vector>

namespace vimo {

namespace {

struct MemberRow {
    // The source's rowid, used only to find the member again; the target gives the copied row a
    // rowid of its own.
    int64_t key = 0;
    QVariantList small; // ArchiveNumber, Name, FileSize, PreviewSize, Description
};

// Must stay in step with MemberRow::small and with the SELECT that fills it, since values are
// paired with names by index. Index 1, the name, is also read directly in CopyRows.
const char* const kSmallColumns[] = {"ArchiveNumber", "Name", "FileSize", "PreviewSize",
                                     "Description"};

// Copies one long column of the source row in slot 1 into the row being added in the
// target's slot 0; a Null value stays Null.
bool CopyLong(ArchiveDatabase& source, ArchiveDatabase& target, const QString& column,
              const std::function<void()>& pause) {
    Recordset* from = source.Slot(1);
    Recordset* to = target.Slot(0);
    if (!from || !to)
        return false;
    const std::optional<int64_t> length = from->LongLength(column);
    if (!length)
        return true; // Null
    // The full length is reserved before any bytes arrive. For a value of length 0 the loop then
    // does nothing, and the column ends up empty instead of Null.
    if (!to->ReserveLong(column, *length))
        return false;
    QByteArray chunk;
    for (int64_t offset = 0; offset < *length;) {
        // Runs before every chunk, the first one included.
        if (pause)
            pause();
        // The last part is cut to the bytes that remain, because ReadChunk and AppendChunk both
        // refuse to go past the end of the value.
        const int part = ChunkSize(*length - offset);
        if (!from->ReadChunk(column, offset, part, chunk) || !to->AppendChunk(column, chunk))
            return false;
        offset += part;
    }
    from->ReleaseReadLock();
    return true;
}

// Lists the rows first and writes them afterwards, so no listing query is still running on the
// source while long values are read. Archives go in before the members that carry their numbers,
// and both keep the source's rowid order.
bool CopyRows(ArchiveDatabase& source, ArchiveDatabase& target, QString* error,
              const std::function<void()>& pause) {
    std::vector<QVariantList> archives;
    if (!source.ForEachRow(
            QStringLiteral("SELECT Number, Name, Password FROM Archives "
                           "ORDER BY rowid"),
            {},
            [&archives](const ResultRow& row) {
                archives.push_back({row.Value(0), row.Value(1), row.Value(2)});
            },
            error))
        return false;
    for (const QVariantList& archive : archives) {
        if (!target.Execute(
                QStringLiteral("INSERT INTO Archives (Number, Name, Password) VALUES (?, ?, ?)"),
                archive, nullptr, error))
            return false;
    }
    // Holds the small values of all members at once; the long columns are not selected here, so
    // memory does not grow with the stored files.
    std::vector<MemberRow> members;
    if (!source.ForEachRow(
            QStringLiteral("SELECT rowid, ArchiveNumber, Name, FileSize, "
                           "PreviewSize, Description FROM Graphics ORDER BY rowid"),
            {},
            [&members](const ResultRow& row) {
                members.push_back(
                    {row.Int64(0),
                     {row.Value(1), row.Value(2), row.Value(3), row.Value(4), row.Value(5)}});
            },
            error))
        return false;
    for (const MemberRow& member : members) {
        // The rowid has to be selected, as it gives the recordset the key by which a file source
        // reads long values. The long columns themselves need not be, because they are looked up
        // among the base table's columns.
        source.OpenSlot(QStringLiteral("SELECT rowid, Name FROM Graphics WHERE rowid=?"), 1,
                        {QVariant::fromValue<qlonglong>(member.key)});
        target.OpenSlot(QStringLiteral("Graphics"), 0);
        Recordset* to = target.Slot(0);
        // The flag carries the first failure through the steps below, each of which is skipped
        // once it is false. A member that is not found at its rowid fails here too.
        bool copied = !source.SlotAtEnd(1) && to && to->AddNew();
        for (int i = 0; copied && i < member.small.size(); ++i)
            copied = to->SetField(QString::fromLatin1(kSmallColumns[i]), member.small[i]);
        // The name's key, where the target keeps one (a source may not).
        if (copied && to->FieldPosition(QStringLiteral("NameKey")) >= 0 &&
            !member.small[1].isNull())
            copied =
                to->SetField(QStringLiteral("NameKey"), MemberNameKey(member.small[1].toString()));
        // The preview first, the member's bytes last (see Recordset::ReserveLong).
        copied = copied && CopyLong(source, target, QStringLiteral("PreviewStuff"), pause) &&
                 CopyLong(source, target, QStringLiteral("FileStuff"), pause);
        to = target.Slot(0);
        copied = copied && to && to->Update();
        // The unfinished row is dropped and the whole copy ends; a member is not skipped, so a
        // copy that succeeds has them all.
        if (!copied) {
            if (to)
                to->CancelUpdate();
            if (error)
                *error = QStringLiteral("the member '%1' could not be copied")
                             .arg(member.small[1].toString());
            return false;
        }
    }
    target.CloseSlot(0);
    source.CloseSlot(1);
    return true;
}

// A new file's name beside target, at which nothing exists.
QString SideName(const QString& target) {
    // The name stays in the target's folder, so the final rename does not cross file systems. The
    // random number is padded to 8 hex digits: 31 beside store.db gives store.db.copy-0000001f.
    // After 100 names that are taken the result is empty, which CopyStore treats as failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            target + QStringLiteral(".copy-%1")
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (!files::PathExists(name))
            return name;
    }
    return {};
}

} // namespace

// The order matters: the target is opened and checked before the source is locked or its snapshot
// taken, and the source's transaction stays open until the copy is committed.
bool CopyStore(ArchiveDatabase& source, const QString& target, QString* error,
               const std::function<void()>& pause) {
    // Keeps a text that is already there, so the precise reason from a deeper call, such as the
    // name of the member that failed, wins over the general one given here. This relies on *error
    // being cleared first.
    const auto fail = [error](const QString& text) {
        if (error && error->isEmpty())
            *error = text;
        return false;
    };
    if (error)
        error->clear();
    const bool toServer = pg::IsServerName(target);
    QString made; // the file being written, for a file target
    if (!toServer) {
        made = SideName(target);
        if (made.isEmpty() || !CreateEmptyDatabase(made, error))
            return fail(QStringLiteral("cannot make a new file beside %1").arg(target));
    }
    ArchiveDatabase copy;
    // Closes the copy before deleting its file. For a server target made is empty, so this only
    // closes the connection.
    const auto dropMade = [&] {
        copy.Close();
        if (!made.isEmpty())
            QFile::remove(made);
    };
    if (copy.OpenArchiveDatabase(toServer ? target : made) != 0) {
        dropMade();
        return fail(copy.LastError());
    }
    // A new file has just been given its tables, so only a server database needs this check. After
    // the attempt to create them, the second CheckSchema decides whether the database can be used.
    if (toServer && copy.CheckSchema() != 0) {
        // A database without the tables gets them; one with other tables is not ours.
        copy.Close();
        if (!CreateEmptyDatabase(target, error) || copy.OpenArchiveDatabase(target) != 0 ||
            copy.CheckSchema() != 0)
            return fail(QStringLiteral("%1 is not an archive database").arg(pg::ShownName(target)));
    }
    if (toServer) {
        // Starts at -1 so that a count that could not be read is refused as well. Archives and
        // members are added together: 2 and 40 give 42, and only 0 lets the copy go on.
        int64_t rows = -1;
        copy.ForEachRow(QStringLiteral("SELECT (SELECT count(*) FROM Archives) + "
                                       "(SELECT count(*) FROM Graphics)"),
                        {}, [&rows](const ResultRow& row) { rows = row.Int64(0); });
        if (rows != 0)
            return fail(QStringLiteral("%1 holds archives already").arg(pg::ShownName(target)));
    }

    // One state of the source: its writers wait (a file), or a snapshot (a server).
    Transaction reading(source, ArchiveDatabase::Intent::Read);
    // On a server the isolation level can be set only before the transaction's first query, so
    // this comes before CopyRows. From then on both listings and all chunks see the same snapshot,
    // even if others write meanwhile.
    if (!reading.active() ||
        (source.IsServer() &&
         !source.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), {},
                         nullptr, error))) {
        dropMade();
        return fail(QStringLiteral("the database could not be read"));
    }
    Transaction writing(copy);
    // The commit is reached only when every row has been copied.
    if (!writing.active() || !CopyRows(source, copy, error, pause) || !writing.Commit()) {
        dropMade();
        return fail(QStringLiteral("the copy could not be written"));
    }
    // The database must be closed before its file is synced and renamed below.
    copy.Close();
    // A server target is complete with its commit and has no file to move.
    if (made.isEmpty())
        return true;
    // The whole file takes the target's name in one step.
    if (!files::SyncFile(made) || std::rename(QFile::encodeName(made).constData(),
                                              QFile::encodeName(target).constData()) != 0) {
        // The target's name still belongs to whatever was there before; only the side file is
        // removed.
        QFile::remove(made);
        return fail(QStringLiteral("cannot put the copy at %1").arg(target));
    }
    // Syncing the file does not cover its new name, which is recorded in the folder. The copy is
    // already in place, so the outcome of this step does not change the result.
    files::SyncFolderOf(target);
    return true;
}

} // namespace vimo
