/*
 * Wires the command objects together and gives the shared state its start values. The constructor
 * connects the parts through callbacks, so the panes can reach the preview and the file commands
 * without knowing either. On each idle call, the logic either advances a lost server connection or
 * passes changes made elsewhere on to the catalogue.
 */
#include "app/shell/manager_logic.h"

#include "browser/file_helpers.h"

#include <QDateTime>

namespace vimo {

ManagerLogic::ManagerLogic(Ui& ui, PreviewView& previewView, VolumeSource volumes,
                           const QString& startFolder, PaneListing listing)
    : ui_(ui), panes(state, helpers, std::move(volumes), startFolder, listing),
      preview(helpers, images, previewView, [this] { return panes.FirstSelectedFile(); }) {
    // Statements let pending events run as commands do.
    db.SetPendingEventsHook([this] { ui_.pendingEvents(); });
    // A server that went away is reported once; the command that met it ends.
    db.SetServerFaultHook([this](const QString& text) { helpers.ShowError(text); });
    // Set in the constructor body, when every member already exists. The captured pointer stays
    // good because the class cannot be copied.
    panes.hooks.autoPreview = [this] { preview.AutoPreview(); };
    panes.hooks.deleteSelectedFiles = [this] { fileCommands.DeleteSelectedFiles(); };
}

void TakeStartValues(AppState& state, const QString& folder, const QString& drive) {
    state.random.seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    state.currentArchiveName.clear();
    state.currentFolder = WithTrailingSlash(folder);
    state.startFolder = state.currentFolder;
    state.lastDrive = drive;
}

void ManagerLogic::FollowOtherPrograms() {
    if (state.inCommand == 1 || !db.IsOpen())
        return;
    // While the server is away, each call makes one reconnect step and returns, so the check for
    // changes waits for a later call.
    if (db.ServerLost()) {
        db.PollReconnect();
        return;
    }
    if (db.ChangedElsewhere())
        catalogue.FollowChanges();
}

void ManagerLogic::TakeStartValues() {
    // The qualifier is needed because the member of the same name hides the free function here.
    vimo::TakeStartValues(state, panes.folderPath(), panes.currentDrive());
}

} // namespace vimo
