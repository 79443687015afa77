/*
 * Keeps the rows a recordset has read, its position among them, and the state of one row being
 * added or edited, while the virtual methods do the actual storage work. Navigation and Value work
 * on the cells in memory, which a table recordset loads on first need. AddNew or Edit begins a
 * pending row, SetField collects its small values, and Update checks the long columns, has the row
 * stored and ends the pending state. CancelUpdate ends it without storing.
 */
#include "archive/recordset.h"

#include <algorithm>
#include <climits>

namespace vimo {

bool SameFieldName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The cells lie row after row in one flat vector, so their number must be the number of rowids
// times the number of fields. The position starts again at the first row.
void Recordset::TakeRows(std::vector<QVariant> cells, std::vector<int64_t> rowids) {
    cells_ = std::move(cells);
    rowids_ = std::move(rowids);
    current_ = 0;
    currentDeleted_ = false;
    rowsLoaded_ = true;
}

// Success is judged by rowsLoaded_, which TakeRows sets, and not by what LoadTableRows returns. A
// select is not loaded from here.
bool Recordset::EnsureRows() {
    if (!rowsLoaded_ && isTable_)
        LoadTableRows();
    return rowsLoaded_;
}

bool Recordset::AtEnd() {
    // A failed load counts as the end, so a loop that runs until AtEnd stops instead of reading
    // rows that are not there.
    return !EnsureRows() || current_ >= rowids_.size();
}

void Recordset::MoveFirst() {
    ReleaseReadLock();
    current_ = 0;
    currentDeleted_ = false;
}

void Recordset::MoveNext() {
    ReleaseReadLock();
    if (!EnsureRows())
        return;
    if (currentDeleted_)
        currentDeleted_ = false; // the next row already stands at the deleted row's place
    else if (current_ < rowids_.size())
        ++current_;
}

void Recordset::MoveLast() {
    ReleaseReadLock();
    currentDeleted_ = false;
    current_ = EnsureRows() && !rowids_.empty() ? rowids_.size() - 1 : 0;
}

int32_t Recordset::RecordCount() {
    if (!EnsureRows())
        return 0;
    return static_cast<int32_t>(std::min<size_t>(rowids_.size(), INT32_MAX));
}

QString Recordset::FieldName(int position) const {
    return position >= 0 && position < FieldCount() ? fields_[position].name : QString();
}

int Recordset::FieldPosition(const QString& name) const {
    for (int i = 0; i < FieldCount(); ++i) {
        if (SameFieldName(fields_[i].name, name))
            return i;
    }
    return -1;
}

int Recordset::FieldType(const QString& name) const {
    const int position = FieldPosition(name);
    return position < 0 ? -1 : fields_[position].typeCode;
}

bool Recordset::HasCurrentRow() {
    return EnsureRows() && !currentDeleted_ && current_ < rowids_.size();
}

std::optional<QVariant> Recordset::Value(int position) {
    if (position < 0 || position >= FieldCount() || !HasCurrentRow())
        return std::nullopt;
    // With 3 fields, position 1 of the row at index 2 is cell 2 * 3 + 1 = 7.
    const QVariant& value = cells_[current_ * fields_.size() + position];
    // A long value's bytes are never kept: it stands as an empty byte array.
    if (value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    return value;
}

std::optional<QVariant> Recordset::Value(const QString& name) {
    // A missing name gives position -1, which the range check in the other overload turns into
    // nullopt.
    return Value(FieldPosition(name));
}

std::optional<int64_t> Recordset::RowId() {
    if (!hasKeys_ || !HasCurrentRow())
        return std::nullopt;
    return rowids_[current_];
}

// Returns the column's own spelling, not the caller's, which lets SetField compare names exactly
// when it looks for an earlier assignment.
std::optional<QString> Recordset::BaseColumn(const QString& name) const {
    for (const Column& column : baseColumns_) {
        if (SameFieldName(column.name, name))
            return column.name;
    }
    return std::nullopt;
}

bool Recordset::SetField(const QString& column, const QVariant& value) {
    const std::optional<QString> name = BaseColumn(column);
    if (mode_ == Mode::None || !name)
        return false;
    if (!reservations_.empty()) {
        // A small column after a long one would rewrite the row, long values and all. The
        // row is spoilt so that Update cannot store it without this column.
        failed_ = true;
        return false;
    }
    // Assigning a column twice replaces its value, so each column appears once in assigned_.
    auto it = std::find_if(assigned_.begin(), assigned_.end(),
                           [&](const auto& entry) { return entry.first == *name; });
    if (it != assigned_.end())
        it->second = value;
    else
        assigned_.emplace_back(*name, value);
    return true;
}

bool Recordset::AddNew() {
    if (baseTable_.isEmpty())
        return false;
    // Only one row can be pending: an unfinished one is rolled back before the new one begins.
    CancelUpdate();
    ReleaseReadLock();
    if (!BeginPending())
        return false;
    mode_ = Mode::Adding;
    pendingRowid_ = 0;
    if (!StartNewRow()) {
        // The pending transaction has already begun, so it has to be ended here as well; this also
        // resets the mode.
        EndPending(false);
        return false;
    }
    return true;
}

bool Recordset::Edit() {
    // The key is checked before CancelUpdate, so an Edit without a current row fails and leaves an
    // earlier pending row untouched.
    const std::optional<int64_t> rowid = RowId();
    if (baseTable_.isEmpty() || !rowid)
        return false;
    CancelUpdate();
    ReleaseReadLock();
    if (!BeginPending())
        return false;
    mode_ = Mode::Editing;
    pendingRowid_ = *rowid;
    return true;
}

bool Recordset::Update() {
    if (mode_ == Mode::None)
        return false;
    // A row without long columns has no reservations and passes this test.
    const bool filled = std::all_of(reservations_.begin(), reservations_.end(),
                                    [](const Reservation& r) { return r.written == r.size; });
    const bool stored = !failed_ && filled && StoreRow();
    // Mode and key are copied before EndPending clears the pending state, and after StoreRow,
    // which may have set the key of an added row.
    const Mode mode = mode_;
    const int64_t rowid = pendingRowid_;
    // This call is made on failure too, since it is what rolls the row back.
    if (!EndPending(stored))
        return false;
    if (mode == Mode::Editing)
        ApplyToRows(rowid);
    else if (isTable_)
        rowsLoaded_ = false; // a later scan reads the table again, new row included
    return true;
}

void Recordset::ApplyToRows(int64_t rowid) {
    // The cells are refreshed only if the position still stands on the edited row.
    if (!HasCurrentRow() || rowids_[current_] != rowid)
        return;
    QStringList columns;
    std::vector<int> positions;
    for (int i = 0; i < FieldCount(); ++i) {
        // Matching goes by the origin column, so a result column shown under an alias is refreshed
        // too. Expressions have no origin, and long columns are left out because their bytes are
        // never kept.
        const std::optional<QString> column = BaseColumn(fields_[i].origin);
        if (!fields_[i].origin.isEmpty() && SameFieldName(fields_[i].table, baseTable_) &&
            fields_[i].typeCode != kLongType && column) {
            columns << *column;
            positions.push_back(i);
        }
    }
    if (columns.isEmpty())
        return;
    const std::optional<std::vector<QVariant>> values = ReadRow(rowid, columns);
    if (!values || values->size() != positions.size())
        return;
    for (size_t k = 0; k < positions.size(); ++k)
        cells_[current_ * fields_.size() + positions[k]] = (*values)[k];
}

void Recordset::CancelUpdate() {
    if (mode_ != Mode::None)
        EndPending(false);
}

// Needs a current row, or the erase would run past the end. After the second of rows 10, 20, 30 is
// removed, index 1 already holds 30; the flag tells MoveNext not to step over it.
void Recordset::ForgetCurrentRow() {
    const auto width = static_cast<std::ptrdiff_t>(fields_.size());
    const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(current_) * width;
    cells_.erase(first, first + width);
    rowids_.erase(rowids_.begin() + static_cast<std::ptrdiff_t>(current_));
    currentDeleted_ = true;
}

void Recordset::ClearPending() {
    mode_ = Mode::None;
    failed_ = false;
    assigned_.clear();
    reservations_.clear();
}

} // namespace vimo
