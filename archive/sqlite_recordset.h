#pragma once
// The recordset of an SQLite file: long values are read and written through incremental BLOB
// I/O on the row's rowid. Any write of a row rewrites all its values in memory, hence the
// fixed order of Recordset::ReserveLong (each reservation rewrites the longs reserved before
// it, so the largest goes last).

#include "archive/recordset.h"
#include "archive/sqlite_handles.h"

namespace vimo {

class SqliteRecordset final : public Recordset {
public:
    // Opens a table by its name; null (error text in *error) when there is no such table.
    static std::unique_ptr<Recordset> OpenTable(sqlite3* db, const QString& table, QString* error);
    // Opens the result of one read-only statement with its ? values.
    static std::unique_ptr<Recordset> OpenQuery(sqlite3* db, const QString& sql,
                                                const QVariantList& params, QString* error);
    ~SqliteRecordset() override;

    bool ReserveLong(const QString& column, int64_t size) override;
    bool AppendChunk(const QString& column, QByteArrayView data) override;
    bool Delete() override;
    bool ReadChunk(const QString& column, int64_t offset, int length, QByteArray& out) override;
    std::optional<int64_t> LongLength(const QString& column) override;
    void ReleaseReadLock() override;

private:
    explicit SqliteRecordset(sqlite3* db) : db_(db) {}
    bool LoadTableRows() override;
    bool LoadBaseColumns();
    bool BeginPending() override;
    bool EndPending(bool keep) override;
    bool StartNewRow() override;
    bool StoreRow() override;
    std::optional<std::vector<QVariant>> ReadRow(int64_t rowid,
                                                 const QStringList& columns) override;

    sqlite3* db_;
    QString savepoint_;
    sql::Blob writeBlob_;
    sql::Blob readBlob_;
};

} // namespace vimo
