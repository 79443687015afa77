/*
 * Serves one table or the finished result of one SELECT as a recordset, and writes changes back to
 * SQLite by rowid. Small values are held in memory as cells, while a BLOB is held only as a marker
 * and its bytes pass in chunks through incremental BLOB handles. An added row lives inside a
 * savepoint: BeginPending opens it, StartNewRow inserts the row, ReserveLong and AppendChunk fill
 * its long columns, StoreRow writes the small values still assigned, and EndPending keeps or
 * undoes it all. The read handle and the write handle are separate, and each is reused while the
 * calls stay on the same value.
 */
#include "archive/sqlite_recordset.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <sqlite3.h>

namespace vimo {

namespace {

// Gives each pending row its own name, vimo_row_1, then vimo_row_2 and so on. SQLite resolves
// RELEASE and ROLLBACK TO to the newest savepoint of that name, so a shared name could end another
// recordset's savepoint on the same connection.
QString NextSavepointName() {
    static int counter = 0;
    return QStringLiteral("vimo_row_%1").arg(++counter);
}

} // namespace

// Finds the table and its columns but reads no rows; LoadTableRows does that. As the name is
// matched without regard to case, "graphics" finds a table created as "Graphics", and the stored
// spelling is the one kept in baseTable_.
std::unique_ptr<Recordset> SqliteRecordset::OpenTable(sqlite3* db, const QString& table,
                                                      QString* error) {
    if (!sql::IsPlainIdentifier(table)) {
        if (error)
            *error = QStringLiteral("not a table name: %1").arg(table);
        return nullptr;
    }
    sql::Statement find;
    if (!find.Prepare(db,
                      QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                     "name = ? COLLATE NOCASE"),
                      {table}) ||
        find.Next() != sql::Statement::Step::Row) {
        // An empty errorText means that the lookup itself ran and matched nothing.
        if (error)
            *error = find.errorText().isEmpty() ? QStringLiteral("no such table: %1").arg(table)
                                                : find.errorText();
        return nullptr;
    }
    std::unique_ptr<SqliteRecordset> rs(new SqliteRecordset(db));
    rs->isTable_ = true;
    rs->hasKeys_ = true;
    rs->baseTable_ = find.Text(0);
    if (!rs->LoadBaseColumns()) {
        if (error)
            *error = QStringLiteral("cannot read the columns of %1").arg(table);
        return nullptr;
    }
    for (const Column& column : rs->baseColumns_)
        rs->fields_.push_back({column.name, rs->baseTable_, column.name, column.typeCode});
    return rs;
}

