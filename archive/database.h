#pragma once
// The archive database access layer: one open database (an SQLite file, or a database on a
// PostgreSQL server named by a connection URI), its transactions and a small table of
// recordset slots. Every statement binds its values as ? parameters; no name or text is ever
// spliced into SQL. Statements are written once, in the SQLite form: for the server, ? becomes
// $1, $2, ... and the row key rowid becomes id. Work that takes more than one statement on a
// server (deleting members with their large objects, adding a member, long values) goes
// through the operations below, never through statement text.

#include "archive/archive_keys.h"
#include "archive/pg_handles.h"
#include "archive/recordset.h"
#include "archive/sqlite_handles.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vimo {

// One row of a ForEachRow select, on either store: integers as qlonglong, texts as QString,
// Null as a null QVariant.
class ResultRow {
public:
    virtual ~ResultRow() = default;
    virtual QVariant Value(int column) const = 0;
    virtual int64_t Int64(int column) const = 0;
    virtual QString Text(int column) const = 0;
    // The text's UTF-8 bytes in place, valid while the row is; empty for Null.
    virtual QByteArrayView Utf8(int column) const = 0;
};

class ArchiveDatabase {
public:
    static constexpr int kSlotCount = 4;

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase&) = delete;
    ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

    // Opens an existing database read-write, closing any database open before: a file, or,
    // for a postgresql:// or postgres:// URI, a database on a server. 0 opened, 1 failed
    // (missing file, not a database, a server that cannot be reached, any engine error: the
    // reason in LastError()). Never creates a file and writes nothing to it. ":memory:" alone
    // opens a private in-memory database.
    int16_t OpenArchiveDatabase(const QString& name);
    bool IsOpen() const { return currentDatabase_ != nullptr || server_ != nullptr; }
    // True when the open database is on a server.
    bool IsServer() const { return server_ != nullptr; }
    // The name as it was opened (a file name, perhaps relative, or the URI); empty when none
    // is open. It may hold a password: show ShownName() instead.
    QString Name() const { return name_; }
    // The name as it may be shown or logged: a URI without its password.
    QString ShownName() const { return pg::ShownName(name_); }
    // Why the last opening failed.
    const QString& LastError() const { return lastError_; }
    // Releases the file: every slot closed (rows being added rolled back), an open
    // transaction rolled back. Closed, the database is one file with no side files.
    void Close();

    // The key of the current protected archive: set when it is opened, replaced (and the old
    // one wiped) when another is, dropped when the database closes.
    void SetArchiveKey(std::optional<ArchiveKey> key) { archiveKey_ = std::move(key); }
    // The key held for that archive, or null.
    const ArchiveKey* KeyOf(int32_t archiveNumber) const {
        return archiveKey_ && archiveKey_->number == archiveNumber ? &*archiveKey_ : nullptr;
    }

    // 0 when both tables have the columns and types the program needs and the file holds no
    // trigger or view, 1 otherwise (also on any engine error). Uses slot 0, leaving it holding the
    // Graphics table.
    int16_t CheckSchema();

    // Called where the layer lets pending user-interface events run (after every action
    // statement); transfers call PendingEvents between chunks. No hook: nothing runs.
    void SetPendingEventsHook(std::function<void()> hook) { pendingEvents_ = std::move(hook); }
    void PendingEvents();
    // Called once with "Can't reach the database server: " and the reason when the server's
    // connection is found lost (the server stopped, the network dropped it); then not again
    // until the connection stands anew. The command that met it ends, its steps failing.
    void SetServerFaultHook(std::function<void(const QString&)> hook) {
        serverFault_ = std::move(hook);
    }
    // True once another program committed a change to the database since the last call: on a
    // server a notification that another client's writes send (LISTEN/NOTIFY), on a file its
    // data_version. Reads through no slot; cheap enough for a timer.
    bool ChangedElsewhere();
    // True while the server's connection is lost.
    bool ServerLost() const;
    // Makes the lost connection anew a step at a time, never blocking (for an idle timer):
    // true once it stands again. Slots keep what they read.
    bool PollReconnect();
    // Called once during a compaction while it holds the file locked (for the tests).
    void SetCompactionHook(std::function<void()> hook) { compactionHook_ = std::move(hook); }

    // Runs an action statement, ignoring every error, then lets pending events run.
    void RunStatement(const QString& sql, const QVariantList& params = {});
    // The same without the pending events, for callers that must know: true when the
    // statement ran to its end (and, outside a transaction, was committed).
    bool Execute(const QString& sql, const QVariantList& params = {},
                 int64_t* changedRows = nullptr, QString* error = nullptr);

    // Runs one select with ? values and hands each row to `row` as it is stepped, with no
    // slot and no events let run, so the call may come from within another command's pauses
    // and no read lock outlives it. False (error text in *error) on an engine error.
    bool ForEachRow(const QString& sql, const QVariantList& params,
                    const std::function<void(const ResultRow&)>& row, QString* error = nullptr);

    // Deletes the members of an archive named `name` (all of them when name is null), with
    // their stored bytes, in one transaction (or inside the open one). False when the store
    // refused; nothing is deleted then.
    bool DeleteMembers(int32_t archiveNumber, const std::optional<QString>& name,
                       QString* error = nullptr);
    // True when the archive holds a member whose name has the same key as `name` (read
    // through no slot).
    bool HoldsMemberName(int32_t archiveNumber, const QString& name);
    // Inside a transaction: holds the Archives table against other writers until it ends (a
    // file's write transaction does so already).
    bool LockArchives();
    // Inside a transaction: holds the archive against other programs' batches of new members
    // until the transaction ends, so that two programs adding to one archive take turns batch
    // by batch instead of waiting on each other's uncommitted names (on a server, two batches
    // holding names the other wants would deadlock). A file's write transaction holds the whole
    // file already.
    bool HoldArchiveForAdding(int32_t archiveNumber);
    // Deletes one Graphics row by its key, with its stored bytes; false unless exactly one row
    // went.
    bool DeleteMemberRow(int64_t rowKey, QString* error = nullptr);

    // Opens a bare table name ("Archives") or one select statement with ? values into a
    // slot, closing what the slot held first. On failure the slot holds nothing and every
    // read from it fails.
    void OpenSlot(const QString& source, int slot, const QVariantList& params = {});
    void CloseSlot(int slot);
    // The slot's recordset, or null. Valid until the slot is reopened or closed.
    Recordset* Slot(int slot);

    // True when the slot has no current row (or holds nothing).
    bool SlotAtEnd(int slot);
    // The exact number of rows; the first row is current afterwards. 0 when none (or when
    // the slot holds nothing), without moving.
    int32_t CountSlotRecords(int slot);
    // The column of the current row as text; nullopt for Null, a missing column or no
    // current row.
    std::optional<QString> FieldText(const QString& column, int slot);
    std::optional<QString> FieldTextAt(int position, int slot);
    // The column of the current row as a 32-bit integer; 1 when it cannot be read.
    int32_t FieldLong(const QString& column, int slot);
    int32_t FieldLongAt(int position, int slot);
    // The raw value (null QVariant for Null); nullopt when it cannot be read.
    std::optional<QVariant> Field(const QString& column, int slot);
    std::optional<QVariant> FieldAt(int position, int slot);
    // True only when the column can be read and is Null.
    bool FieldIsNull(const QString& column, int slot);
    // Assigns a column of the row being added or edited in the slot (before its long
    // columns are reserved: see Recordset::ReserveLong).
    bool SetField(const QString& column, const QVariant& value, int slot);

    // Transactions of the default workspace (not nested). Commit and rollback first drop
    // any row still being added or edited in a slot, so a half-added row is never kept.
    // A transaction that will write takes a file's write lock at once (BEGIN IMMEDIATE), so two
    // programs writing at once wait for each other instead of one failing at its first write;
    // one that only reads takes it never, and readers do not wait for writers.
    enum class Intent { Write, Read };
    bool BeginTrans(Intent intent = Intent::Write);
    bool CommitTrans();
    bool Rollback();
    bool InTransaction() const;

    // Compacts the open database in place, every slot closed first. Other connections to
    // the file wait meanwhile and keep working afterwards. False (the engine's text in
    // *errorText) when it fails; the file then keeps its content.
    bool Compact(QString* errorText);

