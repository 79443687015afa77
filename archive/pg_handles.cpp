/*
 * Opens PostgreSQL connections through libpq, runs parameterised statements on them and turns the
 * answers into Qt values. A URI goes through Connect, which yields an owning handle; Exec then
 * takes the raw connection pointer and returns a Result that owns the server's answer. The value
 * getters of Result go through IsNull first, so an empty Result reads as nulls and zeros instead
 * of reaching libpq. Failure texts come from the connection rather than the result, so they have
 * to be fetched before another statement runs on it.
 */
#include "archive/pg_handles.h"

#include "archive/recordset.h"

#include "archive/pq_library.h"
#include <QStringList>

#include <libpq-fe.h>

#include <vector>

namespace vimo::pg {

namespace {

// Built-in types have fixed oids in every PostgreSQL database, so they can be constants here
// rather than looked up.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kVarchar = 1043,
              kName = 19, kBpchar = 1042, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

QString Trimmed(const char* text) {
    return QString::fromUtf8(text).trimmed();
}

} // namespace

void ConnectionCloser::operator()(pg_conn* conn) const noexcept {
    PQfinish(conn);
}

void ResultClearer::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

bool IsServerName(const QString& name) {
    return name.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           name.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

QString ShownName(const QString& uri) {
    if (!IsServerName(uri))
        return uri;
    const qsizetype schemeEnd = uri.indexOf(QStringLiteral("://")) + 3;
    qsizetype authorityEnd = schemeEnd;
    while (authorityEnd < uri.size() && uri[authorityEnd] != u'/' && uri[authorityEnd] != u'?')
        ++authorityEnd;
    QString authority = uri.mid(schemeEnd, authorityEnd - schemeEnd);
    // The last @ ends the user part, so a password that itself holds an @ is removed whole. The
    // colon must stand before it: in host:5432 there is no @ and the port stays.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const qsizetype colon = authority.indexOf(u':');
        if (colon >= 0 && colon < at)
            authority.remove(colon, at - colon);
    }
    QString rest = uri.mid(authorityEnd);
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        QStringList kept;
        const QStringList parameters = rest.mid(question + 1).split(u'&');
        for (const QString& parameter : parameters) {
            const QString key = parameter.section(u'=', 0, 0).trimmed();
            if (key.compare(QStringLiteral("password"), Qt::CaseInsensitive) != 0)
                kept << parameter;
        }
        rest = rest.left(question);
        // When the password was the only parameter, the question mark goes too.
        if (!kept.isEmpty())
            rest += u'?' + kept.join(u'&');
    }
    return uri.left(schemeEnd) + authority + rest;
}

QString UnreachableText(const QString& reason) {
    return QStringLiteral("Can't reach the database server: ") + reason;
}

