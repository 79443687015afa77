/*
 * Runs one open archive database, held by exactly one of two handles: an SQLite file or a
 * PostgreSQL connection. Opening closes whatever was open and sets one handle; later calls branch
 * on server_ first and then on currentDatabase_. Action statements pass through Execute and
 * slotless selects through ForEachRow, while OpenSlot fills a numbered recordset that the Field
 * functions read through Slot. Texts are written in SQLite form and StoreForm converts them for
 * the server. Commands that touch the server end in NoticeFault, which reports a lost connection
 * once, and PollReconnect later brings it back step by step.
 */
#include "archive/database.h"

#include "archive/pg_recordset.h"
#include "archive/sqlite_recordset.h"

#include <QRegularExpression>
#include <libpq-fe.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace vimo {

namespace {

// Converts a stored value to a 32-bit integer the way a whole-number conversion does:
// reals and numeric texts round to the nearest, halves to the even neighbour.
std::optional<int32_t> ToInt32(const QVariant& value) {
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong: {
        // The range is checked in 64 bits before the cast: 2147483648 gives nullopt instead of
        // wrapping to a negative number.
        const qlonglong whole = value.toLongLong();
        if (whole < std::numeric_limits<int32_t>::min() ||
            whole > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(whole);
    }
    case QMetaType::Double:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        // The C locale keeps the decimal sign a point whatever the user's settings are. Text that
        // is not wholly a number, the empty text included, gives nullopt.
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // This must come before the range test: NaN compares false with both limits, so it would pass
    // them and reach the cast.
    if (!std::isfinite(number))
        return std::nullopt;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested on the rounded
    // value, so 2147483647.4 is still accepted while 2147483647.5 rounds up to 2147483648 and is
    // refused.
    const double rounded = std::nearbyint(number);
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

// An unreadable value and a stored Null both end as nullopt; callers that must tell them apart use
// Field or FieldIsNull.
std::optional<QString> ToText(const std::optional<QVariant>& value) {
    if (!value || value->isNull())
        return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::LongLong:
        return QString::number(value->toLongLong());
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 reads
        // "0.3".
        return QString::number(value->toDouble(), 'g', 15);
    default:
        return value->toString();
    }
}

// Falls back to 1 for Null, for an unreadable column and for a value ToInt32 refuses, such as
// "abc" or 3000000000, so a result of 1 does not prove that 1 is stored.
int32_t ToLong(const std::optional<QVariant>& value) {
    if (!value || value->isNull())
        return 1;
    return ToInt32(*value).value_or(1);
}

// A view of the statement's current row, held by reference: it is good only inside the ForEachRow
// callback, because the next step replaces the row.
class SqliteRow final : public ResultRow {
public:
    explicit SqliteRow(const sql::Statement& statement) : statement_(statement) {}
    QVariant Value(int column) const override { return statement_.Value(column); }
    int64_t Int64(int column) const override { return statement_.Int64(column); }
    QString Text(int column) const override { return statement_.Text(column); }
    QByteArrayView Utf8(int column) const override {
        // The text is fetched before its length, since asking for it may convert the value to
        // UTF-8 and the byte count must be that of the converted form. Null gives a null pointer,
        // hence the length 0.
        const auto* bytes =
            reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
        return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(statement_.get(), column) : 0);
    }

private:
    const sql::Statement& statement_;
};

// One row of a complete server result. It borrows the result, which ForEachRow keeps until its
// last callback has returned.
class ServerRow final : public ResultRow {
public:
    ServerRow(const pg::Result& result, int row) : result_(result), row_(row) {}
    QVariant Value(int column) const override { return result_.Value(row_, column); }
    int64_t Int64(int column) const override { return result_.Int64(row_, column); }
    QString Text(int column) const override { return result_.Text(row_, column); }
    QByteArrayView Utf8(int column) const override {
        return QByteArrayView(PQgetvalue(result_.get(), row_, column),
                              PQgetlength(result_.get(), row_, column));
    }

private:
    const pg::Result& result_;
    int row_;
};

} // namespace

ArchiveDatabase::ArchiveDatabase() = default;

ArchiveDatabase::~ArchiveDatabase() {
    Close();
}

int16_t ArchiveDatabase::OpenArchiveDatabase(const QString& name) {
    // Closing first ensures that the two handles are never both set; a failed opening therefore
    // leaves no database open and an empty name.
    Close();
    lastError_.clear();
    if (pg::IsServerName(name)) {
        server_ = pg::Connect(name, &lastError_);
        if (!server_)
            return 1;
        Listen();
    } else {
        currentDatabase_ = sql::OpenExisting(name, &lastError_);
        if (!currentDatabase_)
            return 1;
    }
    name_ = name;
    return 0;
}

