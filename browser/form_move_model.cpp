#include "browser/form_move_model.h"

#include "browser/disk_file_commands.h"
#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace vimo {

QString MoveFailureText(const QString& source, const QString& folder) {
    return QStringLiteral("Couldn't move '") + source + QStringLiteral("' to ") + folder;
}

FormMoveModel::FormMoveModel(AppState& state, CommandHelpers& helpers, DiskPanes& panes)
    : state_(state), helpers_(helpers), panes_(panes) {}

void FormMoveModel::Prepare() {
    if (!folders_) {
        // The same volumes as the main drive pane lists.
        drives_.emplace(panes_.drivePane());
        const QString start =
            state_.startFolder.isEmpty() ? QDir::currentPath() : state_.startFolder;
        folders_.emplace(CleanFolderPath(start));
        const QString drive = drives_->DriveOf(folders_->path());
        drives_->SetCurrent(drive);
        if (!drive.isEmpty())
            driveFolders_[drive] = folders_->path();
    }
    drives_->Reload();
}

void FormMoveModel::PickDrive(const QString& root) {
    // As the main drive pane: the drive shown and followed again does nothing.
    if (root == drives_->current() && root == state_.lastDrive)
        return;
    drives_->SetCurrent(root);
    if (FollowDrive(
            state_, helpers_, root, driveFolders_,
            [this](const QString& path) { return SetFolderPanePath(path); },
            [this](const QString& drive) { PickDrive(drive); }))
        state_.lastDrive = drives_->current();
}

bool FormMoveModel::SetFolderPanePath(const QString& path) {
    if (!folders_->SetPath(path)) {
        state_.lastResult = 1;
        return false;
    }
    // The drive pane names the volume that holds the folder.
    const QString drive = drives_->DriveOf(folders_->path());
    if (!drive.isEmpty()) {
        driveFolders_[drive] = folders_->path();
        drives_->SetCurrent(drive);
    }
    return true;
}

void FormMoveModel::OpenFolderEntry(int index) {
    const auto& entries = folders_->entries();
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return;
    // A folder that went away or cannot be read: the pane shows its folder as it is now.
    if (!SetFolderPanePath(entries[static_cast<size_t>(index)].path))
        folders_->Reload();
}

void FormMoveModel::Ok() {
    state_.lastResult = 0;
    helpers_.BusyOn();
    const QString folder = folders_->path();
    // The entries are taken once: the "Refresh" button still works during pending events.
    const std::vector<FileEntry> entries = panes_.filePane().entries();
    for (const FileEntry& entry : entries) {
        helpers_.PendingEvents();
        if (!entry.selected)
            continue;
        const QString source = state_.currentFolder + entry.name;
        const QString destination = Destination(folder, entry.name);
        state_.lastResult = 0;
        // Into the folder it is in already (or onto a link to it): nothing to move, and
        // deleting the source would lose the file.
        if (files::SameFile(source, destination))
            continue;
        if (!files::MoveFile(source, destination)) {
            state_.lastResult = 1;
            helpers_.ShowError(MoveFailureText(source, folder));
            continue;
        }
    }
    helpers_.BusyOff();
    state_.lastResult = kOk;
    Hide();
    helpers_.PendingEvents();
    panes_.RefreshFilePane();
}

QString FormMoveModel::Destination(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

void FormMoveModel::Cancel() {
    state_.lastResult = kCancel;
    Hide();
    helpers_.PendingEvents();
}

} // namespace vimo
