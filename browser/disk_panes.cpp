#include "browser/disk_panes.h"

#include "browser/file_helpers.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QDir>

namespace vimo {

namespace {

QString StartFolderOr(const QString& folder) {
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

} // namespace

DiskPanes::DiskPanes(AppState& state, CommandHelpers& helpers, VolumeSource volumes,
                     const QString& startFolder, PaneListing listing)
    : state_(state), helpers_(helpers), drives_(std::move(volumes)),
      folders_(StartFolderOr(startFolder), listing),
      files_(folders_.path(), kGraphicFilePattern, listing) {
    const QString drive = drives_.DriveOf(folders_.path());
    drives_.SetCurrent(drive);
    if (!drive.isEmpty())
        driveFolders_[drive] = folders_.path();
}

bool DiskPanes::ChangesHeld() const {
    return state_.inCommand == 1 || deleting_;
}

void DiskPanes::Notify(unsigned change) {
    if (listener_)
        listener_(change);
}

void DiskPanes::PickDrive(const QString& root) {
    // Picking the drive shown again does nothing, unless the pane was left showing a drive
    // that was not followed (picked during a command, or refused with no drive to go back
    // to): then the pick is tried again.
    if (root == drives_.current() && root == state_.lastDrive)
        return;
    drives_.SetCurrent(root);
    Notify(DrivePaneChanged);
    if (ChangesHeld())
        return;

    if (FollowDrive(
            state_, helpers_, root, driveFolders_,
            [this](const QString& path) { return SetFolderPanePath(path); },
            [this](const QString& drive) { PickDrive(drive); }))
        state_.lastDrive = drives_.current();
}

void DiskPanes::ReloadDrives() {
    drives_.Reload();
    Notify(DrivePaneChanged);
}

bool DiskPanes::SetFolderPanePath(const QString& path) {
    if (!folders_.SetPath(path)) {
        state_.lastResult = 1;
        return false;
    }
    Notify(FolderPaneChanged);
    FolderChanged();
    return true;
}

void DiskPanes::OpenFolderEntry(int index) {
    const auto& entries = folders_.entries();
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return;
    if (!SetFolderPanePath(entries[static_cast<size_t>(index)].path)) {
        // The folder went away or cannot be read: show the pane as it is now.
        folders_.Reload();
        Notify(FolderPaneChanged);
    }
}

void DiskPanes::FolderChanged() {
    if (ChangesHeld())
        return;
    const QString& path = folders_.path();
    const QString folder = WithTrailingSlash(path);
    // The same folder again keeps the file pane's selection; another one starts afresh.
    const bool same = folder == state_.currentFolder && files_.folder() == path;
    state_.currentFolder = folder;
    if (same)
        files_.Refresh();
    else
        files_.SetFolder(path);
    unsigned change = FilePaneChanged;

    // The folder tree reaches every volume from "/": the drive pane names the volume that
    // holds the folder, and remembers the folder for a later return to that drive.
    const QString drive = drives_.DriveOf(path);
    if (!drive.isEmpty()) {
        driveFolders_[drive] = path;
        if (drive != drives_.current()) {
            drives_.SetCurrent(drive);
            state_.lastDrive = drive;
            change |= DrivePaneChanged;
        }
    }
    Notify(change);
}

void DiskPanes::RefreshClicked() {
    helpers_.PendingEvents();
    RefreshFilePane();
}

void DiskPanes::RefreshFilePane() {
    files_.Refresh();
    Notify(FilePaneChanged);
}

void DiskPanes::SetFilePattern(const QString& pattern) {
    files_.SetPattern(pattern);
    Notify(FilePaneChanged);
}

void DiskPanes::FilePaneClicked() {
    if (hooks.autoPreview)
        hooks.autoPreview();
}

void DiskPanes::FilePaneDoubleClicked() {
    if (state_.inCommand == 1 || !hooks.openSelected)
        return;
    hooks.openSelected(OpenTrigger::DoubleClick);
}

void DiskPanes::FilePaneKeyPressed(FilePaneKey key) {
    if (state_.inCommand == 1)
        return;
    switch (key) {
    case FilePaneKey::Delete:
        // A second Delete while the first one lets events run would delete the same
        // selection again.
        if (deleting_ || !hooks.deleteSelectedFiles)
            return;
        deleting_ = true;
        hooks.deleteSelectedFiles();
        deleting_ = false;
        return;
    case FilePaneKey::Enter:
        if (hooks.openSelected)
            hooks.openSelected(OpenTrigger::EnterKey);
        return;
    case FilePaneKey::Other:
        return;
    }
}

FileMenuState DiskPanes::FileMenu() const {
    return {files_.current() >= 0, !state_.currentArchiveName.isEmpty()};
}

void DiskPanes::Focused(DiskControl control) {
    state_.helpContext = static_cast<int16_t>(control);
}

const QString& DiskPanes::FirstSelectedFile() {
    selectedFile_ = FirstSelectedPath(files_, state_.currentFolder);
    return selectedFile_;
}

} // namespace vimo
