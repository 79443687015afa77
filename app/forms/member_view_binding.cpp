/*
 * Connects menu entries and the double click on a member line to the viewer and info commands,
 * with the returned object as context, so destroying it ends the connections.
 */
#include "app/forms/member_view_binding.h"

#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/shell/archive_manager.h"

#include <QAction>
#include <QListWidget>

namespace vimo {

std::unique_ptr<QObject> BindMemberViewing(FormMain& form, ArchiveManager& manager) {
    MemberViewer& viewer = manager.memberViewer;
    auto binding = std::make_unique<QObject>();
    FormMenu* menu = form.formMenu();
    const auto bind = [&](const char* name, auto command) {
        // An entry the menu lacks is skipped.
        if (QAction* action = menu->action(QString::fromLatin1(name)))
            QObject::connect(action, &QAction::triggered, binding.get(), command);
    };
    bind("menuFilePreview", [&viewer] { viewer.PreviewCommand(); });
    bind("menuShowInfo", [&viewer] { viewer.ShowInfoCommand(); });
    // The panes are passed at each click, so the command works on their state at that moment.
    bind("menuFileShowInfo", [&manager] { manager.info.ShowDiskFileInfo(manager.panes); });
    QObject::connect(form.listFiles(), &QListWidget::itemDoubleClicked, binding.get(),
                     [&viewer] { viewer.OpenCurrentMember(); });
    return binding;
}

} // namespace vimo
