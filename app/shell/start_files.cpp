#include "app/shell/start_files.h"

#include "app/shell/archive_manager.h"
#include "image/image_types.h"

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

    // Any other file goes through the same steps by its path: under the command flag, the
    // preview given up as a double click gives it up, then the image window's open, whose
    // load names a file of no known type an invalid graphic file.
    AppState& state = manager.state;
    state.inCommand = 1;
    if (state.previewLoaded) {
        manager.images.FreeWorkImage();
        manager.images.FreeUndoImage();
        manager.preview.ClearPreviewBox();
    }
    state.previewLoaded = false;
    manager.preview.SetShowingMember(false);
    manager.panes.SetSelectedFile(path);
    if (TypeOfName(path) != ImageType::None)
        manager.imageWindow.OpenSelectedDiskImage();
    else
        manager.imageWindow.OpenImageWindow(path, path);
    state.inCommand = 0;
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
