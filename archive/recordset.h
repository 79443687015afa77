#pragma once
// A recordset: a whole table opened for adding rows, or the result of a select.
//
// A select's rows are read completely when it is opened (small values only: a BLOB's bytes
// are never kept), so moving and counting are cheap and no read lock outlives the opening.
// A table recordset reads no rows until it is moved or read; its long (BLOB) columns are
// then left out. Long values are read and written in stretches through incremental BLOB
// I/O on the row's rowid, never whole.
//
// A result column that is a table's rowid ("SELECT rowid, Name FROM ...") is the row key:
// it is hidden from the fields (position 0 is the next column) and makes Edit, Delete and
// ReadChunk possible.

#include "archive/sqlite_handles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vimo {

class Recordset {
public:
    enum class Mode { None, Adding, Editing };

    // Opens a table by its name; null (error text in *error) when there is no such table.
    static std::unique_ptr<Recordset> OpenTable(sqlite3* db, const QString& table, QString* error);
    // Opens the result of one read-only statement with its ? values.
    static std::unique_ptr<Recordset> OpenQuery(sqlite3* db, const QString& sql,
                                                const QVariantList& params, QString* error);

    // A row still being added or edited is rolled back: it never survives its recordset.
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Navigation. AtEnd is true when there is no current row.
    bool AtEnd();
    void MoveFirst();
    void MoveNext();
    void MoveLast();
    int32_t RecordCount();

    // Fields of the recordset, by position or (case-insensitive) name.
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    QString FieldName(int position) const;
    int FieldPosition(const QString& name) const; // -1 when missing
    // The field's type code (INTEGER 4, TEXT 10, BLOB 12, other 0); -1 when missing.
    int FieldType(const QString& name) const;
    // The value of the current row: nullopt when there is no current row, no such field,
    // or the value is a long value (read it with ReadChunk); a null QVariant for Null.
    std::optional<QVariant> Value(int position);
    std::optional<QVariant> Value(const QString& name);

    // The table rows are added to and edited in; empty for a result without one.
    const QString& BaseTable() const { return baseTable_; }
    // The current row's rowid, when the row key was selected (always for a table).
    std::optional<int64_t> RowId();

    // Adding and editing. AddNew starts a new row (unassigned columns stay Null); Edit
    // starts changing the current row. SetField assigns any column of the base table.
    // Update stores the row in one transaction; CancelUpdate drops it.
    //
    // Long columns: ReserveLong makes a column of the row `size` bytes long, to be filled
    // from its start by AppendChunk. Any write of a row rewrites all its values in memory,
    // so the order is fixed: first SetField the small columns, then reserve and fill the
    // long ones, the largest last (each reservation rewrites the longs reserved before
    // it). A SetField after a reservation is refused and spoils the row. Update refuses,
    // and rolls back, a spoilt row or one whose reservations are not filled to the end.
    bool AddNew();
    bool Edit();
    bool SetField(const QString& column, const QVariant& value);
    bool ReserveLong(const QString& column, int64_t size);
    bool AppendChunk(const QString& column, QByteArrayView data);
    bool Update();
    void CancelUpdate();
    Mode EditMode() const { return mode_; }
    // Removes the current row (a pending add or edit is cancelled first). Afterwards there
    // is no current row until the next move; MoveNext goes to the row after the deleted one.
    bool Delete();

    // Reads `length` bytes at `offset` of a long column of the current row into out. False,
    // with out empty, when the stretch does not lie wholly inside the stored value, or the
    // value is Null, or there is no current row.
    bool ReadChunk(const QString& column, int64_t offset, int length, QByteArray& out);
    // The stored length of a long column of the current row; nullopt when it cannot be read.
    std::optional<int64_t> LongLength(const QString& column);

    // Releases the read handle kept between ReadChunk calls (and with it the read lock).
    void ReleaseReadLock();

private:
    struct Field {
        QString name;
        QString table; // table and column the value comes from; empty for an expression
        QString origin;
        int typeCode = 0;
    };
    struct Column {
        QString name;
        int typeCode = 0;
    };
    struct Reservation {
        QString column;
        int64_t size = 0;
        int64_t written = 0;
    };

    explicit Recordset(sqlite3* db) : db_(db) {}
    bool LoadBaseColumns();
    bool LoadTableRows();
    bool EnsureRows();
    std::optional<QString> BaseColumn(const QString& name) const;
    bool HasCurrentRow();
    bool BeginPending();
    bool EndPending(bool keep); // true when the row was stored
    void ApplyToRows(int64_t rowid);

    sqlite3* db_;
    bool isTable_ = false;
    QString baseTable_;
    std::vector<Column> baseColumns_;
    std::vector<Field> fields_;
    int keyColumn_ = -1; // result column holding the rowid, or -1

    bool rowsLoaded_ = false;
    bool hasKeys_ = false;
    std::vector<QVariant> cells_; // rows × fields
    std::vector<int64_t> rowids_;
    size_t current_ = 0;
    bool currentDeleted_ = false;

    Mode mode_ = Mode::None;
    bool failed_ = false; // a step of the pending row failed: Update must not store it
    QString savepoint_;
    int64_t pendingRowid_ = 0;
    std::vector<std::pair<QString, QVariant>> assigned_;
    std::vector<Reservation> reservations_;
    sql::Blob writeBlob_;
    sql::Blob readBlob_;
};

} // namespace vimo
