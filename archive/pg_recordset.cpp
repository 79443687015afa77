/*
 * Presents a server table or the result of one select as a recordset and writes changes back one
 * row at a time. OpenTable reads only the column list and LoadTableRows fetches the rows, while
 * OpenQuery takes its rows at once and works out which table they belong to. A write runs from
 * BeginPending through ReserveLong and AppendChunk to StoreRow and EndPending, with savepoint_,
 * longs_ and reservations_ carrying its state between the calls. Statements run on a borrowed
 * connection, which must outlive the recordset.
 */
#include "archive/pg_recordset.h"

#include <QStringList>
#include <libpq-fe.h>

#include <algorithm>
#include <climits>

namespace vimo {

namespace {

// lo_open's mode for reading.
constexpr int kInvRead = 0x40000;

// Table and column names can't be bound as parameters, so they enter the statement through here.
// Quoting keeps their case, and an inner quote is doubled: a"b becomes "a""b".
QString Quote(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The number grows with each call, so savepoints nested in one transaction get different names;
// with a shared name, RELEASE would act on the newest of them.
QString NextSavepointName() {
    static int counter = 0;
    return QStringLiteral("vimo_row_%1").arg(++counter);
}

} // namespace

// Does for the type names of information_schema what Result::TypeCode does for oids, for use when
// there is no result to ask. Names are matched exactly, and one not listed, such as double
// precision, gives 0.
int ServerTypeCode(const QString& dataType) {
    if (dataType == QLatin1String("integer") || dataType == QLatin1String("bigint") ||
        dataType == QLatin1String("smallint"))
        return kIntegerType;
    if (dataType == QLatin1String("text") || dataType == QLatin1String("character varying"))
        return kTextType;
    if (dataType == QLatin1String("bytea") || dataType == QLatin1String("oid"))
        return kLongType;
    return 0;
}

std::unique_ptr<Recordset> PgRecordset::OpenTable(pg_conn* conn, const QString& table,
                                                  QString* error) {
    pg::Result found = pg::Exec(conn,
                                QStringLiteral("SELECT table_name FROM information_schema.tables "
                                               "WHERE table_schema = current_schema() AND "
                                               "lower(table_name) = lower($1)"),
                                {table}, error);
    // Two tables whose names differ only in case give two rows and are refused like a missing one.
    // When the query itself failed, Exec has already filled *error, so that text is kept.
    if (!found.ok() || found.Rows() != 1) {
        if (found.ok() && error)
            *error = QStringLiteral("no such table: %1").arg(table);
        return nullptr;
    }
    std::unique_ptr<PgRecordset> rs(new PgRecordset(conn));
    rs->isTable_ = true;
    rs->hasKeys_ = true;
    // Takes the server's spelling, not the caller's, because quoted names are matched with their
    // case.
    rs->baseTable_ = found.Text(0, 0);
    if (!rs->LoadBaseColumns()) {
        if (error)
            *error = QStringLiteral("cannot read the columns of %1").arg(table);
        return nullptr;
    }
    for (const Column& column : rs->baseColumns_)
        rs->fields_.push_back({column.name, rs->baseTable_, column.name, column.typeCode});
    return rs;
}

std::unique_ptr<Recordset> PgRecordset::OpenQuery(pg_conn* conn, const QString& sql,
                                                  const QVariantList& params, QString* error) {
    const QString trimmed = sql.trimmed();
    if (!trimmed.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) {
        if (error)
            *error = QStringLiteral("only a select can be opened as a recordset");
        return nullptr;
    }
    // Passes *error on, so a statement the server refuses is reported in the server's own words.
    pg::Result result = pg::Exec(conn, sql, params, error);
    if (!result.ok())
        return nullptr;
    std::unique_ptr<PgRecordset> rs(new PgRecordset(conn));
    // The tables the columns come from, by oid: the first one named is the base table.
    Oid baseOid = InvalidOid;
    std::vector<int> fieldColumns;
    for (int i = 0; i < result.Columns(); ++i) {
        const Oid table = PQftable(result.get(), i);
        const QString name = result.ColumnName(i);
        // The first id column that comes from a table becomes the row key, stays out of the fields
        // and overrules a base table chosen earlier. For SELECT b.name, a.id, a.size the base is b
        // until the id makes it a; the fields are name and size, and fieldColumns holds 0 and 2. A
        // later id is an ordinary field.
        if (rs->keyColumn_ < 0 && table != InvalidOid && name == QLatin1String("id")) {
            rs->keyColumn_ = i;
            baseOid = table;
            continue;
        }
        if (baseOid == InvalidOid)
            baseOid = table;
        const int typeCode = result.TypeCode(i);
        // The table name waits until the base table is settled below. A computed column has no
        // table oid, so it gets no source column.
        rs->fields_.push_back({name, QString(), table != InvalidOid ? name : QString(), typeCode});
        fieldColumns.push_back(i);
    }
    if (baseOid != InvalidOid) {
        pg::Result named =
            pg::Exec(conn, QStringLiteral("SELECT relname FROM pg_class WHERE oid = $1"),
                     {QVariant::fromValue<qlonglong>(baseOid)});
        if (named.ok() && named.Rows() == 1)
            rs->baseTable_ = named.Text(0, 0);
        // Only columns of the base table get its name; those joined from other tables keep an
        // empty one.
        for (size_t k = 0; k < fieldColumns.size(); ++k) {
            if (PQftable(result.get(), fieldColumns[k]) == baseOid)
                rs->fields_[k].table = rs->baseTable_;
        }
    }
    // The rows stay readable without a base table, but Delete refuses to work when its name is
    // empty.
    if (!rs->baseTable_.isEmpty() && !rs->LoadBaseColumns())
        rs->baseTable_.clear();
    rs->hasKeys_ = rs->keyColumn_ >= 0;
    // One flat list, row after row: with three fields, field 1 of row 2 is at 2 * 3 + 1 = 7.
    // rowids runs alongside with one entry per row, 0 where the select has no key.
    std::vector<QVariant> cells;
    std::vector<int64_t> rowids;
    cells.reserve(static_cast<size_t>(result.Rows()) * fieldColumns.size());
    for (int row = 0; row < result.Rows(); ++row) {
        rowids.push_back(rs->hasKeys_ ? result.Int64(row, rs->keyColumn_) : 0);
        for (size_t k = 0; k < fieldColumns.size(); ++k)
            cells.push_back(result.Value(row, fieldColumns[k]));
    }
    rs->TakeRows(std::move(cells), std::move(rowids));
    return rs;
}

// A row still pending is rolled back. This has to happen here, since the base destructor could no
// longer reach this class's EndPending.
PgRecordset::~PgRecordset() {
    if (mode_ != Mode::None)
        EndPending(false);
}

bool PgRecordset::Run(const QString& sql, const QVariantList& params, pg::Result* result,
                      bool binary) {
    // No error text is passed on; it stays on the connection for pg::ErrorText until the next
    // statement. The result is handed over on failure too, replacing what the caller had there.
    pg::Result ran = pg::Exec(conn_, sql, params, nullptr, binary);
    const bool ok = ran.ok();
    if (result)
        *result = std::move(ran);
    return ok;
}

bool PgRecordset::LoadBaseColumns() {
    baseColumns_.clear();
    objectColumns_.clear();
    pg::Result columns = pg::Exec(
        conn_,
        QStringLiteral("SELECT column_name, data_type FROM information_schema.columns WHERE "
                       "table_schema = current_schema() AND table_name = $1 "
                       "ORDER BY ordinal_position"),
        {baseTable_});
    if (!columns.ok())
        return false;
    for (int row = 0; row < columns.Rows(); ++row) {
        const QString name = columns.Text(row, 0);
        if (name == QLatin1String("id"))
            continue; // the row key, never a field
        const QString type = columns.Text(row, 1);
        baseColumns_.push_back({name, ServerTypeCode(type)});
        // These columns are in both lists: baseColumns_ gives oid and bytea the same long type,
        // and objectColumns_ is what tells them apart.
        if (type == QLatin1String("oid"))
            objectColumns_.push_back(name);
    }
    // A table with no column besides id counts as unreadable, just like one that isn't found.
    return !baseColumns_.empty();
}

bool PgRecordset::IsObjectColumn(const QString& column) const {
    return std::find(objectColumns_.begin(), objectColumns_.end(), column) != objectColumns_.end();
}

bool PgRecordset::LoadTableRows() {
    // Long columns are left out: scanning a table must not read stored files.
    QStringList columns{QStringLiteral("id")};
    for (const Field& field : fields_) {
        if (field.typeCode != kLongType)
            columns << Quote(field.name);
    }
    // id is result column 0, so the fields read from 1 on. With name, an oid column data, and
    // size, the select is id, name, size: name reads column 1, data takes an empty placeholder and
    // size reads column 2. The placeholder stands even where the stored value is NULL, as the scan
    // doesn't ask.
    pg::Result scan;
    // The two-argument form of arg fills both places in one pass, so a %2 inside a column name is
    // left as it is.
    if (!Run(QStringLiteral("SELECT %1 FROM %2 ORDER BY id")
                 .arg(columns.join(QLatin1String(", ")), Quote(baseTable_)),
             {}, &scan))
        return false;
    std::vector<QVariant> cells;
    std::vector<int64_t> rowids;
    for (int row = 0; row < scan.Rows(); ++row) {
        rowids.push_back(scan.Int64(row, 0));
        int column = 1;
        for (const Field& field : fields_) {
            cells.push_back(field.typeCode == kLongType ? QVariant(QByteArray())
                                                        : scan.Value(row, column));
            if (field.typeCode != kLongType)
                ++column;
        }
    }
    TakeRows(std::move(cells), std::move(rowids));
    return true;
}

bool PgRecordset::BeginPending() {
    // Transactions don't nest, so inside an open one the row gets a savepoint. If that transaction
    // has already failed, SAVEPOINT fails too and no row can be started.
    if (pg::InTransaction(conn_)) {
        savepoint_ = NextSavepointName();
        return Run(QStringLiteral("SAVEPOINT ") + savepoint_, {});
    }
    savepoint_.clear();
    return Run(QStringLiteral("BEGIN"), {});
}

// Ends what BeginPending started and returns true only when the changes were kept; a notice that
// can't be sent turns the store into a rollback. Delete sends its own notice before it calls this.
bool PgRecordset::EndPending(bool keep) {
    // A row stored tells the other clients, at the commit.
    if (keep && mode_ != Mode::None)
        keep = pg::NotifyChange(conn_);
    bool kept = false;
    if (savepoint_.isEmpty()) {
        // COMMIT in a failed transaction rolls back yet reports success. The NOTIFY sent before it
        // fails in that state, so keep is already false by then.
        kept = keep && Run(QStringLiteral("COMMIT"), {});
        // A COMMIT refused by the server, for a deferred constraint say, has already ended the
        // transaction and leaves nothing to roll back.
        if (!kept && pg::InTransaction(conn_))
            Run(QStringLiteral("ROLLBACK"), {});
    } else {
        kept = keep && Run(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_, {});
        if (!kept) {
            // Rolling back to a savepoint undoes the row and makes a failed outer transaction
            // usable again, but the savepoint itself remains until it is released.
            Run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_, {});
            Run(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_, {});
        }
    }
    ClearPending();
    // Dropped on failure too, so a further attempt has to reserve and append its long values
    // again.
    longs_.clear();
    savepoint_.clear();
    return kept;
}

bool PgRecordset::ReserveLong(const QString& column, int64_t size) {
    const std::optional<QString> name = BaseColumn(column);
    // The upper limit is also the largest length Exec can pass to libpq. Bad arguments just return
    // false; failed_ is set when the server or memory fails.
    if (mode_ == Mode::None || !name || size < 0 || size > INT_MAX)
        return false;
    // Reserving a column again starts it over, so each column has at most one entry in either
    // list.
    std::erase_if(reservations_, [&](const Reservation& r) { return r.column == *name; });
    std::erase_if(longs_, [&](const LongValue& v) { return v.column == *name; });
    LongValue value{*name, IsObjectColumn(*name), 0, {}};
    if (value.object) {
        pg::Result made;
        // The 0 lets the server choose the oid. The object is created inside the pending
        // transaction or savepoint, so a rollback removes it with the row.
        if (!Run(QStringLiteral("SELECT lo_create(0)"), {}, &made) || made.Rows() != 1) {
            failed_ = true;
            return false;
        }
        value.oid = static_cast<uint32_t>(made.Int64(0, 0));
    } else {
        // Reserving the full size now makes a lack of memory show before the first chunk is taken.
        try {
            value.bytes.reserve(static_cast<qsizetype>(size));
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return false;
        }
    }
    longs_.push_back(std::move(value));
    reservations_.push_back({*name, size, 0});
    return true;
}

bool PgRecordset::AppendChunk(const QString& column, QByteArrayView data) {
    const std::optional<QString> name = BaseColumn(column);
    if (mode_ == Mode::None || !name)
        return false;
    auto it = std::find_if(reservations_.begin(), reservations_.end(),
                           [&](const Reservation& r) { return r.column == *name; });
    auto value = std::find_if(longs_.begin(), longs_.end(),
                              [&](const LongValue& v) { return v.column == *name; });
    // A chunk past the reserved size is refused whole: with 8 of 10 bytes written, one of 3
    // changes nothing and one of 2 is taken.
    if (it == reservations_.end() || value == longs_.end() || data.size() > it->size - it->written)
        return false;
    if (data.isEmpty())
        return true;
    if (value->object) {
        // Chunks must come in order, since the count written so far is the offset. It moves on
        // only after success.
        if (!Run(QStringLiteral("SELECT lo_put($1, $2, $3)"),
                 {QVariant::fromValue<qlonglong>(value->oid),
                  QVariant::fromValue<qlonglong>(it->written), data.toByteArray()})) {
            failed_ = true;
            return false;
        }
    } else {
        value->bytes.append(data.data(), data.size());
    }
    it->written += data.size();
    return true;
}

bool PgRecordset::StoreRow() {
    QStringList names;
    QVariantList values;
    // names and values grow in step, so the column at index i is bound as $i+1 in both the insert
    // and the update.
    for (const auto& [name, value] : assigned_) {
        names << Quote(name);
        values << value;
    }
    for (const LongValue& value : longs_) {
        names << Quote(value.column);
        // A large object already has its bytes on the server, so the row stores only its oid.
        // Other long values go along whole, and one reserved but never filled is stored as empty,
        // not as NULL.
        if (value.object)
            values << QVariant::fromValue<qlonglong>(value.oid);
        else
            values << QVariant(value.bytes.isNull() ? QByteArray("") : value.bytes);
    }
    // An edit that assigned nothing sends no statement and counts as stored.
    bool stored = true;
    if (mode_ == Mode::Adding) {
        QStringList placeholders;
        for (qsizetype i = 1; i <= values.size(); ++i)
            placeholders << QStringLiteral("$%1").arg(i);
        pg::Result inserted;
        // INSERT doesn't accept an empty column list, hence the DEFAULT VALUES form. RETURNING id
        // brings back the new row's key without a second query.
        stored =
            Run(names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING id")
                                      .arg(Quote(baseTable_))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING id")
                                      .arg(Quote(baseTable_), names.join(QLatin1String(", ")),
                                           placeholders.join(QLatin1String(", "))),
                values, &inserted) &&
            inserted.Rows() == 1;
        if (stored)
            pendingRowid_ = inserted.Int64(0, 0);
    } else if (!names.isEmpty()) {
        // A long value replaced leaves its old large object behind: it goes with the edit.
        for (const LongValue& value : longs_) {
            // Must run before the UPDATE, because it reads the old oid from the row that the
            // UPDATE overwrites.
            if (value.object)
                stored = stored &&
                         Run(QStringLiteral("SELECT lo_unlink(%1) FROM %2 WHERE id = $1 AND %1 "
                                            "IS NOT NULL")
                                 .arg(Quote(value.column), Quote(baseTable_)),
                             {QVariant::fromValue<qlonglong>(pendingRowid_)});
        }
        QStringList sets;
        for (qsizetype i = 0; i < names.size(); ++i)
            sets << QStringLiteral("%1 = $%2").arg(names[i]).arg(i + 1);
        // The key goes last, so its number is the size of the list: two columns take $1 and $2,
        // and the id is $3.
        values << QVariant::fromValue<qlonglong>(pendingRowid_);
        pg::Result updated;
        // A row that another client has deleted meanwhile matches nothing, so the change count is
        // 0 and the store fails.
        stored = stored &&
                 Run(QStringLiteral("UPDATE %1 SET %2 WHERE id = $%3")
                         .arg(Quote(baseTable_), sets.join(QLatin1String(", ")))
                         .arg(values.size()),
                     values, &updated) &&
                 updated.Changed() == 1;
    }
    return stored;
}

std::optional<std::vector<QVariant>> PgRecordset::ReadRow(int64_t rowid,
                                                          const QStringList& columns) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << Quote(column);
    pg::Result row;
    // Gives nothing when the row is gone. Values come in the order of columns, with long ones as
    // empty arrays, as Result::Value leaves them.
    if (!Run(QStringLiteral("SELECT %1 FROM %2 WHERE id = $1")
                 .arg(quoted.join(QLatin1String(", ")), Quote(baseTable_)),
             {QVariant::fromValue<qlonglong>(rowid)}, &row) ||
        row.Rows() != 1)
        return std::nullopt;
    std::vector<QVariant> values;
    for (int k = 0; k < row.Columns(); ++k)
        values.push_back(row.Value(0, k));
    return values;
}

