#pragma once
// The disk browser of the main window: the drive, folder and file panes kept in step, the
// current disk folder (AppState::currentFolder) and the last drive that opened
// (AppState::lastDrive), and the routing of the file pane's mouse and keys to the commands
// that act on its files. The forms bind the panes' widgets to this model and hand it their
// events; tests drive it directly.

#include "browser/drive_pane.h"
#include "browser/file_pane.h"
#include "browser/folder_pane.h"

#include <QString>

#include <functional>
#include <map>

namespace vimo {

struct AppState;
class CommandHelpers;

// Help-context numbers set when a pane or the Refresh button gets the focus.
enum class DiskControl { DrivePane = 0, FolderPane = 1, FilePane = 4, RefreshButton = 5 };

// Which panes a change touched; the binding re-fills those widgets.
enum PaneChange : unsigned { DrivePaneChanged = 1, FolderPaneChanged = 2, FilePaneChanged = 4 };

// Keys of the file pane that do something.
enum class FilePaneKey { Delete, Enter, Other };

// How the image window is asked for: a double click runs under the command guard, Enter
// neither sets nor clears it.
enum class OpenTrigger { DoubleClick, EnterKey };

// What a right click on the file pane does.
struct FileMenuState {
    bool opens = false;      // only with a current entry
    bool addEnabled = false; // "Add to Archive": only with an archive chosen
};

class DiskPanes {
public:
    // Shows startFolder (normally the process's current directory) and the drive that
    // holds it; its subfolders and files are read as listing says. Start-up copies
    // folderPath() and currentDrive() into the program state.
    DiskPanes(AppState& state, CommandHelpers& helpers, VolumeSource volumes = SystemVolumes,
              const QString& startFolder = QString(), PaneListing listing = PaneListing::AtOnce);

    // The commands that act on the file pane's files; each may be left empty.
    struct Hooks {
        std::function<void()> deleteSelectedFiles;     // Delete key; inCommand is not set
        std::function<void(OpenTrigger)> openSelected; // double click and Enter
        std::function<void()> autoPreview; // click; it tests inCommand and the option itself
    };
    Hooks hooks;

    // Called after the model changed panes (PaneChange bits), so the widgets follow.
    void SetChangeListener(std::function<void(unsigned)> listener) {
        listener_ = std::move(listener);
    }

    const DrivePane& drivePane() const { return drives_; }
    const FolderPane& folderPane() const { return folders_; }
    const FilePane& filePane() const { return files_; }
    // The file pane's widget reports selection and focus changes here; nothing is raised.
    FilePane& filePaneForSelection() { return files_; }

    // The folder pane's path (no trailing "/" but for "/") and the drive pane's drive.
    const QString& folderPath() const { return folders_.path(); }
    const QString& currentDrive() const { return drives_.current(); }

    // Drive pane: the user picked a drive (its root). Picking the drive that is shown and
    // followed does nothing.
    void PickDrive(const QString& root);
    // Re-reads the mounted volumes (a stick plugged in since).
    void ReloadDrives();

    // Folder pane: the path is set (by the user or a program); the pane shows it and the
    // folder change follows. False, with lastResult set to 1, when the folder cannot be
    // listed; then nothing changes.
    bool SetFolderPanePath(const QString& path);
    // Folder pane: double click or Enter on an entry opens it.
    void OpenFolderEntry(int index);
    // Folder pane: a click re-reads the file pane.
    void FolderPaneClicked() { RefreshFilePane(); }
    // "Refresh": lets pending events run, then re-reads the file pane.
    void RefreshClicked();
    // Re-reads the file pane (after commands that add, rename or delete files).
    void RefreshFilePane();
    // The file pane's pattern (";"-separated wildcards).
    void SetFilePattern(const QString& pattern);

    // File pane events.
    void FilePaneClicked();
    void FilePaneDoubleClicked();
    void FilePaneKeyPressed(FilePaneKey key);
    FileMenuState FileMenu() const;

    // A pane or the Refresh button got the focus: sets helpContext.
    void Focused(DiskControl control);

    // selectedFile: full path of the disk file the last FirstSelectedFile found, or empty.
    // FirstSelectedFile sets it to currentFolder + the first selected name in list order.
    const QString& FirstSelectedFile();
    const QString& selectedFile() const { return selectedFile_; }
    void SetSelectedFile(const QString& path) { selectedFile_ = path; }

private:
    // The folder change: follows the folder pane into currentFolder and the file pane,
    // unless a command runs.
    void FolderChanged();
    // Drive and folder changes are not followed while a command runs, nor while the
    // Delete key's delete runs: it builds each path from currentFolder as it goes.
    bool ChangesHeld() const;
    void Notify(unsigned change);

    AppState& state_;
    CommandHelpers& helpers_;
    DrivePane drives_;
    FolderPane folders_;
    FilePane files_;
    // The folder last shown on each drive, so that going back to a drive finds it again.
    std::map<QString, QString> driveFolders_;
    QString selectedFile_;
    bool deleting_ = false;
    std::function<void(unsigned)> listener_;
};

} // namespace vimo
