#include "archive/catalogue.h"

#include "archive/password_hash.h"

#include <QStringList>
#include <optional>

namespace vimo {

namespace {

const QString kArchiveNumberByName = QStringLiteral("SELECT Number FROM Archives WHERE Name=?");

// Moves slot 0 to its next row; false when the slot holds nothing any more (a handler that
// ran during pending events replaced it).
bool NextRow(ArchiveDatabase& db) {
    Recordset* rs = db.Slot(0);
    if (!rs)
        return false;
    rs->MoveNext();
    return true;
}

// The column's text when it holds one; nullopt for Null (and when it cannot be read).
std::optional<QString> NonNullText(ArchiveDatabase& db, const QString& column) {
    const std::optional<QVariant> value = db.Field(column, 0);
    if (!value || value->isNull())
        return std::nullopt;
    return db.FieldText(column, 0).value_or(QString());
}

} // namespace

QString FormatFileSize(qint64 size, const QLocale& locale) {
    // Digits are ASCII whatever the locale; only the group separator is the locale's.
    const quint64 magnitude =
        size < 0 ? 0 - static_cast<quint64>(size) : static_cast<quint64>(size);
    const QString digits = QString::number(magnitude);
    const QString separator = locale.groupSeparator();
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 * separator.size() + 1);
    if (size < 0)
        grouped += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

QString MemberLine(const QString& name, qint64 size, const QString& description,
                   const QLocale& locale) {
    return name + QStringLiteral(" (") + FormatFileSize(size, locale) + QStringLiteral(" bytes):") +
           description;
}

QString ContentsLabel(const QString& archiveName, int32_t memberCount) {
    return QStringLiteral("Contents of ") + archiveName + QStringLiteral(": ") +
           QString::number(memberCount) +
           (memberCount == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

Catalogue::Catalogue(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db)
    : state_(state), db_(db), helpers_(helpers), formGet_(state), formPassword_(state, helpers_) {}

void Catalogue::FillArchiveList() {
    db_.OpenSlot(QStringLiteral("SELECT Name FROM Archives ORDER BY Name"), 0);
    Transaction scan(db_, ArchiveDatabase::Intent::Read);
    QStringList names;
    while (!db_.SlotAtEnd(0)) {
        names << db_.FieldText(QStringLiteral("Name"), 0).value_or(QString());
        if (!NextRow(db_))
            break;
    }
    scan.Commit();
    archives_.assign(names);
}

void Catalogue::CreateNewArchiveCommand() {
    // The menu can open during the pending events of a running command, which holds slot 0
    // and the current archive.
    if (state_.inCommand == 1)
        return;
    const std::optional<QString> name = helpers_.ui().inputBox(
        QStringLiteral("Enter the archive name to create:"), kProgramName, QString());
    if (!name || name->isEmpty())
        return;
    CommandGuard guard(state_);
    if (guard.active())
        CreateArchive(*name);
}

void Catalogue::CreateArchive(const QString& name) {
    // Names are compared exactly: "cats" may stand beside "Cats".
    bool exists = false;
    db_.OpenSlot(QStringLiteral("SELECT Name FROM Archives"), 0);
    {
        Transaction scan(db_, ArchiveDatabase::Intent::Read);
        while (!db_.SlotAtEnd(0)) {
            helpers_.PendingEvents();
            if (db_.FieldText(QStringLiteral("Name"), 0) == name) {
                exists = true;
                break;
            }
            if (!NextRow(db_))
                break;
        }
        scan.Commit();
    }
    if (exists) {
        helpers_.ShowError(QStringLiteral("This archive already exists!"));
        return;
    }

    // Cancel in formPassword creates the archive without a password.
    bool withPassword = false;
    if (helpers_.AskYesNo(QStringLiteral("Do you want to have a password on this archive?")) ==
        AnswerYes) {
        state_.lastResult = 0;
        helpers_.ui().showModal(formPassword_);
        withPassword = state_.lastResult != 1;
    }

    helpers_.BusyOn();
    const QString refused =
        QStringLiteral("The archive '") + name + QStringLiteral("' could not be created.");
    // A protected archive gets a data key, stored only sealed by its password.
    std::optional<QString> record;
    std::shared_ptr<const keys::DataKey> key;
    QByteArray keyId;
    if (withPassword) {
        key = keys::DataKey::Random();
        keyId = keys::NewRecordId();
        if (key)
            record = keys::MakeKeyRecord(formPassword_.textPassword(), *key, keyId);
        if (!record) {
            helpers_.ShowError(refused);
            return;
        }
    }

    // The number is taken and the row stored in one transaction that holds the archives
    // locked, so two programs creating at once never take the same number.
    Transaction creating(db_);
    int32_t number = 1;
    bool stored = creating.active() && db_.LockArchives();
    db_.OpenSlot(QStringLiteral("Archives"), 0);
    if (stored && db_.CountSlotRecords(0) != 0) {
        db_.OpenSlot(QStringLiteral("SELECT Max(Number) FROM Archives"), 0);
        number = static_cast<int32_t>(static_cast<int64_t>(db_.FieldLongAt(0, 0)) + 1);
    }

    db_.OpenSlot(QStringLiteral("Archives"), 0);
    Recordset* rs = db_.Slot(0);
    stored = stored && rs && rs->AddNew() && rs->SetField(QStringLiteral("Number"), number) &&
             rs->SetField(QStringLiteral("Name"), name) &&
             (!record || rs->SetField(QStringLiteral("Password"), *record)) && rs->Update();
    if (!stored && rs)
        rs->CancelUpdate();
    db_.CloseSlot(0);
    if (!stored || !creating.Commit()) {
        helpers_.ShowError(refused);
        return;
    }
    // Only a stored archive may become current: member commands act on this number.
    state_.currentArchiveNumber = number;
    db_.SetArchiveKey(key ? std::optional<ArchiveKey>(ArchiveKey{number, key, keyId})
                          : std::nullopt);

    helpers_.ShowInformation(QStringLiteral("Archive '") + name +
                             QStringLiteral("' has been created!"));
    archives_.add(name);
    members_.clear();
    state_.currentArchiveName = name;
    helpers_.BusyOff();
    label_.setText(ContentsLabel(name, 0));
}

void Catalogue::OpenArchive() {
    if (state_.inCommand == 1)
        return;
    const int entry = archives_.current();
    if (entry < 0)
        return;
    CommandGuard guard(state_);
    const QString name = archives_.text(entry);

    db_.OpenSlot(kArchiveNumberByName, 0, {name});
    // A name that another program deleted meanwhile opens nothing (and no other archive).
    if (db_.SlotAtEnd(0))
        return;
    const int32_t number = db_.FieldLongAt(0, 0);

    db_.OpenSlot(QStringLiteral("SELECT Password FROM Archives WHERE Number=?"), 0, {number});
    std::optional<ArchiveKey> key;
    if (const std::optional<QString> stored = NonNullText(db_, QStringLiteral("Password"))) {
        key = AskArchiveKey(number, *stored);
        if (!key)
            return;
    }

    // The key of the archive that was current is wiped as this one takes its place.
    db_.SetArchiveKey(std::move(key));
    state_.currentArchiveName = name;
    state_.currentArchiveNumber = number;
    ListMembers();
}

bool Catalogue::AskTypedPassword(const std::function<bool(const QString& typed)>& matches) {
    formGet_.Clear();
    helpers_.ui().showModal(formGet_);
    if (state_.lastResult == 1) {
        formGet_.Clear();
        return false;
    }
    const bool matched = matches(formGet_.textPassword());
    formGet_.Clear(); // the typed password is not kept
    if (!matched)
        helpers_.ShowError(QStringLiteral("Incorrect password!"));
    return matched;
}

bool Catalogue::AskArchivePassword(const QString& stored) {
    return AskTypedPassword([&](const QString& typed) {
        return keys::IsKeyRecord(stored) ? keys::OpenKeyRecord(stored, typed).has_value()
                                         : PasswordMatches(stored, typed);
    });
}

std::optional<ArchiveKey> Catalogue::AskArchiveKey(int32_t number, const QString& stored) {
    std::optional<ArchiveKey> key;
    const bool matched = AskTypedPassword([&](const QString& typed) {
        if (keys::IsKeyRecord(stored)) {
            std::optional<keys::OpenedKey> opened = keys::OpenKeyRecord(stored, typed);
            if (opened)
                key = ArchiveKey{number, std::move(opened->key), opened->id};
            return opened.has_value();
        }
        if (!PasswordMatches(stored, typed))
            return false;
        // The archive gets its key record now, under the password just proved; the stored
        // value is replaced only if no other program changed it meanwhile.
        std::shared_ptr<const keys::DataKey> dataKey = keys::DataKey::Random();
        const QByteArray id = keys::NewRecordId();
        const std::optional<QString> record =
            dataKey ? keys::MakeKeyRecord(typed, *dataKey, id) : std::nullopt;
        int64_t changed = 0;
        if (record &&
            db_.Execute(QStringLiteral("UPDATE Archives SET Password=? WHERE Number=? AND "
                                       "Password=?"),
                        {*record, number, stored}, &changed) &&
            changed == 1)
            key = ArchiveKey{number, std::move(dataKey), id};
        return true;
    });
    if (matched && !key)
        helpers_.ShowError(QStringLiteral("The archive's key could not be made."));
    return key;
}

void Catalogue::ListMembers() {
    helpers_.BusyOn();
    members_.clear();
    db_.OpenSlot(kMemberListQuery, 0, {state_.currentArchiveNumber});
    state_.memberCount = db_.CountSlotRecords(0);
    if (state_.memberCount > 0) {
        // Events run often enough for the window to answer, not once per line: on an
        // archive of thousands of members that alone took longer than the listing.
        EventPacer events(helpers_);
        while (!db_.SlotAtEnd(0)) {
            const QString name = db_.FieldText(QStringLiteral("Name"), 0).value_or(QString());
            const QString description = ShownDescription(
                db_.KeyOf(state_.currentArchiveNumber), name,
                NonNullText(db_, QStringLiteral("Description")).value_or(QString()));
            const int32_t size = db_.FieldLong(QStringLiteral("FileSize"), 0);
            members_.add(MemberLine(name, size, description));
            events.Tick();
            if (!NextRow(db_))
                break;
        }
    }
    label_.setText(ContentsLabel(state_.currentArchiveName, state_.memberCount));
    helpers_.BusyOff();
}

void Catalogue::FollowChanges() {
    QStringList names;
    if (!db_.ForEachRow(QStringLiteral("SELECT Name FROM Archives ORDER BY Name"), {},
                        [&names](const ResultRow& row) { names << row.Text(0); }))
        return;
    archives_.update(names);
    if (state_.currentArchiveName.isEmpty())
        return;
    if (!names.contains(state_.currentArchiveName)) {
        ForgetCurrentArchive();
        return;
    }
    // The lines as ListMembers makes them (kMemberListQuery: rowid, ArchiveNumber, Name,
    // FileSize, Description).
    const ArchiveKey* key = db_.KeyOf(state_.currentArchiveNumber);
    QStringList lines;
    if (!db_.ForEachRow(kMemberListQuery, {state_.currentArchiveNumber}, [&](const ResultRow& row) {
            const QString name = row.Text(2);
            const QVariant description = row.Value(4);
            lines << MemberLine(
                name, row.Int64(3),
                ShownDescription(key, name,
                                 description.isNull() ? QString() : description.toString()));
        }))
        return;
    members_.update(lines);
    state_.memberCount = static_cast<int32_t>(lines.size());
    label_.setText(ContentsLabel(state_.currentArchiveName, state_.memberCount));
}

void Catalogue::DeleteSelectedArchives() {
    QStringList names;
    for (int i = 0; i < archives_.count(); ++i) {
        helpers_.PendingEvents();
        if (archives_.isSelected(i))
            names << archives_.text(i);
    }
    if (names.isEmpty())
        return;
    if (helpers_.AskYesNo(
            QStringLiteral("Are you sure that you want to delete the following archives: ") +
            names.join(QStringLiteral(", ")) + QStringLiteral(" ?")) != AnswerYes)
        return;

    helpers_.BusyOn();
    QStringList deleted;
    for (const QString& name : names) {
        helpers_.PendingEvents();
        db_.OpenSlot(QStringLiteral("SELECT Password FROM Archives WHERE Name=?"), 0, {name});
        if (db_.SlotAtEnd(0))
            continue; // deleted meanwhile by another program
        if (const std::optional<QString> stored = NonNullText(db_, QStringLiteral("Password"))) {
            if (!AskArchivePassword(*stored))
                continue;
        }
        if (!DeleteArchiveRows(name)) {
            helpers_.ShowError(QStringLiteral("The archive '") + name +
                               QStringLiteral("' could not be deleted."));
            continue;
        }
        if (name == state_.currentArchiveName)
            ForgetCurrentArchive();
        deleted << name;
    }
    helpers_.BusyOff();
    helpers_.ShowInformation(QStringLiteral("The following archives were deleted: ") +
                             deleted.join(QStringLiteral(", ")));
    helpers_.PendingEvents();
    FillArchiveList();
}

bool Catalogue::DeleteArchiveRows(const QString& name) {
    // The archive's row and its members go together or not at all.
    Transaction transaction(db_);
    if (!transaction.active())
        return false;
    db_.OpenSlot(QStringLiteral("SELECT rowid, Number FROM Archives WHERE Name=?"), 0, {name});
    Recordset* rs = db_.Slot(0);
    if (!rs || rs->AtEnd())
        return false;
    const int32_t number = db_.FieldLongAt(0, 0);
    const bool removed = rs->Edit() && rs->Delete();
    db_.CloseSlot(0);
    if (!removed || !db_.DeleteMembers(number, std::nullopt) || !transaction.Commit())
        return false;
    db_.PendingEvents(); // as after every action statement
    return true;
}

void Catalogue::DeleteArchiveMenuCommand() {
    CommandGuard guard(state_);
    if (guard.active())
        DeleteSelectedArchives();
}

void Catalogue::DeleteKeyInArchiveList() {
    if (state_.inCommand == 1)
        return;
    DeleteSelectedArchives();
}

void Catalogue::ForgetCurrentArchive() {
    db_.SetArchiveKey(std::nullopt);
    members_.clear();
    state_.currentArchiveName.clear();
    label_.setText(kNoArchiveChosen);
}

} // namespace vimo
