/*
 * Wraps SQLite so that connections, statements and BLOB handles are released by their owners on
 * every path, errors included. A connection is opened and restricted first, then proved by reading
 * its schema. Statements are prepared with all their values bound, stepped with Next and read
 * column by column; Execute does this for statements whose rows do not matter. Long values go
 * through Blob instead, since a statement yields only a marker for them. The owners must go before
 * the connection they were made on.
 */
#include "archive/sqlite_handles.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace vimo::sql {

void ConnectionCloser::operator()(sqlite3* db) const noexcept {
    // Every statement and BLOB handle is owned and finalized before its connection; should
    // one remain, close_v2 still frees the connection once it goes.
    if (sqlite3_close(db) != SQLITE_OK)
        sqlite3_close_v2(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

void BlobCloser::operator()(sqlite3_blob* blob) const noexcept {
    sqlite3_blob_close(blob);
}

// The text is copied at once, because the engine's own buffer is overwritten by later calls on the
// connection.
QString ErrorText(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database is open");
}

ConnectionHandle OpenExisting(const QString& fileName, QString* error, bool noFollow) {
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    int flags = SQLITE_OPEN_READWRITE;
    if (noFollow)
        flags |= SQLITE_OPEN_NOFOLLOW;
    // Every name is a file name: the engine takes a name starting with "file:" as a URI with
    // options of its own, never one starting with "./" or "/". ":memory:" alone stays the
    // private in-memory database.
    QString path = fileName;
    // For example "file:a.db" becomes "./file:a.db", while "/data/a.db" stays as it is. An empty
    // name becomes "./", a directory, which fails instead of opening SQLite's temporary database.
    if (path != QLatin1String(":memory:") && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1String("./"));
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // Ownership is taken before the result is checked, because SQLite usually hands out a
    // connection even when opening fails, and that one must be closed too.
    ConnectionHandle db(raw);
    if (rc != SQLITE_OK) {
        // The connection is null only when it could not be allocated; the text then has to come
        // from the result code.
        if (error)
            *error = raw ? ErrorText(raw) : QString::fromUtf8(sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    // The file is outside input: statements stored in it (triggers, views) never run, and
    // its schema and internal tables cannot be written to directly.
    const int off[] = {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                       SQLITE_DBCONFIG_TRUSTED_SCHEMA};
    for (const int option : off) {
        if (sqlite3_db_config(raw, option, 0, nullptr) != SQLITE_OK) {
            if (error)
                *error = ErrorText(raw);
            return nullptr;
        }
    }
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
        if (error)
            *error = ErrorText(raw);
        return nullptr;
    }
    // Another process may hold the file locked, for as long as a compaction takes.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // Freed pages are overwritten with zeros: a deleted member, or the plain copy a sealed one
    // replaced, leaves none of its bytes in the file or its journal.
    if (char* message = nullptr;
        sqlite3_exec(raw, "PRAGMA secure_delete=ON", nullptr, nullptr, &message) != SQLITE_OK) {
        // The message must be copied before it is freed. It is SQLite's allocation, so
        // sqlite3_free releases it, and that accepts null.
        if (error)
            *error = message ? QString::fromUtf8(message) : ErrorText(raw);
        sqlite3_free(message);
        return nullptr;
    }
    // Opening is lazy: reading the schema is what finds a file that is not a database.
    Statement probe;
    // A count without grouping gives one row even for an empty schema, so any other step means the
    // file could not be read. The probe is declared after the connection and is therefore
    // finalized before it closes.
    if (!probe.Prepare(raw, QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
        probe.Next() != Statement::Step::Row) {
        if (error)
            *error = ErrorText(raw);
        return nullptr;
    }
    return db;
}

namespace {

// Binds one value at a position counted from 1. False means the value has no faithful form in
// SQLite or the engine refused it.
bool Bind(sqlite3_stmt* stmt, int index, const QVariant& value) {
    if (value.isNull())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // SQLite's integers are signed 64-bit: 9223372036854775807 still fits, while one more
        // would turn negative and is refused.
        if (u > static_cast<qulonglong>(std::numeric_limits<sqlite3_int64>::max()))
            return false;
        return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u)) == SQLITE_OK;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy; the local array is gone before the
        // statement is stepped.
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), bytes.size(),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        // Any other type is stored as the text Qt converts it to; one without such a conversion is
        // refused rather than stored empty.
        if (!value.canConvert<QString>())
            return false;
        const QByteArray utf8 = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    }
}

QString FromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

// Drops an earlier statement first, and each failure leaves none behind, so Next then answers
// Error and errorText still tells why the preparation failed.
bool Statement::Prepare(sqlite3* db, const QString& sql, const QVariantList& params) {
    db_ = db;
    stmt_.reset();
    error_.clear();
    if (!db) {
        error_ = ErrorText(nullptr);
        return false;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size() + 1), &raw, &tail);
    stmt_.reset(raw);
    // Text holding only blanks or a comment prepares without an error but yields no statement,
    // hence the second test.
    if (rc != SQLITE_OK || !raw) {
        error_ = rc != SQLITE_OK ? ErrorText(db) : QStringLiteral("empty statement");
        stmt_.reset();
        return false;
    }
    // The tail is what follows the first statement. "SELECT 1; " passes, since only blanks remain;
    // "SELECT 1; SELECT 2" is refused, and so is a comment after the semicolon.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        error_ = QStringLiteral("more than one statement");
        stmt_.reset();
        return false;
    }
    // SQLite treats an unbound placeholder as Null without complaint, so a missing value has to be
    // caught here.
    if (sqlite3_bind_parameter_count(raw) != params.size()) {
        error_ = QStringLiteral("the statement takes %1 values, %2 given")
                     .arg(sqlite3_bind_parameter_count(raw))
                     .arg(params.size());
        stmt_.reset();
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        if (!Bind(raw, i + 1, params[i])) {
            error_ = QStringLiteral("value %1 cannot be bound").arg(i + 1);
            stmt_.reset();
            return false;
        }
    }
    return true;
}

