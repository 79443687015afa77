#pragma once
// The window program's assembly: the archive manager's logic with the image window and
// printing, which draw through QtGui. The window binds its forms to these parts.

#include "app/shell/manager_logic.h"
#include "image/image_window.h"
#include "image/print_commands.h"

namespace vimo {

class ArchiveManager : public ManagerLogic {
public:
    // ui and previewView outlive the manager. The disk panes show startFolder (the current
    // directory when empty) among the volumes.
    ArchiveManager(Ui& ui, PreviewView& previewView, VolumeSource volumes = SystemVolumes,
                   const QString& startFolder = QString());

    PrintCommands printing{state, helpers, images};
    ImageWindow imageWindow{state, helpers, images, imageCommands, saving, preview, panes};
};

} // namespace vimo
