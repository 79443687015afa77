#include "app/shell/start_files.h"

#include "app/shell/archive_manager.h"

#include <QFileInfo>

namespace vimo {

namespace {

// One file (or folder) of the command line.
void OpenStartFile(ArchiveManager& manager, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        manager.helpers.ShowError(QStringLiteral("Can't find the file '%1'.").arg(path));
        return;
    }
    if (info.isDir()) {
        manager.panes.SetFolderPanePath(path);
        return;
    }

    // The panes follow the file's folder; when the pane lists the file (one of the six types,
    // not hidden) it is selected there and opened exactly as a double click on it would be.
    if (manager.panes.SetFolderPanePath(info.absolutePath()) &&
        !manager.panes.filePaneForSelection().SelectNames({info.fileName()}).isEmpty()) {
        manager.panes.RefreshFilePane(); // shows the selection
        manager.imageWindow.OpenFromFilePane(OpenTrigger::DoubleClick);
        return;
    }

    // Any other file goes through the same steps by its path.
    manager.panes.SetSelectedFile(path);
    manager.imageWindow.OpenDiskFile(path);
}

} // namespace

void OpenStartFiles(ArchiveManager& manager, const QStringList& paths) {
    for (const QString& path : paths) {
        if (manager.state.inCommand == 1)
            return;
        OpenStartFile(manager, path);
    }
}

} // namespace vimo