// The error text is taken right after the failing step, before another call on the connection
// replaces it. Once Done was returned, a further call runs the statement again, because SQLite
// resets it by itself.
Statement::Step Statement::Next() {
    if (!stmt_)
        return Step::Error;
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    error_ = ErrorText(db_);
    return Step::Error;
}

int Statement::ColumnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_.get()) : 0;
}

QVariant Statement::Value(int column) const {
    sqlite3_stmt* s = stmt_.get();
    // The type is asked before the value is read, because reading a column in another form may
    // convert it and change the reported type.
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(s, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        // The length is that of the UTF-8 bytes, so a text with a zero character inside is kept
        // whole. It is asked after the text was fetched, which settles the encoding it counts.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(s, column)));
    }
    case SQLITE_BLOB:
        // Only the type is passed on, so an empty BLOB and a large one look alike here; the length
        // has to come from Blob.
        return QVariant(QByteArray());
    default:
        return QVariant();
    }
}

// SQLite converts as needed: Null reads as 0, so use Value where the difference matters.
int64_t Statement::Int64(int column) const {
    return sqlite3_column_int64(stmt_.get(), column);
}

// Numbers come back as their text, and Null as a null string, which an empty text is not.
QString Statement::Text(int column) const {
    sqlite3_stmt* s = stmt_.get();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}

QString Statement::Name(int column) const {
    return FromUtf8(sqlite3_column_name(stmt_.get(), column));
}

QString Statement::OriginName(int column) const {
    return FromUtf8(sqlite3_column_origin_name(stmt_.get(), column));
}

QString Statement::TableName(int column) const {
    return FromUtf8(sqlite3_column_table_name(stmt_.get(), column));
}

QString Statement::DeclaredType(int column) const {
    return FromUtf8(sqlite3_column_decltype(stmt_.get(), column));
}

bool Statement::ReadOnly() const {
    return stmt_ && sqlite3_stmt_readonly(stmt_.get()) != 0;
}

// Works because Value makes a byte array for BLOB columns only.
bool IsLongMarker(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray;
}

