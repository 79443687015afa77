#include "app/shell/archive_manager.h"

namespace vimo {

ArchiveManager::ArchiveManager(Ui& ui, PreviewView& previewView, VolumeSource volumes,
                               const QString& startFolder)
    : ManagerLogic(ui, previewView, std::move(volumes), startFolder) {
    panes.hooks.openSelected = [this](OpenTrigger trigger) {
        imageWindow.OpenFromFilePane(trigger);
    };
    memberViewer.openImageWindow = [this](const QString& path, const QString& name) {
        imageWindow.OpenImageWindow(path, name);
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

} // namespace vimo