// The order matters: slots were given the raw connection pointer, so they go before the handles,
// and the rollback needs a connection that still stands. Also works when nothing is open.
void ArchiveDatabase::Close() {
    for (auto& slot : recordsetSlots_)
        slot.reset();
    if (IsOpen() && InTransaction())
        Execute(QStringLiteral("ROLLBACK"));
    currentDatabase_.reset();
    server_.reset();
    listening_ = false;
    // Data versions can be compared only within one connection, so the next file starts without a
    // baseline.
    dataVersion_ = -1;
    faultNoticed_ = false;
    reconnecting_ = false;
    name_.clear();
    archiveKey_.reset();
}

// Compares the listed columns by name, so extra columns do not fail the check. Graphics is opened
// in slot 0 only after Archives has passed.
int16_t ArchiveDatabase::CheckSchema() {
    struct Expected {
        const char* column;
        int typeCode;
    };
    static constexpr Expected kArchives[] = {{"Number", 4}, {"Password", 10}, {"Name", 10}};
    static constexpr Expected kGraphics[] = {{"Name", 10},       {"ArchiveNumber", 4},
                                             {"FileStuff", 12},  {"FileSize", 4},
                                             {"PreviewSize", 4}, {"PreviewStuff", 12}};
    const auto tableMatches = [this](const char* table, const auto& columns) {
        OpenSlot(QString::fromLatin1(table), 0);
        const Recordset* rs = Slot(0);
        if (!rs)
            return false;
        for (const Expected& expected : columns) {
            if (rs->FieldType(QString::fromLatin1(expected.column)) != expected.typeCode)
                return false;
        }
        return true;
    };
    // Statements stored in the file (triggers, views) are never part of ours.
    int64_t statements = -1;
    const QString statementsQuery =
        server_ ? QStringLiteral("SELECT (SELECT count(*) FROM information_schema.triggers WHERE "
                                 "event_object_schema = current_schema()) + (SELECT count(*) "
                                 "FROM information_schema.views WHERE table_schema = "
                                 "current_schema())")
                : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN "
                                 "('trigger', 'view')");
    // The count starts at -1, so a select that hands over no row is refused too. One trigger and
    // one view count 2 and give 1.
    if (!ForEachRow(statementsQuery, {},
                    [&statements](const ResultRow& row) { statements = row.Int64(0); }) ||
        statements != 0)
        return 1;
    return tableMatches("Archives", kArchives) && tableMatches("Graphics", kGraphics) ? 0 : 1;
}

bool ArchiveDatabase::ServerLost() const {
    return server_ && pg::IsBroken(server_.get());
}

void ArchiveDatabase::Listen() {
    // A read-only standby refuses LISTEN: its lists then follow no changes until reopened.
    listening_ = pg::Exec(server_.get(), QStringLiteral("LISTEN ") + pg::kChangesChannel).ok();
}

// Each call consumes what it reports, so a second call with no new commit in between returns
// false.
bool ArchiveDatabase::ChangedElsewhere() {
    if (server_) {
        if (!listening_ || PQconsumeInput(server_.get()) == 0) {
            NoticeFault();
            return false;
        }
        bool changed = false;
        // The queue is emptied even after a foreign notice is found, so a burst of changes is
        // reported once. The server also delivers this connection's own notices, which are told
        // apart by the backend's process id.
        while (PGnotify* notice = PQnotifies(server_.get())) {
            if (notice->be_pid != PQbackendPID(server_.get()))
                changed = true;
            PQfreemem(notice);
        }
        return changed;
    }
    if (!currentDatabase_)
        return false;
    int64_t version = -1;
    ForEachRow(QStringLiteral("PRAGMA data_version"), {},
               [&version](const ResultRow& row) { version = row.Int64(0); });
    // SQLite changes this number for commits by other connections, not for our own. The first call
    // only records it: reading 5 returns false, 6 on the next call returns true, and 6 again
    // returns false.
    const bool changed = dataVersion_ >= 0 && version != dataVersion_;
    dataVersion_ = version;
    return changed;
}