// Reads the whole result into memory at once, so the statement is finished before the recordset is
// handed out. The rowid has to be among the selected columns for the rows to have keys.
std::unique_ptr<Recordset> SqliteRecordset::OpenQuery(sqlite3* db, const QString& sql,
                                                      const QVariantList& params, QString* error) {
    sql::Statement query;
    if (!query.Prepare(db, sql, params)) {
        if (error)
            *error = query.errorText();
        return nullptr;
    }
    if (!query.ReadOnly()) {
        if (error)
            *error = QStringLiteral("only a select can be opened as a recordset");
        return nullptr;
    }
    std::unique_ptr<SqliteRecordset> rs(new SqliteRecordset(db));
    QString firstTable;
    std::vector<int> fieldColumns;
    for (int i = 0; i < query.ColumnCount(); ++i) {
        const QString table = query.TableName(i);
        const QString origin = query.OriginName(i);
        // The first column that comes from a rowid becomes the key and is not shown as a field.
        // Its table also becomes the base table, ahead of the table of any other column, because
        // the keys are valid only there.
        if (rs->keyColumn_ < 0 && !table.isEmpty() &&
            SameFieldName(origin, QLatin1String("rowid"))) {
            rs->keyColumn_ = i;
            rs->baseTable_ = table;
            continue;
        }
        if (firstTable.isEmpty())
            firstTable = table;
        rs->fields_.push_back(
            {query.Name(i), table, origin, sql::DeclaredTypeCode(query.DeclaredType(i))});
        // Field positions and result columns drift apart once the key is taken out: for SELECT
        // rowid, Name the only field is 0, but its value is in column 1.
        fieldColumns.push_back(i);
    }
    if (rs->baseTable_.isEmpty())
        rs->baseTable_ = firstTable;
    // A result whose table cannot be described stays readable, but without a base table Delete
    // refuses it.
    if (!rs->baseTable_.isEmpty() && !rs->LoadBaseColumns())
        rs->baseTable_.clear();
    rs->hasKeys_ = rs->keyColumn_ >= 0;

    sql::Statement::Step step;
    while ((step = query.Next()) == sql::Statement::Step::Row) {
        // One rowid is pushed for every row, 0 when there is no key, so rowids_ keeps the same row
        // count as the cells.
        rs->rowids_.push_back(rs->hasKeys_ ? query.Int64(rs->keyColumn_) : 0);
        // Cells lie row after row in one flat vector: with 3 fields, the second row starts at
        // index 3.
        for (int column : fieldColumns)
            rs->cells_.push_back(query.Value(column));
    }
    // An error halfway discards the rows read so far, so a shortened result is not taken for a
    // complete one.
    if (step != sql::Statement::Step::Done) {
        if (error)
            *error = query.errorText();
        return nullptr;
    }
    rs->rowsLoaded_ = true;
    return rs;
}

// A row still pending is rolled back. This has to happen here and not in the base destructor,
// where the virtual EndPending no longer reaches this class.
SqliteRecordset::~SqliteRecordset() {
    readBlob_.Close();
    if (mode_ != Mode::None)
        EndPending(false);
}

bool SqliteRecordset::LoadBaseColumns() {
    baseColumns_.clear();
    sql::Statement info;
    if (!info.Prepare(db_, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"),
                      {baseTable_}))
        return false;
    while (info.Next() == sql::Statement::Step::Row)
        baseColumns_.push_back({info.Text(0), sql::DeclaredTypeCode(info.Text(1))});
    return !baseColumns_.empty();
}

bool SqliteRecordset::LoadTableRows() {
    // Long columns are left out: scanning a table must not read stored files.
    QStringList columns{QStringLiteral("rowid")};
    for (const Field& field : fields_) {
        if (field.typeCode != kLongType)
            columns << sql::QuoteIdentifier(field.name);
    }
    sql::Statement scan;
    if (!scan.Prepare(
            db_, QStringLiteral("SELECT %1 FROM %2")
                     .arg(columns.join(QLatin1String(", ")), sql::QuoteIdentifier(baseTable_))))
        return false;
    std::vector<QVariant> cells;
    std::vector<int64_t> rowids;
    sql::Statement::Step step;
    while ((step = scan.Next()) == sql::Statement::Step::Row) {
        rowids.push_back(scan.Int64(0));
        // Result column 0 is the rowid. The counter moves on only for fields that were selected:
        // with a small, a long and a small field, the small ones read columns 1 and 2, and the
        // long one gets the empty QByteArray that Statement::Value gives for a BLOB.
        int column = 1;
        for (const Field& field : fields_)
            cells.push_back(field.typeCode == kLongType ? QVariant(QByteArray())
                                                        : scan.Value(column++));
    }
    if (step != sql::Statement::Step::Done)
        return false;
    // Rows are handed over only after a complete scan, so a failed one leaves the recordset's rows
    // as they were.
    TakeRows(std::move(cells), std::move(rowids));
    return true;
}

// A savepoint works both alone, where it starts a transaction, and nested in one that is already
// open, as when CopyStore adds its members.
bool SqliteRecordset::BeginPending() {
    savepoint_ = NextSavepointName();
    return sql::Execute(db_, QStringLiteral("SAVEPOINT ") + savepoint_);
}

