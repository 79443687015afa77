#pragma once
// Thin RAII owners over libpq: a connection and a result each free themselves. Statements are
// sent with their values as parameters ($1, $2, ...), never spliced into the text. libpq-fe.h
// stays out of this header.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <memory>

struct pg_conn;
struct pg_result;

namespace vimo::pg {

struct ConnectionCloser {
    void operator()(pg_conn* conn) const noexcept;
};
struct ResultClearer {
    void operator()(pg_result* result) const noexcept;
};
using ConnectionHandle = std::unique_ptr<pg_conn, ConnectionCloser>;

// How long a connection attempt may take, and how soon a silent server is given up on: TCP
// keepalives probe after 5 s of quiet, every 2 s, three times.
inline constexpr int kConnectTimeoutSeconds = 5;

// True for a libpq connection URI (postgresql:// or postgres://), which names a server
// database where every other name is a file.
bool IsServerName(const QString& name);
// The URI as it may be shown, logged or stored: any password in it removed (from the user
// part and from a password= parameter).
QString ShownName(const QString& uri);

// The start of every message about a server that cannot be reached or that dropped the
// connection.
QString UnreachableText(const QString& reason);

// Connects with the URI (libpq's own password sources apply: ~/.pgpass, PGPASSWORD, a service
// file) and our defaults for the connect timeout and keepalives, which the URI may override.
// Null with the reason in *error (no password in it).
ConnectionHandle Connect(const QString& uri, QString* error);

// True while the connection stands in a transaction (a failed one included).
bool InTransaction(pg_conn* conn);

// The server's text for the connection's last failure, or "Can't reach the database server: "
// and the reason when the connection is gone.
QString ErrorText(pg_conn* conn);
// True when the connection is gone (the server stopped, the network dropped it).
bool IsBroken(pg_conn* conn);

// One statement's result: its rows as text (or binary where asked for), freed with it.
class Result {
public:
    Result() = default;
    explicit Result(pg_result* result) : result_(result) {}

    bool ok() const;
    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    QString Text(int row, int column) const;
    int64_t Int64(int row, int column) const;
    QByteArray Bytes(int row, int column) const; // binary results: the raw value
    // The column's type code as a recordset gives it (integer 4, text 10, long 12, other 0).
    int TypeCode(int column) const;
    // A value as the stores give it: Null as a null QVariant, integers as qlonglong, reals as
    // double, a long value (bytea, a large object's oid) as an empty QByteArray (its bytes
    // are read apart), anything else as text.
    QVariant Value(int row, int column) const;
    QString ColumnName(int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int64_t Changed() const;
    pg_result* get() const { return result_.get(); }

private:
    std::unique_ptr<pg_result, ResultClearer> result_;
};

// Runs one statement with its values: integers and texts as text, QByteArray as bytea
// (binary), a null QVariant as NULL. `binaryResult` asks for the columns in binary (bytea
// chunks). On failure the result is not ok and *error holds ErrorText.
Result Exec(pg_conn* conn, const QString& sql, const QVariantList& params = {},
            QString* error = nullptr, bool binaryResult = false);

// The channel on which clients tell each other of changes.
inline constexpr const char* kChangesChannel = "vimo_changes";
// True for a statement that changes rows (INSERT, UPDATE, DELETE).
bool IsChange(const QString& sql);
// Tells the other clients of a change: at once, or at the commit of the open transaction.
bool NotifyChange(pg_conn* conn);

// A statement written with ? placeholders (the SQLite form) in the server's $1, $2, ... form;
// ? inside quotes is left alone.
QString NumberedPlaceholders(const QString& sql);

} // namespace vimo::pg
