#include "archive/add_commands.h"

#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/lib/imglib.h"
#include "image/preview.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <limits>

namespace vimo {

namespace {

// The names the current archive holds, by their keys.
QSet<QString> MemberNameKeys(ArchiveDatabase& db, int32_t archiveNumber) {
    QSet<QString> keys;
    db.OpenSlot(QStringLiteral("SELECT Name FROM Graphics WHERE ArchiveNumber=?"), 0,
                {archiveNumber});
    if (db.CountSlotRecords(0) > 0) {
        while (!db.SlotAtEnd(0)) {
            if (const std::optional<QString> name = db.FieldText(QStringLiteral("Name"), 0))
                keys.insert(MemberNameKey(*name));
            Recordset* rs = db.Slot(0);
            if (!rs)
                break;
            rs->MoveNext();
        }
    }
    db.CloseSlot(0);
    return keys;
}

// Deletes a file when it goes out of scope (the preview's temporary file).
class RemoveOnExit {
public:
    explicit RemoveOnExit(QString path) : path_(std::move(path)) {}
    ~RemoveOnExit() { QFile::remove(path_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    QString path_;
};

// Empties the working and undo slots on every way out of one file.
class FreeSlotsOnExit {
public:
    explicit FreeSlotsOnExit(ImageEngine& engine) : engine_(engine) {}
    ~FreeSlotsOnExit() {
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
    }
    FreeSlotsOnExit(const FreeSlotsOnExit&) = delete;
    FreeSlotsOnExit& operator=(const FreeSlotsOnExit&) = delete;

private:
    ImageEngine& engine_;
};

} // namespace

QString InvalidGraphicText(const QString& name) {
    return name + QStringLiteral(" is an invalid graphic file!");
}

QString StoreFailureText(const QString& name) {
    return QStringLiteral("The file '%1' could not be stored in the archive.").arg(name);
}

QString PreviewWriteFailureText(const QString& name, const QString& folder) {
    return QStringLiteral("The preview of '%1' could not be written to ").arg(name) + folder;
}

QString MoveDeleteFailureText(const QString& name) {
    return QStringLiteral("The file '%1' was stored in the archive but could not be deleted.")
        .arg(name);
}

void AddCommands::Run(bool move) {
    if (state_.currentArchiveName.isEmpty()) {
        helpers_.ShowError(kNoArchiveYet);
        return;
    }
    // The file pane's menu can open during the pending events of a running command; a
    // second run would reuse the image slots and slot 0 under the first.
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    AddFilesToArchive(move);
}

void AddCommands::AddFilesToArchive(bool move) {
    stored_.clear();
    helpers_.BusyOn();
    // The pane does not follow folder changes while a command runs, so the names taken now
    // stay the ones shown.
    const QStringList names = panes_.filePane().SelectedNames();
    for (int i = 0; i < names.size(); ++i)
        helpers_.PendingEvents();
    const int n = static_cast<int>(names.size());
    if (n == 0) {
        helpers_.BusyOff();
        return;
    }

    QSet<QString> held = MemberNameKeys(db_, state_.currentArchiveNumber);
    QStringList duplicates;
    int k = 0;
    for (const QString& name : names) {
        helpers_.PendingEvents();
        ++k;
        helpers_.ShowProgress(100.0 * k / n);
        helpers_.SetStatus((move ? QStringLiteral("Moving ") : QStringLiteral("Adding ")) + name +
                           QStringLiteral("..."));
        if (held.contains(MemberNameKey(name))) {
            duplicates.append(name);
            continue;
        }
        const Outcome outcome = AddOneFile(name, move);
        if (outcome == Outcome::EndCommand) {
            // The status keeps the file's text; lists and panes stay as they are.
            helpers_.HideProgress();
            helpers_.BusyOff();
            return;
        }
        if (outcome == Outcome::Stored) {
            held.insert(MemberNameKey(name));
            stored_.insert(name);
        } else if (outcome == Outcome::Duplicate)
            duplicates.append(name);
    }

    helpers_.SetStatus(QString());
    helpers_.HideProgress();
    catalogue_.ListMembers();
    state_.previewLoaded = false;
    preview_.ClearPreviewBox();
    helpers_.BusyOff();
    if (!duplicates.isEmpty()) {
        helpers_.ShowInformation(kDuplicatesIntro + duplicates.join(QStringLiteral(", ")));
        helpers_.PendingEvents();
    }
    panes_.RefreshFilePane();
}

AddCommands::Outcome AddCommands::AddOneFile(const QString& name, bool move) {
    const QString folder = state_.currentFolder;
    const QString path = folder + name;
    FreeSlotsOnExit freeSlots(engine_);

    switch (preview_.MakeStoredPreview(path, name)) {
    case Preview::StoredPreview::Made:
        break;
    case Preview::StoredPreview::NotLoaded:
        helpers_.ShowError(InvalidGraphicText(name));
        return Outcome::Skipped;
    case Preview::StoredPreview::NoMemory:
        helpers_.ShowError(kAddNoMemory);
        return Outcome::EndCommand;
    case Preview::StoredPreview::NotFitted:
    case Preview::StoredPreview::NotResized:
        helpers_.ShowError(kAddUnknownError);
        return Outcome::EndCommand;
    }

    BlobTransfer transfer(state_, helpers_, db_);
    const std::optional<QString> previewPath = transfer.MakeTempPath(folder);
    if (!previewPath) {
        // Every later file would need a temporary file in the same folder.
        helpers_.ShowError(TempFileFailureText(folder));
        return Outcome::EndCommand;
    }
    RemoveOnExit removePreview(*previewPath);
    if (preview_.WritePreviewJpeg(*previewPath) != imglib::kOk) {
        helpers_.ShowError(PreviewWriteFailureText(name, folder));
        return Outcome::Skipped;
    }
    const qint64 previewLength = QFileInfo(*previewPath).size();

    if (!StoreRow(name, path, *previewPath, previewLength)) {
        // Another program may have stored the name first: then it is a name the archive
        // holds already, not a failure.
        if (MemberNameKeys(db_, state_.currentArchiveNumber).contains(MemberNameKey(name)))
            return Outcome::Duplicate;
        helpers_.ShowError(StoreFailureText(name));
        return Outcome::Skipped;
    }
    // The row is committed: only now may the disk file go.
    if (move && !QFile::remove(path))
        helpers_.ShowError(MoveDeleteFailureText(name));
    return Outcome::Stored;
}

bool AddCommands::StoreRow(const QString& name, const QString& path, const QString& previewPath,
                           qint64 previewLength) {
    constexpr qint64 kLargest = std::numeric_limits<int32_t>::max();
    const qint64 fileLength = QFileInfo(path).size();
    if (previewLength <= 0 || previewLength > kLargest || fileLength < 0 || fileLength > kLargest)
        return false;

    db_.OpenSlot(QStringLiteral("Graphics"), 0);
    Recordset* rs = db_.Slot(0);
    if (!rs || !rs->AddNew())
        return false;
    // Small columns first, then the preview, then the file: see Recordset::ReserveLong.
    // The transfers let events run, so the slot is looked up again after them.
    BlobTransfer transfer(state_, helpers_, db_);
    // Every member added to a protected archive is sealed, with the key held at the start.
    std::optional<ArchiveKey> key;
    if (const ArchiveKey* held = db_.KeyOf(state_.currentArchiveNumber))
        key = *held;
    const ArchiveKey* seal = key ? &*key : nullptr;
    // The name's key goes in its own column where the table has one: its unique index lets
    // only one of two programs adding the name at once store it. A table without one is
    // looked through again inside the row's transaction, which holds a file's write lock.
    const bool keyed = rs->FieldPosition(QStringLiteral("NameKey")) >= 0;
    bool stored =
        (keyed || !db_.HoldsMemberName(state_.currentArchiveNumber, name)) &&
        db_.SetField(QStringLiteral("ArchiveNumber"), state_.currentArchiveNumber, 0) &&
        db_.SetField(QStringLiteral("Name"), name, 0) &&
        (!keyed || db_.SetField(QStringLiteral("NameKey"), MemberNameKey(name), 0)) &&
        db_.SetField(QStringLiteral("FileSize"), static_cast<int32_t>(fileLength), 0) &&
        db_.SetField(QStringLiteral("PreviewSize"), static_cast<int32_t>(previewLength), 0) &&
        transfer.AppendFileToColumn(previewPath, static_cast<int32_t>(previewLength), true, 0, seal,
                                    name) &&
        transfer.AppendFileToColumn(path, static_cast<int32_t>(fileLength), false, 0, seal, name);
    rs = db_.Slot(0);
    stored = stored && rs && rs->Update();
    if (!stored && rs && rs->EditMode() != Recordset::Mode::None)
        rs->CancelUpdate();
    db_.CloseSlot(0);
    return stored;
}

} // namespace vimo
