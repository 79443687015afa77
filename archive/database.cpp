#include "archive/database.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace vimo {

namespace {

// Converts a stored value to a 32-bit integer the way a whole-number conversion does:
// reals and numeric texts round to the nearest, halves to the even neighbour.
std::optional<int32_t> ToInt32(const QVariant& value) {
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong: {
        const qlonglong whole = value.toLongLong();
        if (whole < std::numeric_limits<int32_t>::min() ||
            whole > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(whole);
    }
    case QMetaType::Double:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    const double rounded = std::nearbyint(number);
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

std::optional<QString> ToText(const std::optional<QVariant>& value) {
    if (!value || value->isNull())
        return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::LongLong:
        return QString::number(value->toLongLong());
    case QMetaType::Double:
        return QString::number(value->toDouble(), 'g', 15);
    default:
        return value->toString();
    }
}

int32_t ToLong(const std::optional<QVariant>& value) {
    if (!value || value->isNull())
        return 1;
    return ToInt32(*value).value_or(1);
}

} // namespace

ArchiveDatabase::ArchiveDatabase() = default;

ArchiveDatabase::~ArchiveDatabase() {
    Close();
}

int16_t ArchiveDatabase::OpenArchiveDatabase(const QString& fileName) {
    Close();
    QString error;
    currentDatabase_ = sql::OpenExisting(fileName, &error);
    if (!currentDatabase_)
        return 1;
    name_ = fileName;
    return 0;
}

void ArchiveDatabase::Close() {
    for (auto& slot : recordsetSlots_)
        slot.reset();
    if (currentDatabase_ && InTransaction())
        sql::Execute(currentDatabase_.get(), QStringLiteral("ROLLBACK"));
    currentDatabase_.reset();
    name_.clear();
    archiveKey_.reset();
}

int16_t ArchiveDatabase::CheckSchema() {
    struct Expected {
        const char* column;
        int typeCode;
    };
    static constexpr Expected kArchives[] = {{"Number", 4}, {"Password", 10}, {"Name", 10}};
    static constexpr Expected kGraphics[] = {{"Name", 10},       {"ArchiveNumber", 4},
                                             {"FileStuff", 12},  {"FileSize", 4},
                                             {"PreviewSize", 4}, {"PreviewStuff", 12}};
    const auto tableMatches = [this](const char* table, const auto& columns) {
        OpenSlot(QString::fromLatin1(table), 0);
        const Recordset* rs = Slot(0);
        if (!rs)
            return false;
        for (const Expected& expected : columns) {
            if (rs->FieldType(QString::fromLatin1(expected.column)) != expected.typeCode)
                return false;
        }
        return true;
    };
    // Statements stored in the file (triggers, views) are never part of ours.
    int64_t statements = -1;
    if (!ForEachRow(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN (?, ?)"),
                    {QStringLiteral("trigger"), QStringLiteral("view")},
                    [&statements](const sql::Statement& row) { statements = row.Int64(0); }) ||
        statements != 0)
        return 1;
    return tableMatches("Archives", kArchives) && tableMatches("Graphics", kGraphics) ? 0 : 1;
}

void ArchiveDatabase::PendingEvents() {
    if (pendingEvents_)
        pendingEvents_();
}

void ArchiveDatabase::ReleaseReadLocks() {
    for (auto& slot : recordsetSlots_) {
        if (slot)
            slot->ReleaseReadLock();
    }
}

void ArchiveDatabase::CancelPendingRows() {
    for (auto& slot : recordsetSlots_) {
        if (slot)
            slot->CancelUpdate();
    }
}

void ArchiveDatabase::RunStatement(const QString& sql, const QVariantList& params) {
    Execute(sql, params);
    ReleaseReadLocks();
    PendingEvents();
}

bool ArchiveDatabase::Execute(const QString& sql, const QVariantList& params, int64_t* changedRows,
                              QString* error) {
    ReleaseReadLocks();
    if (!currentDatabase_) {
        if (error)
            *error = sql::ErrorText(nullptr);
        return false;
    }
    return sql::Execute(currentDatabase_.get(), sql, params, error, changedRows);
}

bool ArchiveDatabase::ForEachRow(const QString& sql, const QVariantList& params,
                                 const std::function<void(const sql::Statement&)>& row,
                                 QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!currentDatabase_)
        return fail(sql::ErrorText(nullptr));
    sql::Statement statement;
    if (!statement.Prepare(currentDatabase_.get(), sql, params))
        return fail(statement.errorText());
    while (true) {
        switch (statement.Next()) {
        case sql::Statement::Step::Row:
            row(statement);
            break;
        case sql::Statement::Step::Done:
            return true;
        case sql::Statement::Step::Error:
            return fail(statement.errorText());
        }
    }
}