// Returns true only when the changes were kept; a failed release is undone like a cancelled edit.
bool SqliteRecordset::EndPending(bool keep) {
    // SQLite refuses to release a savepoint while a writable BLOB handle is open.
    writeBlob_.Close();
    const bool kept = keep && sql::Execute(db_, QStringLiteral("RELEASE ") + savepoint_);
    if (!kept) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE must follow
        // to remove it.
        sql::Execute(db_, QStringLiteral("ROLLBACK TO ") + savepoint_);
        sql::Execute(db_, QStringLiteral("RELEASE ") + savepoint_);
    }
    ClearPending();
    savepoint_.clear();
    return kept;
}

bool SqliteRecordset::StartNewRow() {
    // A placeholder row gives the rowid that long columns are written to; it exists only
    // inside the savepoint until Update.
    if (!sql::Execute(
            db_,
            QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sql::QuoteIdentifier(baseTable_))))
        return false;
    // The connection remembers only its latest insert, so the rowid is taken before anything else
    // can insert.
    pendingRowid_ = sqlite3_last_insert_rowid(db_);
    return true;
}

// Gives the column its final size as zeros, because incremental BLOB I/O can overwrite bytes but
// cannot change a value's length. Sizes stop at INT_MAX, as that interface takes its offsets and
// lengths as int.
bool SqliteRecordset::ReserveLong(const QString& column, int64_t size) {
    const std::optional<QString> name = BaseColumn(column);
    if (mode_ == Mode::None || !name || size < 0 || size > INT_MAX)
        return false;
    // The UPDATE below would expire a handle open on this row.
    writeBlob_.Close();
    // The small columns assigned so far go in with the reservation, while the row is small.
    QStringList sets;
    // Values follow the order of the placeholders: with Name assigned and 5000 bytes reserved,
    // they are the name, 5000 and the rowid.
    QVariantList values;
    for (const auto& [assignedName, value] : assigned_) {
        if (assignedName != *name) {
            sets << sql::QuoteIdentifier(assignedName) + QLatin1String(" = ?");
            values << value;
        }
    }
    sets << sql::QuoteIdentifier(*name) + QLatin1String(" = zeroblob(?)");
    values << QVariant::fromValue<qlonglong>(size) << QVariant::fromValue<qlonglong>(pendingRowid_);
    if (!sql::Execute(db_,
                      QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                          .arg(sql::QuoteIdentifier(baseTable_), sets.join(QLatin1String(", "))),
                      values)) {
        failed_ = true;
        return false;
    }
    // These values are now in the row. Left here, they would make StoreRow rewrite it, long values
    // included.
    assigned_.clear();
    // Reserving a column again has zeroed it, so its count of written bytes starts again at 0.
    std::erase_if(reservations_, [&](const Reservation& r) { return r.column == *name; });
    reservations_.push_back({*name, size, 0});
    return true;
}

// Chunks are laid end to end, each starting where the last one for that column stopped. A chunk
// that would overrun the reservation is refused whole: with 10 bytes reserved and 8 written, 3
// more fail and 2 fit.
bool SqliteRecordset::AppendChunk(const QString& column, QByteArrayView data) {
    const std::optional<QString> name = BaseColumn(column);
    if (mode_ == Mode::None || !name)
        return false;
    auto it = std::find_if(reservations_.begin(), reservations_.end(),
                           [&](const Reservation& r) { return r.column == *name; });
    if (it == reservations_.end() || data.size() > it->size - it->written)
        return false;
    if (data.isEmpty())
        return true;
    // One handle serves all chunks of a column, so each write need not walk the value anew.
    if (!writeBlob_.IsOpenOn(baseTable_, *name, pendingRowid_, true) &&
        !writeBlob_.Open(db_, baseTable_, *name, pendingRowid_, true))
        return false;
    // The cast cannot overflow, since a chunk is no longer than the reservation, which is at most
    // INT_MAX.
    if (!writeBlob_.Write(data.data(), static_cast<int>(data.size()), it->written)) {
        failed_ = true;
        return false;
    }
    it->written += data.size();
    return true;
}