bool PgRecordset::Delete() {
    // A pending row uses the same savepoint_ and transaction as the delete, so it has to be ended
    // before BeginPending starts anew.
    CancelUpdate();
    const std::optional<int64_t> rowid = RowId();
    if (baseTable_.isEmpty() || !rowid)
        return false;
    // The row and its large objects go together.
    if (!BeginPending())
        return false;
    const QVariantList key{QVariant::fromValue<qlonglong>(*rowid)};
    bool removed = true;
    // The oids are read from the row itself, so the unlinking comes before the DELETE. After one
    // failure the remaining statements are skipped.
    for (const QString& column : objectColumns_)
        removed = removed &&
                  Run(QStringLiteral("SELECT lo_unlink(%1) FROM %2 WHERE id = $1 AND %1 IS NOT "
                                     "NULL")
                          .arg(Quote(column), Quote(baseTable_)),
                      key);
    // The notice is sent inside the transaction, so other clients hear of the delete only once it
    // is committed. A row already gone matches nothing and still counts as removed.
    removed = removed &&
              Run(QStringLiteral("DELETE FROM %1 WHERE id = $1").arg(Quote(baseTable_)), key) &&
              pg::NotifyChange(conn_);
    if (!EndPending(removed))
        return false;
    // Reached only when the delete was kept; after a failure the recordset still has its row.
    ForgetCurrentRow();
    return true;
}

