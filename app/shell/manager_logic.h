#pragma once
// The archive manager's logic, assembled once: the program state, the command helpers over
// the program's Ui, the database, and every command object, built in the order they need
// each other. The command-line program drives these parts over its console Ui; the window
// program adds the image window and printing (ArchiveManager), which draw through QtGui.

#include "app/shell/context_help.h"
#include "archive/add_commands.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "archive/database_commands.h"
#include "archive/list_export.h"
#include "archive/member_commands.h"
#include "archive/member_view.h"
#include "browser/disk_file_commands.h"
#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_info.h"
#include "image/image_saving.h"
#include "image/preview.h"

#include <QString>

namespace vimo {

// The start-up values that come from the logic itself: a generator seeded from the clock, no
// current archive, the folder pane's folder (as the current and the start folder, ending with
// "/") and its drive as the last drive.
void TakeStartValues(AppState& state, const QString& folder, const QString& drive);

class ManagerLogic {
    // First, so that it is bound before the parts below are built.
    Ui& ui_;

public:
    // ui and previewView outlive the manager. The disk panes show startFolder (the current
    // directory when empty) among the volumes, its contents read as listing says.
    ManagerLogic(Ui& ui, PreviewView& previewView, VolumeSource volumes = SystemVolumes,
                 const QString& startFolder = QString(), PaneListing listing = PaneListing::AtOnce);
    ManagerLogic(const ManagerLogic&) = delete;
    ManagerLogic& operator=(const ManagerLogic&) = delete;

    // TakeStartValues from the disk panes (the window's start-up takes them from its panes).
    void TakeStartValues();

    Ui& ui() { return ui_; }

    // Run on an idle timer: between commands, makes a lost server connection anew, a step at a
    // time, and shows what other programs changed in the database (Catalogue::FollowChanges).
    void FollowOtherPrograms();

    AppState state;
    CommandHelpers helpers{state, ui_};
    ContextHelp help{state, ui_};
    ArchiveDatabase db;
    DiskPanes panes;
    Catalogue catalogue{state, helpers, db};
    DatabaseFileCommands databaseCommands{state, helpers, db, catalogue};
    MemberCommands members{state, helpers, db, catalogue, [this] { panes.RefreshFilePane(); }};
    ArchiveListCommands listCommands{state, helpers, db, catalogue, members};
    ImageEngine images{helpers};
    ImageCommands imageCommands{state, helpers, images};
    SaveCommands saving{state, helpers, images, imageCommands, [this] { panes.RefreshFilePane(); }};
    Preview preview;
    AddCommands adder{state, helpers, db, catalogue, images, preview, panes};
    DiskFileCommands fileCommands{state, helpers, panes, [this] { preview.ClearPreviewBox(); }};
    ImageInfoBox info{state, helpers, images};
    MemberViewer memberViewer{state, helpers, db, catalogue, members, images, preview, info};
};

} // namespace vimo