void ArchiveDatabase::NoticeFault() {
    if (faultNoticed_ || !ServerLost())
        return;
    // Set before the hook runs, so a statement the hook issues on the dead connection cannot call
    // it again.
    faultNoticed_ = true;
    if (serverFault_)
        serverFault_(pg::ErrorText(server_.get()));
}

// Each call does at most one step. reconnecting_ remembers between calls that a reset has been
// started, so later calls go on polling it instead of starting over.
bool ArchiveDatabase::PollReconnect() {
    if (!server_)
        return false;
    if (!reconnecting_) {
        if (!ServerLost())
            return true;
        if (PQresetStart(server_.get()) == 0)
            return false;
        reconnecting_ = true;
    }
    switch (PQresetPoll(server_.get())) {
    case PGRES_POLLING_OK:
        reconnecting_ = false;
        faultNoticed_ = false;
        // LISTEN belongs to the server session, and the reset made a new one, so it must be asked
        // for again.
        Listen();
        return true;
    case PGRES_POLLING_FAILED:
        reconnecting_ = false; // the next poll starts again
        return false;
    default:
        return false;
    }
}

void ArchiveDatabase::PendingEvents() {
    if (pendingEvents_)
        pendingEvents_();
}

// The slots themselves stay filled, so pointers obtained from Slot remain valid.
void ArchiveDatabase::ReleaseReadLocks() {
    for (auto& slot : recordsetSlots_) {
        if (slot)
            slot->ReleaseReadLock();
    }
}

void ArchiveDatabase::CancelPendingRows() {
    for (auto& slot : recordsetSlots_) {
        if (slot)
            slot->CancelUpdate();
    }
}

// The events hook runs last, and whether or not the statement succeeded.
void ArchiveDatabase::RunStatement(const QString& sql, const QVariantList& params) {
    Execute(sql, params);
    ReleaseReadLocks();
    PendingEvents();
}

// On the server, changedRows is written only on success. A lost connection is reported from in
// here, so the fault hook runs before the caller sees false.
bool ArchiveDatabase::Execute(const QString& sql, const QVariantList& params, int64_t* changedRows,
                              QString* error) {
    ReleaseReadLocks();
    if (server_) {
        const pg::Result result = pg::Exec(server_.get(), StoreForm(sql), params, error);
        if (result.ok() && changedRows)
            *changedRows = result.Changed();
        // Other clients hear of every change (at the commit, inside a transaction).
        if (result.ok() && pg::IsChange(sql))
            pg::NotifyChange(server_.get());
        NoticeFault();
        return result.ok();
    }
    if (!currentDatabase_) {
        if (error)
            *error = sql::ErrorText(nullptr);
        return false;
    }
    return sql::Execute(currentDatabase_.get(), sql, params, error, changedRows);
}

// For example, "DELETE FROM Graphics WHERE rowid=?" becomes "DELETE FROM Graphics WHERE id=$1" on
// the server. The word boundaries leave longer names that merely contain rowid alone.
QString ArchiveDatabase::StoreForm(const QString& sql) const {
    if (!server_)
        return sql;
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString form = pg::NumberedPlaceholders(sql);
    form.replace(rowid, QStringLiteral("id"));
    return form;
}

// The condition is joined into the SQL text, so it must be fixed text with ? for its values. On
// the server it follows an AND in one of the two statements, so a condition with OR at its top
// level needs parentheses. On a file a single DELETE does the work.
bool ArchiveDatabase::DeleteGraphicsWhere(const QString& condition, const QVariantList& params,
                                          QString* error, int64_t* deleted) {
    ReleaseReadLocks();
    if (!server_)
        return Execute(QStringLiteral("DELETE FROM Graphics WHERE ") + condition, params, deleted,
                       error);
    // The rows and their large objects go together.
    const bool own = !InTransaction();
    // Inside a caller's transaction nothing is begun, committed or rolled back here: after a
    // failure the caller must end it.
    if (own && !Execute(QStringLiteral("BEGIN"), {}, nullptr, error))
        return false;
    // The unlinking comes first because it reads the object ids from the rows that the DELETE then
    // removes.
    const bool removed =
        Execute(QStringLiteral("SELECT lo_unlink(FileStuff) FROM Graphics WHERE FileStuff IS NOT "
                               "NULL AND ") +
                    condition,
                params, nullptr, error) &&
        Execute(QStringLiteral("DELETE FROM Graphics WHERE ") + condition, params, deleted,
                error) &&
        (!own || Execute(QStringLiteral("COMMIT"), {}, nullptr, error));
    // The state is asked again because a COMMIT that failed may already have ended the
    // transaction.
    if (!removed && own && InTransaction())
        Execute(QStringLiteral("ROLLBACK"));
    return removed;
}