bool PgRecordset::ReadChunk(const QString& column, int64_t offset, int length, QByteArray& out) {
    out.clear();
    const std::optional<int64_t> rowid = RowId();
    const std::optional<QString> name = BaseColumn(column);
    if (!rowid || !name || offset < 0 || length < 0)
        return false;
    const QString sql =
        IsObjectColumn(*name)
            ? QStringLiteral("SELECT lo_get(%1, $2, $3) FROM %2 WHERE id = $1")
            : QStringLiteral("SELECT substring(%1 FROM $2 FOR $3) FROM %2 WHERE id = $1");
    // lo_get counts bytes from 0 and substring from 1: the first 4 bytes are lo_get(…, 0, 4) or
    // substring(… FROM 1 FOR 4).
    const int64_t start = IsObjectColumn(*name) ? offset : offset + 1;
    pg::Result chunk;
    // Asked for in binary, so Bytes gets the raw data and not its text form.
    if (!Run(
            sql.arg(Quote(*name), Quote(baseTable_)),
            {QVariant::fromValue<qlonglong>(*rowid), QVariant::fromValue<qlonglong>(start), length},
            &chunk, /*binary=*/true) ||
        chunk.Rows() != 1 || chunk.IsNull(0, 0))
        return false;
    out = chunk.Bytes(0, 0);
    // A short read is a failure: 8 bytes asked for at offset 4 of a 10-byte value bring only 6, so
    // out is emptied. Callers keep within LongLength.
    if (out.size() != length) {
        out.clear();
        return false;
    }
    return true;
}