// With nothing assigned since the last reservation there is no UPDATE at all, which spares a
// rewrite of the long values just written.
bool SqliteRecordset::StoreRow() {
    writeBlob_.Close();
    if (assigned_.empty())
        return true;
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : assigned_) {
        sets << sql::QuoteIdentifier(name) + QLatin1String(" = ?");
        values << value;
    }
    values << QVariant::fromValue<qlonglong>(pendingRowid_);
    return sql::Execute(db_,
                        QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                            .arg(sql::QuoteIdentifier(baseTable_), sets.join(QLatin1String(", "))),
                        values);
}

// Values come back in the order of columns, with BLOBs as markers. A row that is gone and a failed
// query both give nullopt.
std::optional<std::vector<QVariant>> SqliteRecordset::ReadRow(int64_t rowid,
                                                              const QStringList& columns) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << sql::QuoteIdentifier(column);
    sql::Statement row;
    if (!row.Prepare(db_,
                     QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                         .arg(quoted.join(QLatin1String(", ")), sql::QuoteIdentifier(baseTable_)),
                     {QVariant::fromValue<qlonglong>(rowid)}) ||
        row.Next() != sql::Statement::Step::Row)
        return std::nullopt;
    std::vector<QVariant> values;
    for (int k = 0; k < columns.size(); ++k)
        values.push_back(row.Value(k));
    return values;
}

bool SqliteRecordset::Delete() {
    // A pending edit is undone first, so the rowid read next is that of the current row and not of
    // one being added.
    CancelUpdate();
    const std::optional<int64_t> rowid = RowId();
    if (baseTable_.isEmpty() || !rowid)
        return false;
    ReleaseReadLock();
    if (!sql::Execute(
            db_,
            QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(sql::QuoteIdentifier(baseTable_)),
            {QVariant::fromValue<qlonglong>(*rowid)}))
        return false;
    // The row leaves memory only after the database has deleted it.
    ForgetCurrentRow();
    return true;
}

// Reads exactly length bytes or fails; out is empty after a failure.
bool SqliteRecordset::ReadChunk(const QString& column, int64_t offset, int length,
                                QByteArray& out) {
    out.clear();
    const std::optional<int64_t> rowid = RowId();
    const std::optional<QString> name = BaseColumn(column);
    if (!rowid || !name || offset < 0 || length < 0)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A kept handle expires when its row is written meanwhile; then open it anew once.
        if (attempt == 1 || !readBlob_.IsOpenOn(baseTable_, *name, *rowid, false)) {
            if (!readBlob_.Open(db_, baseTable_, *name, *rowid, false))
                return false;
        }
        if (offset + length > readBlob_.Size())
            return false;
        out.resize(length);
        if (readBlob_.Read(out.data(), length, offset)) {
            // With 10 bytes stored, reading 2 at offset 8 reaches the end and closes the handle at
            // once, without waiting for the caller to do it.
            if (offset + length == readBlob_.Size())
                ReleaseReadLock(); // the value is read to its end
            return true;
        }
        out.clear();
    }
    ReleaseReadLock();
    return false;
}

// Uses a handle of its own, so a read in progress keeps its place. SQLite does not open a Null as
// a BLOB, so Null gives nullopt, whereas an empty BLOB gives 0.
std::optional<int64_t> SqliteRecordset::LongLength(const QString& column) {
    const std::optional<int64_t> rowid = RowId();
    const std::optional<QString> name = BaseColumn(column);
    if (!rowid || !name)
        return std::nullopt;
    sql::Blob blob;
    if (!blob.Open(db_, baseTable_, *name, *rowid, false))
        return std::nullopt;
    return blob.Size();
}

// Outside a transaction, an open read handle keeps the file's read lock, which can hold up writers
// on other connections.
void SqliteRecordset::ReleaseReadLock() {
    readBlob_.Close();
}

} // namespace vimo
