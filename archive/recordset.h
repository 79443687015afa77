#pragma once
// A recordset: a whole table opened for adding rows, or the result of a select, on either
// store (an SQLite file or a PostgreSQL server database).
//
// A select's rows are read completely when it is opened (small values only: a long value's
// bytes are never kept), so moving and counting are cheap and no read lock outlives the
// opening. A table recordset reads no rows until it is moved or read; its long columns are
// then left out. Long values are read and written in stretches on the row's key, never whole.
//
// A result column that is the table's row key (SQLite's rowid, the server's id) is hidden from
// the fields (position 0 is the next column) and makes Edit, Delete and ReadChunk possible.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vimo {

// The type codes of fields: integer 4, text 10, long (BLOB, bytea, large object) 12, other 0.
inline constexpr int kIntegerType = 4;
inline constexpr int kTextType = 10;
inline constexpr int kLongType = 12;

class Recordset {
public:
    enum class Mode { None, Adding, Editing };

    // A row still being added or edited is rolled back: it never survives its recordset.
    virtual ~Recordset() = default;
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
    // The field's type code (kIntegerType, kTextType, kLongType, other 0); -1 when missing.
    int FieldType(const QString& name) const;
    // The value of the current row: nullopt when there is no current row, no such field,
    // or the value is a long value (read it with ReadChunk); a null QVariant for Null.
    std::optional<QVariant> Value(int position);
    std::optional<QVariant> Value(const QString& name);

    // The table rows are added to and edited in; empty for a result without one.
    const QString& BaseTable() const { return baseTable_; }
    // The current row's key, when the row key was selected (always for a table).
    std::optional<int64_t> RowId();

    // Adding and editing. AddNew starts a new row (unassigned columns stay Null); Edit
    // starts changing the current row. SetField assigns any column of the base table.
    // Update stores the row in one transaction; CancelUpdate drops it.
    //
    // Long columns: ReserveLong makes a column of the row `size` bytes long, to be filled
    // from its start by AppendChunk. The order is fixed: first SetField the small columns,
    // then reserve and fill the long ones, the largest last. A SetField after a reservation
    // is refused and spoils the row. Update refuses, and rolls back, a spoilt row or one whose
    // reservations are not filled to the end.
    bool AddNew();
    bool Edit();
    bool SetField(const QString& column, const QVariant& value);
    virtual bool ReserveLong(const QString& column, int64_t size) = 0;
    virtual bool AppendChunk(const QString& column, QByteArrayView data) = 0;
    bool Update();
    void CancelUpdate();
    Mode EditMode() const { return mode_; }
    // Removes the current row (a pending add or edit is cancelled first) with its long
    // values. Afterwards there is no current row until the next move; MoveNext goes to the
    // row after the deleted one.
    virtual bool Delete() = 0;

    // Reads `length` bytes at `offset` of a long column of the current row into out. False,
    // with out empty, when the stretch does not lie wholly inside the stored value, or the
    // value is Null, or there is no current row.
    virtual bool ReadChunk(const QString& column, int64_t offset, int length, QByteArray& out) = 0;
    // The stored length of a long column of the current row; nullopt when it cannot be read.
    virtual std::optional<int64_t> LongLength(const QString& column) = 0;

    // Releases what is kept between ReadChunk calls (and with it any read lock).
    virtual void ReleaseReadLock() = 0;

protected:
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

    Recordset() = default;
    // Reads a table recordset's rows (long columns left out) into rowids_ and cells_.
    virtual bool LoadTableRows() = 0;
    // A pending row's transaction (or savepoint) begins and ends; EndPending keeps the row
    // stored or rolls it back, clears the pending state and says whether it was kept.
    virtual bool BeginPending() = 0;
    virtual bool EndPending(bool keep) = 0;
    // Called by AddNew once the pending row began: what the store needs before columns are
    // written (SQLite: a placeholder row, for its rowid).
    virtual bool StartNewRow() { return true; }
    // Called by Update for a row filled to its end: writes it (an added row's key into
    // pendingRowid_), still inside the pending row's transaction.
    virtual bool StoreRow() = 0;
    // The named base columns of one row, in order; nullopt when it cannot be read.
    virtual std::optional<std::vector<QVariant>> ReadRow(int64_t rowid,
                                                         const QStringList& columns) = 0;
    bool EnsureRows();
    bool HasCurrentRow();
    std::optional<QString> BaseColumn(const QString& name) const;
    // Reads the edited row's small values back, so the recordset shows what was stored.
    void ApplyToRows(int64_t rowid);
    // Drops the current row from the rows read, after it was deleted from the table.
    void ForgetCurrentRow();
    // Clears the pending row's state (mode, assignments, reservations).
    void ClearPending();
    void TakeRows(std::vector<QVariant> cells, std::vector<int64_t> rowids);

    bool isTable_ = false;
    QString baseTable_;
    std::vector<Column> baseColumns_;
    std::vector<Field> fields_;
    int keyColumn_ = -1; // result column holding the row key, or -1

    bool rowsLoaded_ = false;
    bool hasKeys_ = false;
    std::vector<QVariant> cells_; // rows × fields
    std::vector<int64_t> rowids_;
    size_t current_ = 0;
    bool currentDeleted_ = false;

    Mode mode_ = Mode::None;
    int64_t pendingRowid_ = 0; // the row being edited (or, on a file, added)
    bool failed_ = false;      // a step of the pending row failed: Update must not store it
    std::vector<std::pair<QString, QVariant>> assigned_;
    std::vector<Reservation> reservations_;
};

// Compares field and column names as both stores do: without regard to case.
bool SameFieldName(const QString& a, const QString& b);

} // namespace vimo