private:
    void ReleaseReadLocks();
    void CancelPendingRows();

    // Asks the server for other clients' change notifications.
    void Listen();
    // Reports a lost server connection to the fault hook, once.
    void NoticeFault();
    // The statement in the open store's own form.
    QString StoreForm(const QString& sql) const;
    bool DeleteGraphicsWhere(const QString& condition, const QVariantList& params, QString* error,
                             int64_t* deleted);

    // The connection plays the part of the default workspace too: it holds the
    // transactions. One of the two is open at most.
    sql::ConnectionHandle currentDatabase_;
    pg::ConnectionHandle server_;
    QString name_;
    QString lastError_;
    std::array<std::unique_ptr<Recordset>, kSlotCount> recordsetSlots_;
    std::function<void()> pendingEvents_;
    std::function<void()> compactionHook_;
    std::function<void(const QString&)> serverFault_;
    bool faultNoticed_ = false;
    bool listening_ = false;
    int64_t dataVersion_ = -1;
    bool reconnecting_ = false;
    std::optional<ArchiveKey> archiveKey_;
};

// The key under which member names are compared: Unicode case folding, so "CAT.GIF" and
// "cat.gif" are the same member name. Tables that have a NameKey column hold it there.
QString MemberNameKey(const QString& name);

// Begins a transaction on construction and rolls it back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(ArchiveDatabase& db,
                         ArchiveDatabase::Intent intent = ArchiveDatabase::Intent::Write)
        : db_(db), active_(db.BeginTrans(intent)) {}
    ~Transaction() {
        if (active_)
            db_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when the transaction could not begin (one was open already).
    bool active() const { return active_; }
    bool Commit() {
        if (!active_)
            return false;
        // A commit that fails leaves the transaction open: the destructor rolls it back.
        active_ = !db_.CommitTrans();
        return !active_;
    }

private:
    ArchiveDatabase& db_;
    bool active_;
};

// Makes a new database file holding the empty Archives and Graphics tables and their
// indexes. Refuses when anything exists at path; on failure no file is left behind. For a
// server URI, writes the tables into that (existing) database, refusing one that holds them.
bool CreateEmptyDatabase(const QString& path, QString* error);

} // namespace vimo