ConnectionHandle Connect(const QString& uri, QString* error) {
    const QByteArray timeout = QByteArray::number(kConnectTimeoutSeconds);
    const QByteArray name = uri.toUtf8();
    // Ours first: the URI, expanded where it stands, overrides any of them.
    const char* const keywords[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                    "keepalives_interval", "keepalives_count", "application_name",
                                    "client_encoding",     "dbname",           nullptr};
    // Matches the keywords by position, and both lists end with a null. The byte arrays behind the
    // pointers must live until the connect call returns.
    const char* const values[] = {timeout.constData(), "1",    "5", "2", "3", "vimo", "UTF8",
                                  name.constData(),    nullptr};
    ConnectionHandle conn(PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
    // A null handle means that no connection object was made at all, so there is no libpq message
    // to ask for.
    if (!conn) {
        const char* missing = ClientLibraryFailure();
        if (error)
            *error = UnreachableText(missing ? QString::fromUtf8(missing)
                                             : QStringLiteral("out of memory"));
        return nullptr;
    }
    // A refused connection still yields an object that carries the reason; the text is copied out
    // before the handle frees it on return.
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        if (error)
            *error = UnreachableText(Trimmed(PQerrorMessage(conn.get())));
        return nullptr;
    }
    // Notices (a large object unlinked twice, say) are ours to report, not libpq's to print.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// A broken connection reports an unknown status and so counts as outside a transaction.
bool InTransaction(pg_conn* conn) {
    const PGTransactionStatusType status = PQtransactionStatus(conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool IsBroken(pg_conn* conn) {
    return conn == nullptr || PQstatus(conn) != CONNECTION_OK;
}

QString ErrorText(pg_conn* conn) {
    if (conn == nullptr)
        return UnreachableText(QStringLiteral("not connected"));
    const QString text = Trimmed(PQerrorMessage(conn));
    if (IsBroken(conn))
        return UnreachableText(text.isEmpty() ? QStringLiteral("the connection was lost") : text);
    return text;
}

// A select that finds no rows is still ok; an empty Result is not.
bool Result::ok() const {
    if (!result_)
        return false;
    const ExecStatusType status = PQresultStatus(result_.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int Result::Rows() const {
    return result_ ? PQntuples(result_.get()) : 0;
}

int Result::Columns() const {
    return result_ ? PQnfields(result_.get()) : 0;
}

bool Result::IsNull(int row, int column) const {
    return !result_ || PQgetisnull(result_.get(), row, column) != 0;
}

QString Result::Text(int row, int column) const {
    if (IsNull(row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column),
                             PQgetlength(result_.get(), row, column));
}

// Parses decimal text, so it suits results fetched in text form, not those asked for in binary.
int64_t Result::Int64(int row, int column) const {
    return IsNull(row, column) ? 0 : Text(row, column).toLongLong();
}

QByteArray Result::Bytes(int row, int column) const {
    if (IsNull(row, column))
        return {};
    return QByteArray(PQgetvalue(result_.get(), row, column),
                      PQgetlength(result_.get(), row, column));
}

int Result::TypeCode(int column) const {
    if (!result_)
        return 0;
    switch (PQftype(result_.get(), column)) {
    case kInt2:
    case kInt4:
    case kInt8:
        return kIntegerType;
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
        return kTextType;
    // An oid column refers to a large object, so it counts as a long value just as bytea does.
    case kByteaOid:
    case kOid:
        return kLongType;
    default:
        return 0;
    }
}

QVariant Result::Value(int row, int column) const {
    if (IsNull(row, column))
        return QVariant();
    switch (TypeCode(column)) {
    case kIntegerType:
        return QVariant::fromValue<qlonglong>(Int64(row, column));
    case kLongType:
        return QVariant(QByteArray());
    default:
        break;
    }
    // Reals have type code 0 like the unknown types, so they are told apart here by their oid. A
    // numeric with more digits than a double holds is rounded.
    const Oid type = PQftype(result_.get(), column);
    if (type == kFloat4 || type == kFloat8 || type == kNumeric)
        return Text(row, column).toDouble();
    return Text(row, column);
}

QString Result::ColumnName(int column) const {
    return result_ ? QString::fromUtf8(PQfname(result_.get(), column)) : QString();
}

// For statements without a row count libpq gives an empty string, which converts to 0.
int64_t Result::Changed() const {
    return result_ ? QByteArray(PQcmdTuples(result_.get())).toLongLong() : 0;
}

Result Exec(pg_conn* conn, const QString& sql, const QVariantList& params, QString* error,
            bool binaryResult) {
    if (conn == nullptr) {
        if (error)
            *error = ErrorText(nullptr);
        return Result();
    }
    // These five lists run parallel, one entry per parameter. The texts own the bytes that the
    // values point to, so they must outlive the call.
    std::vector<QByteArray> texts(static_cast<size_t>(params.size()));
    std::vector<const char*> values(static_cast<size_t>(params.size()), nullptr);
    std::vector<int> lengths(static_cast<size_t>(params.size()), 0);
    std::vector<int> formats(static_cast<size_t>(params.size()), 0);
    // Type 0 leaves it to the server to infer the parameter's type from the statement.
    std::vector<Oid> types(static_cast<size_t>(params.size()), 0);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant& value = params[i];
        const auto at = static_cast<size_t>(i);
        // The pointer stays null, which libpq sends as NULL; an empty text or byte array gets a
        // real pointer and stays an empty value.
        if (value.isNull())
            continue;
        if (value.typeId() == QMetaType::QByteArray) {
            texts[at] = value.toByteArray();
            // Binary form makes libpq go by the length, so zero bytes inside the data do not end
            // it.
            formats[at] = 1;
            types[at] = kByteaOid;
        } else if (value.typeId() == QMetaType::Bool) {
            texts[at] = value.toBool() ? "1" : "0";
        } else {
            texts[at] = value.toString().toUtf8();
        }
        values[at] = texts[at].constData();
        lengths[at] = static_cast<int>(texts[at].size());
    }
    Result result(PQexecParams(conn, sql.toUtf8().constData(), static_cast<int>(params.size()),
                               types.data(), values.data(), lengths.data(), formats.data(),
                               binaryResult ? 1 : 0));
    if (!result.ok() && error)
        *error = ErrorText(conn);
    return result;
}

bool IsChange(const QString& sql) {
    const QString verb = sql.trimmed().section(u' ', 0, 0).toUpper();
    return verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") ||
           verb == QLatin1String("DELETE");
}

bool NotifyChange(pg_conn* conn) {
    // NOTIFY takes no parameters, so the channel name has to be part of the text; it is a
    // constant, not input.
    return Exec(conn, QStringLiteral("NOTIFY ") + QLatin1String(kChangesChannel)).ok();
}

// Copies character by character, remembering the open quote. For example, a = ? AND b = '?' AND c
// = ? becomes a = $1 AND b = '?' AND c = $2.
QString NumberedPlaceholders(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    int number = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            // Only the same kind of quote closes the text. A doubled quote closes and at once
            // reopens it, so the state is right again after the pair.
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace vimo::pg