// A null name means the whole archive, whereas an empty name is still a name to match. The
// database's own = compares names here, not MemberNameKey.
bool ArchiveDatabase::DeleteMembers(int32_t archiveNumber, const std::optional<QString>& name,
                                    QString* error) {
    if (name)
        return DeleteGraphicsWhere(QStringLiteral("ArchiveNumber=? AND Name=?"),
                                   {archiveNumber, *name}, error, nullptr);
    return DeleteGraphicsWhere(QStringLiteral("ArchiveNumber=?"), {archiveNumber}, error, nullptr);
}

QString MemberNameKey(const QString& name) {
    return name.toCaseFolded();
}

// The names are folded and compared here rather than in SQL. ForEachRow cannot be stopped early,
// so the remaining rows are still visited after a match, but no longer folded.
bool ArchiveDatabase::HoldsMemberName(int32_t archiveNumber, const QString& name) {
    const QString key = MemberNameKey(name);
    bool held = false;
    ForEachRow(QStringLiteral("SELECT Name FROM Graphics WHERE ArchiveNumber=?"), {archiveNumber},
               [&](const ResultRow& row) { held = held || MemberNameKey(row.Text(0)) == key; });
    return held;
}

// Returns false, locking nothing, outside a transaction. The server's lock mode shuts out other
// writers and other holders of the same lock while plain reads go on. On a file only the open
// transaction is checked, so it must have been begun with Intent::Write to hold the write lock.
bool ArchiveDatabase::LockArchives() {
    if (!server_)
        return InTransaction();
    return InTransaction() &&
           Execute(QStringLiteral("LOCK TABLE Archives IN SHARE ROW EXCLUSIVE MODE"));
}

bool ArchiveDatabase::HoldArchiveForAdding(int32_t archiveNumber) {
    // The first key of the advisory lock keeps ours apart from other users of the server.
    constexpr int32_t kAddingLocks = 0x56494D4F;
    if (!server_)
        return InTransaction();
    // The second key is the archive, so batches for archives 3 and 5 do not block each other. The
    // lock has no unlock call: the server drops it at commit or rollback. The casts select the
    // form of the function that takes two integers.
    return InTransaction() &&
           Execute(QStringLiteral("SELECT pg_advisory_xact_lock(?::integer, ?::integer)"),
                   {kAddingLocks, archiveNumber});
}

// A key that matches no row gives false even though the statements themselves succeeded.
bool ArchiveDatabase::DeleteMemberRow(int64_t rowKey, QString* error) {
    int64_t deleted = 0;
    return DeleteGraphicsWhere(QStringLiteral("rowid=?"), {QVariant::fromValue<qlonglong>(rowKey)},
                               error, &deleted) &&
           deleted == 1;
}

// The row object passed to the callback is a temporary; copy out what must outlast the call. On
// the server the whole result has arrived before the first callback. A file is stepped row by row,
// so an error can still come after some rows were handed over.
bool ArchiveDatabase::ForEachRow(const QString& sql, const QVariantList& params,
                                 const std::function<void(const ResultRow&)>& row, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (server_) {
        const pg::Result result = pg::Exec(server_.get(), StoreForm(sql), params, error);
        NoticeFault();
        if (!result.ok())
            return false;
        for (int i = 0; i < result.Rows(); ++i)
            row(ServerRow(result, i));
        return true;
    }
    if (!currentDatabase_)
        return fail(sql::ErrorText(nullptr));
    // Local to the call, so the select does not stay open after any of the returns below.
    sql::Statement statement;
    if (!statement.Prepare(currentDatabase_.get(), sql, params))
        return fail(statement.errorText());
    while (true) {
        switch (statement.Next()) {
        case sql::Statement::Step::Row:
            row(SqliteRow(statement));
            break;
        case sql::Statement::Step::Done:
            return true;
        case sql::Statement::Step::Error:
            return fail(statement.errorText());
        }
    }
}