bool Execute(sqlite3* db, const QString& sql, const QVariantList& params, QString* error,
             int64_t* changes) {
    Statement statement;
    bool ok = statement.Prepare(db, sql, params);
    if (ok) {
        Statement::Step step;
        // Rows are discarded, but stepping goes on to Done: a statement that returns rows may not
        // have finished its work at the first one.
        while ((step = statement.Next()) == Statement::Step::Row) {
        }
        ok = step == Statement::Step::Done;
    }
    if (!ok && error)
        *error = statement.errorText();
    // SQLite keeps this count from the last INSERT, UPDATE or DELETE, so after another kind of
    // statement it is still the earlier number.
    if (ok && changes)
        *changes = sqlite3_changes64(db);
    return ok;
}

// The old handle is closed first. The names and row are recorded only on success; after a failure
// the previous ones remain, but IsOpenOn tests the handle before them.
bool Blob::Open(sqlite3* db, const QString& table, const QString& column, int64_t rowid,
                bool writable) {
    blob_.reset();
    sqlite3_blob* raw = nullptr;
    // "main" is the opened file itself, so a temporary or attached table of the same name is not
    // meant.
    const int rc = sqlite3_blob_open(db, "main", table.toUtf8().constData(),
                                     column.toUtf8().constData(), rowid, writable ? 1 : 0, &raw);
    blob_.reset(raw);
    if (rc != SQLITE_OK) {
        blob_.reset();
        return false;
    }
    table_ = table;
    column_ = column;
    rowid_ = rowid;
    writable_ = writable;
    return true;
}

// Tells whether the open handle can be used again. The mode has to match as well, so a handle
// opened for reading is not taken for writing.
bool Blob::IsOpenOn(const QString& table, const QString& column, int64_t rowid,
                    bool writable) const {
    return blob_ && rowid_ == rowid && writable_ == writable &&
           table_.compare(table, Qt::CaseInsensitive) == 0 &&
           column_.compare(column, Qt::CaseInsensitive) == 0;
}

int64_t Blob::Size() const {
    return blob_ ? sqlite3_blob_bytes(blob_.get()) : 0;
}

bool Blob::Read(char* out, int length, int64_t offset) {
    // The end is exclusive: of 10 stored bytes, 4 at offset 6 are read, 5 at offset 6 are refused.
    // The cast below fits because the size itself comes from an int.
    if (!blob_ || length < 0 || offset < 0 || offset + length > Size())
        return false;
    return sqlite3_blob_read(blob_.get(), out, length, static_cast<int>(offset)) == SQLITE_OK;
}

// Only overwrites bytes in place; the value cannot grow, so its row must already hold one of the
// full length. SQLite also refuses a handle whose row was changed by a statement since it was
// opened.
bool Blob::Write(const char* data, int length, int64_t offset) {
    if (!blob_ || length < 0 || offset < 0 || offset + length > Size())
        return false;
    return sqlite3_blob_write(blob_.get(), data, length, static_cast<int>(offset)) == SQLITE_OK;
}

// For example a"b becomes "a""b", which SQLite reads back as the one name a"b.
QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool IsPlainIdentifier(const QString& text) {
    // A plain loop: every recordset opening asks, and a regular expression would be compiled
    // at the start of every command.
    const auto letter = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
    };
    // The empty test must come first, as front needs a character. Thus "_a1" passes, while "1a"
    // and an accented letter do not.
    if (text.isEmpty() || !letter(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), [&letter](QChar c) {
        return letter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

// The whole declaration must match, apart from case and outer blanks: " text " gives 10, but
// "VARCHAR(10)" gives 0, although SQLite itself would treat that column as text. The numbers equal
// the type codes in recordset.h.
int DeclaredTypeCode(const QString& declaredType) {
    const QString type = declaredType.trimmed();
    if (type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        return 4;
    if (type.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0)
        return 10;
    if (type.compare(QLatin1String("BLOB"), Qt::CaseInsensitive) == 0)
        return 12;
    return 0;
}

} // namespace vimo::sql
