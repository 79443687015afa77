#pragma once
// Thin RAII owners over the SQLite C API: a connection, a prepared statement and an
// incremental BLOB handle each close themselves. sqlite3.h stays out of this header.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace vimo::sql {

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept;
};
struct BlobCloser {
    void operator()(sqlite3_blob* blob) const noexcept;
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
using BlobHandle = std::unique_ptr<sqlite3_blob, BlobCloser>;

// How long every connection waits for a database file another connection holds locked: a
// compaction holds it for its whole run, which took 6 to 17 s (the machine idle or busy) for
// the 1 GB database of bench/compact_bench.sh here, so other programs wait for one instead
// of failing.
inline constexpr int kBusyTimeoutMs = 60000;

// Opens an existing database file for reading and writing; never creates one. Fails (null)
// when the file is missing or is not an SQLite database; error text in *error. The name is
// a file name, never a URI. Triggers and views stored in the file do not run.
ConnectionHandle OpenExisting(const QString& fileName, QString* error, bool noFollow = false);

// The engine's text for the last failure on the connection.
QString ErrorText(sqlite3* db);

// One prepared statement with its values bound by position.
class Statement {
public:
    enum class Step { Row, Done, Error };

    // Prepares exactly one statement and binds params in order. Fails when the text holds
    // more than one statement or the number of params differs from its placeholders.
    bool Prepare(sqlite3* db, const QString& sql, const QVariantList& params = {});
    Step Next();

    int ColumnCount() const;
    // The value of a column of the current row: Null as a null QVariant, integers as
    // qlonglong, reals as double, texts as QString. A BLOB's bytes are not copied: it comes
    // back as an empty QByteArray (see IsLongMarker).
    QVariant Value(int column) const;
    int64_t Int64(int column) const;
    QString Text(int column) const;
    // Result-column metadata; empty when the column is an expression.
    QString Name(int column) const;
    QString OriginName(int column) const;
    QString TableName(int column) const;
    QString DeclaredType(int column) const;
    bool ReadOnly() const;

    sqlite3_stmt* get() const { return stmt_.get(); }
    const QString& errorText() const { return error_; }

private:
    sqlite3* db_ = nullptr;
    StatementHandle stmt_;
    QString error_;
};

// True when a value read by Statement::Value stands for a BLOB whose bytes were not kept.
bool IsLongMarker(const QVariant& value);

// Runs one statement to its end. changes receives the rows it changed.
bool Execute(sqlite3* db, const QString& sql, const QVariantList& params = {},
             QString* error = nullptr, int64_t* changes = nullptr);

// An incremental BLOB handle on one column of one row.
class Blob {
public:
    bool Open(sqlite3* db, const QString& table, const QString& column, int64_t rowid,
              bool writable);
    void Close() { blob_.reset(); }
    bool IsOpenOn(const QString& table, const QString& column, int64_t rowid, bool writable) const;
    bool IsOpen() const { return blob_ != nullptr; }
    int64_t Size() const;
    // Both refuse a stretch that does not lie wholly inside the stored value.
    bool Read(char* out, int length, int64_t offset);
    bool Write(const char* data, int length, int64_t offset);

private:
    BlobHandle blob_;
    QString table_;
    QString column_;
    int64_t rowid_ = 0;
    bool writable_ = false;
};

// "name" with embedded quotes doubled: for names taken from the schema itself.
QString QuoteIdentifier(const QString& name);
// Letters, digits and underscores, not starting with a digit.
bool IsPlainIdentifier(const QString& text);
// The type code of a declared column type: INTEGER 4, TEXT 10, BLOB 12, any other 0.
int DeclaredTypeCode(const QString& declaredType);

} // namespace vimo::sql