// A slot number out of range is ignored. "Archives" without parameters opens as a table; anything
// else, such as "SELECT Name FROM Graphics WHERE ArchiveNumber=?", opens as a query. No error text
// is kept: a failure shows as a null Slot.
void ArchiveDatabase::OpenSlot(const QString& source, int slot, const QVariantList& params) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    recordsetSlots_[slot].reset();
    ReleaseReadLocks();
    const QString trimmed = source.trimmed();
    if (server_) {
        recordsetSlots_[slot] =
            sql::IsPlainIdentifier(trimmed) && params.isEmpty()
                ? PgRecordset::OpenTable(server_.get(), trimmed, nullptr)
                : PgRecordset::OpenQuery(server_.get(), StoreForm(source), params, nullptr);
        NoticeFault();
        return;
    }
    if (!currentDatabase_)
        return;
    if (sql::IsPlainIdentifier(trimmed) && params.isEmpty())
        recordsetSlots_[slot] =
            SqliteRecordset::OpenTable(currentDatabase_.get(), trimmed, nullptr);
    else
        recordsetSlots_[slot] =
            SqliteRecordset::OpenQuery(currentDatabase_.get(), source, params, nullptr);
}

void ArchiveDatabase::CloseSlot(int slot) {
    if (slot >= 0 && slot < kSlotCount)
        recordsetSlots_[slot].reset();
    NoticeFault(); // a long value's chunks may have met it
}

// An index out of range looks the same as an empty slot, so the readers below need only one null
// check.
Recordset* ArchiveDatabase::Slot(int slot) {
    return slot >= 0 && slot < kSlotCount ? recordsetSlots_[slot].get() : nullptr;
}

bool ArchiveDatabase::SlotAtEnd(int slot) {
    Recordset* rs = Slot(slot);
    return !rs || rs->AtEnd();
}

int32_t ArchiveDatabase::CountSlotRecords(int slot) {
    Recordset* rs = Slot(slot);
    if (!rs || rs->RecordCount() <= 0)
        return 0;
    // The first count only tells empty from not empty; the one returned is read after moving to
    // the last row. The caller's position in the slot is lost.
    rs->MoveLast();
    const int32_t count = rs->RecordCount();
    rs->MoveFirst();
    return count;
}

// Two kinds of nothing stay distinct here: nullopt when there is nothing to read, and a null
// QVariant for a stored Null.
std::optional<QVariant> ArchiveDatabase::Field(const QString& column, int slot) {
    Recordset* rs = Slot(slot);
    return rs ? rs->Value(column) : std::nullopt;
}

std::optional<QVariant> ArchiveDatabase::FieldAt(int position, int slot) {
    Recordset* rs = Slot(slot);
    return rs ? rs->Value(position) : std::nullopt;
}

std::optional<QString> ArchiveDatabase::FieldText(const QString& column, int slot) {
    return ToText(Field(column, slot));
}

std::optional<QString> ArchiveDatabase::FieldTextAt(int position, int slot) {
    return ToText(FieldAt(position, slot));
}

int32_t ArchiveDatabase::FieldLong(const QString& column, int slot) {
    return ToLong(Field(column, slot));
}

int32_t ArchiveDatabase::FieldLongAt(int position, int slot) {
    return ToLong(FieldAt(position, slot));
}

// False also covers a column that could not be read, so it does not promise a value.
bool ArchiveDatabase::FieldIsNull(const QString& column, int slot) {
    const std::optional<QVariant> value = Field(column, slot);
    return value && value->isNull();
}

bool ArchiveDatabase::SetField(const QString& column, const QVariant& value, int slot) {
    Recordset* rs = Slot(slot);
    return rs && rs->SetField(column, value);
}

// Only a writing transaction on a file gets BEGIN IMMEDIATE, which is SQLite's own syntax; the
// server gets a plain BEGIN for either intent.
bool ArchiveDatabase::BeginTrans(Intent intent) {
    return Execute(server_ || intent == Intent::Read ? QStringLiteral("BEGIN")
                                                     : QStringLiteral("BEGIN IMMEDIATE"));
}

bool ArchiveDatabase::CommitTrans() {
    // Must precede the COMMIT, or a row still being added could be committed half filled. The
    // pending rows are gone even if the COMMIT then fails.
    CancelPendingRows();
    return Execute(QStringLiteral("COMMIT"));
}

bool ArchiveDatabase::Rollback() {
    CancelPendingRows();
    return Execute(QStringLiteral("ROLLBACK"));
}

// Asks the engine rather than keeping a flag, so a transaction that the engine itself rolled back
// after an error is seen as ended. SQLite's autocommit is 0 exactly while a transaction is open.
bool ArchiveDatabase::InTransaction() const {
    if (server_)
        return pg::InTransaction(server_.get());
    return currentDatabase_ && sqlite3_get_autocommit(currentDatabase_.get()) == 0;
}

} // namespace vimo