void ArchiveDatabase::OpenSlot(const QString& source, int slot, const QVariantList& params) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    recordsetSlots_[slot].reset();
    ReleaseReadLocks();
    if (!currentDatabase_)
        return;
    const QString trimmed = source.trimmed();
    if (sql::IsPlainIdentifier(trimmed) && params.isEmpty())
        recordsetSlots_[slot] = Recordset::OpenTable(currentDatabase_.get(), trimmed, nullptr);
    else
        recordsetSlots_[slot] =
            Recordset::OpenQuery(currentDatabase_.get(), source, params, nullptr);
}

void ArchiveDatabase::CloseSlot(int slot) {
    if (slot >= 0 && slot < kSlotCount)
        recordsetSlots_[slot].reset();
}

Recordset* ArchiveDatabase::Slot(int slot) {
    return slot >= 0 && slot < kSlotCount ? recordsetSlots_[slot].get() : nullptr;
}

bool ArchiveDatabase::SlotAtEnd(int slot) {
    Recordset* rs = Slot(slot);
    return !rs || rs->AtEnd();
}

int32_t ArchiveDatabase::CountSlotRecords(int slot) {
    Recordset* rs = Slot(slot);
    if (!rs || rs->RecordCount() <= 0)
        return 0;
    rs->MoveLast();
    const int32_t count = rs->RecordCount();
    rs->MoveFirst();
    return count;
}

std::optional<QVariant> ArchiveDatabase::Field(const QString& column, int slot) {
    Recordset* rs = Slot(slot);
    return rs ? rs->Value(column) : std::nullopt;
}

std::optional<QVariant> ArchiveDatabase::FieldAt(int position, int slot) {
    Recordset* rs = Slot(slot);
    return rs ? rs->Value(position) : std::nullopt;
}

std::optional<QString> ArchiveDatabase::FieldText(const QString& column, int slot) {
    return ToText(Field(column, slot));
}

std::optional<QString> ArchiveDatabase::FieldTextAt(int position, int slot) {
    return ToText(FieldAt(position, slot));
}

int32_t ArchiveDatabase::FieldLong(const QString& column, int slot) {
    return ToLong(Field(column, slot));
}

int32_t ArchiveDatabase::FieldLongAt(int position, int slot) {
    return ToLong(FieldAt(position, slot));
}

bool ArchiveDatabase::FieldIsNull(const QString& column, int slot) {
    const std::optional<QVariant> value = Field(column, slot);
    return value && value->isNull();
}

bool ArchiveDatabase::SetField(const QString& column, const QVariant& value, int slot) {
    Recordset* rs = Slot(slot);
    return rs && rs->SetField(column, value);
}

bool ArchiveDatabase::BeginTrans() {
    return Execute(QStringLiteral("BEGIN"));
}

bool ArchiveDatabase::CommitTrans() {
    CancelPendingRows();
    return Execute(QStringLiteral("COMMIT"));
}

bool ArchiveDatabase::Rollback() {
    CancelPendingRows();
    return Execute(QStringLiteral("ROLLBACK"));
}

bool ArchiveDatabase::InTransaction() const {
    return currentDatabase_ && sqlite3_get_autocommit(currentDatabase_.get()) == 0;
}

} // namespace vimo
