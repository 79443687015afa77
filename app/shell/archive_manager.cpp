#include "app/shell/archive_manager.h"

#include "browser/file_helpers.h"

#include <QDateTime>

namespace vimo {

ArchiveManager::ArchiveManager(Ui& ui, PreviewView& previewView, VolumeSource volumes,
                               const QString& startFolder)
    : ui_(ui), panes(state, helpers, std::move(volumes), startFolder),
      preview(helpers, images, previewView, [this] { return panes.FirstSelectedFile(); }) {
    // Statements let pending events run as commands do.
    db.SetPendingEventsHook([this] { ui_.pendingEvents(); });
    // A server that went away is reported once; the command that met it ends.
    db.SetServerFaultHook([this](const QString& text) { helpers.ShowError(text); });
    panes.hooks.autoPreview = [this] { preview.AutoPreview(); };
    panes.hooks.deleteSelectedFiles = [this] { fileCommands.DeleteSelectedFiles(); };
    panes.hooks.openSelected = [this](OpenTrigger trigger) {
        imageWindow.OpenFromFilePane(trigger);
    };
    imageWindow.openPreviewedMember = [this] { memberViewer.OpenCurrentMember(); };
    // The image window's next and previous member: the member list's line that many lines
    // on becomes the current and only selected one, and opens as a double click on it does.
    imageWindow.hasMemberAt = [this](int step) {
        const EntryList& list = catalogue.memberList();
        const int at = list.current() + step;
        return list.current() >= 0 && at >= 0 && at < list.count();
    };
    imageWindow.openMemberAt = [this](int step) {
        EntryList& list = catalogue.memberList();
        const int at = list.current() + step;
        if (list.current() < 0 || at < 0 || at >= list.count())
            return;
        list.clearSelection();
        list.setSelected(at, true);
        list.setCurrent(at);
        memberViewer.OpenCurrentMember();
    };
}

void TakeStartValues(AppState& state, const QString& folder, const QString& drive) {
    state.random.seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    state.currentArchiveName.clear();
    state.currentFolder = WithTrailingSlash(folder);
    state.startFolder = state.currentFolder;
    state.lastDrive = drive;
}

void ArchiveManager::FollowOtherPrograms() {
    if (state.inCommand == 1 || !db.IsOpen())
        return;
    if (db.ServerLost()) {
        db.PollReconnect();
        return;
    }
    if (db.ChangedElsewhere())
        catalogue.FollowChanges();
}

void ArchiveManager::TakeStartValues() {
    vimo::TakeStartValues(state, panes.folderPath(), panes.currentDrive());
}

} // namespace vimo
