#pragma once
// formMove as a model: the dialog of "Move", with a drive pane and a folder pane of its own
// that keep the drive and folder last chosen in them for the whole run (the dialog is hidden,
// never destroyed). The first time they show the program's working folder (startFolder). OK
// moves the selected files of the main file pane into the folder the dialog's folder pane
// shows.

#include "browser/drive_pane.h"
#include "browser/folder_pane.h"
#include "core/dialog_model.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace vimo {

struct AppState;
class CommandHelpers;
class DiskPanes;

inline const QString kMoveCaption = QStringLiteral("Move Selected Files To");

// "Couldn't move 'SOURCE' to FOLDER": the folder as the folder pane gives it, without a
// closing quote.
QString MoveFailureText(const QString& source, const QString& folder);

class FormMoveModel : public DialogModel {
public:
    // Outcomes in lastResult.
    static constexpr int16_t kOk = 0;
    static constexpr int16_t kCancel = 1;

    // Every part outlives the model. The dialog's drive pane lists the same volumes as the
    // main window's.
    FormMoveModel(AppState& state, CommandHelpers& helpers, DiskPanes& panes);

    QString formName() const override { return QStringLiteral("formMove"); }
    QString caption() const { return kMoveCaption; }

    // Before each showing: the first time the panes are made on startFolder (the current
    // directory when it is empty); every time the drive list is read again.
    void Prepare();

    // The dialog's panes; valid after Prepare.
    const DrivePane& drivePane() const { return *drives_; }
    const FolderPane& folderPane() const { return *folders_; }
    // The drive shown and the folder path (no trailing "/" but for "/").
    const QString& currentDrive() const { return drives_->current(); }
    const QString& folderPath() const { return folders_->path(); }

    // The drive pane's drive change, without the in-command test: the folder pane shows the
    // folder last shown on that drive, or its root. A drive that cannot be listed shows
    // "Cannot access this drive." and the pane returns to lastDrive, which it shares with
    // the main window's drive pane; an accepted drive becomes lastDrive.
    void PickDrive(const QString& root);
    // The folder pane shows another folder; false (with lastResult 1) when it cannot be
    // listed, and nothing changes.
    bool SetFolderPanePath(const QString& path);
    // Double click or Enter on a folder pane entry.
    void OpenFolderEntry(int index);

    // Moves each selected file of the file pane, in list order, into the folder shown:
    // a copy made whole (replacing a file of that name without a question), then the source
    // is deleted. A file that cannot be copied shows its message and stays; the move goes on.
    // A destination that is the source itself is left alone. Hides the dialog, lets pending
    // events run and refreshes the file pane.
    void Ok();
    // Hides the dialog and lets pending events run.
    void Cancel();
    void CloseBox() override { Cancel(); }

    // Where a file of that name goes in folder: folder + name when the folder ends with "/"
    // or "\" (a drive's root), else folder + "/" + name.
    static QString Destination(const QString& folder, const QString& name);

private:
    AppState& state_;
    CommandHelpers& helpers_;
    DiskPanes& panes_;
    std::optional<DrivePane> drives_;
    std::optional<FolderPane> folders_;
    // The folder last shown on each drive, so that going back to a drive finds it again.
    std::map<QString, QString> driveFolders_;
};

} // namespace vimo
