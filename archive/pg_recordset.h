#pragma once
// The recordset of a PostgreSQL server database. A table's row key is its `id` column; member
// bytes are large objects (an oid column) written and read a chunk at a time with lo_put and
// lo_get; other long values (bytea) are gathered whole while a row is added, as previews are
// small. A row being added or edited stands in a transaction of its own, or in a savepoint of
// the one the program has open, and is inserted or updated by Update in one statement.

#include "archive/pg_handles.h"
#include "archive/recordset.h"

namespace vimo {

class PgRecordset final : public Recordset {
public:
    // Opens a table by its name (in any case); null (error text in *error) when there is none.
    static std::unique_ptr<Recordset> OpenTable(pg_conn* conn, const QString& table,
                                                QString* error);
    // Opens the result of one select, written with $1, $2, ... for its values.
    static std::unique_ptr<Recordset> OpenQuery(pg_conn* conn, const QString& sql,
                                                const QVariantList& params, QString* error);
    ~PgRecordset() override;

    bool ReserveLong(const QString& column, int64_t size) override;
    bool AppendChunk(const QString& column, QByteArrayView data) override;
    bool Delete() override;
    bool ReadChunk(const QString& column, int64_t offset, int length, QByteArray& out) override;
    std::optional<int64_t> LongLength(const QString& column) override;
    void ReleaseReadLock() override {}

private:
    struct LongValue {
        QString column;
        bool object = false; // a large object (oid); otherwise bytea gathered here
        uint32_t oid = 0;
        QByteArray bytes;
    };

    explicit PgRecordset(pg_conn* conn) : conn_(conn) {}
    bool LoadTableRows() override;
    bool LoadBaseColumns();
    bool IsObjectColumn(const QString& column) const;
    bool BeginPending() override;
    bool EndPending(bool keep) override;
    bool Run(const QString& sql, const QVariantList& params, pg::Result* result = nullptr,
             bool binary = false);
    bool StoreRow() override;
    std::optional<std::vector<QVariant>> ReadRow(int64_t rowid,
                                                 const QStringList& columns) override;

    pg_conn* conn_;
    std::vector<QString> objectColumns_; // base columns of type oid
    QString savepoint_;                  // empty: the pending row's transaction is our own
    std::vector<LongValue> longs_;
};

// The server's type code of a column type name from information_schema (integer 4, text 10,
// bytea and oid 12, other 0).
int ServerTypeCode(const QString& dataType);

} // namespace vimo