std::optional<int64_t> PgRecordset::LongLength(const QString& column) {
    const std::optional<int64_t> rowid = RowId();
    const std::optional<QString> name = BaseColumn(column);
    if (!rowid || !name)
        return std::nullopt;
    const QVariantList key{QVariant::fromValue<qlonglong>(*rowid)};
    pg::Result length;
    // octet_length counts bytes without sending the value. An empty value gives 0, while NULL
    // gives no length at all.
    if (!IsObjectColumn(*name)) {
        if (!Run(QStringLiteral("SELECT octet_length(%1) FROM %2 WHERE id = $1")
                     .arg(Quote(*name), Quote(baseTable_)),
                 key, &length) ||
            length.Rows() != 1 || length.IsNull(0, 0))
            return std::nullopt;
        return length.Int64(0, 0);
    }
    // A large object's length is where a seek to its end lands; its descriptor lives as long
    // as the transaction, so one of our own is opened when none is.
    const bool own = !pg::InTransaction(conn_);
    if (own && !Run(QStringLiteral("BEGIN"), {}))
        return std::nullopt;
    // A NULL oid is filtered out by the WHERE, so it yields no row and no length. The descriptor
    // is not closed here; the end of the transaction does that.
    const bool read =
        Run(QStringLiteral("SELECT lo_lseek64(lo_open(%1, %3), 0, 2) FROM %2 WHERE id = $1 "
                           "AND %1 IS NOT NULL")
                .arg(Quote(*name), Quote(baseTable_))
                .arg(kInvRead),
            key, &length) &&
        length.Rows() == 1;
    // Only a transaction begun here is ended here. The row is already in client memory, so length
    // can still be read afterwards.
    if (own)
        Run(read ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {});
    if (!read)
        return std::nullopt;
    return length.Int64(0, 0);
}

} // namespace vimo
