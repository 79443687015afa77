/*
 * Routes the member list's pop-up entries and its Delete key to the member commands. The entries
 * are connected by name, the key is caught by an event filter on the list, and the states of the
 * entries are asked for just before the pop-up opens.
 */
#include "app/forms/member_panes.h"

#include "app/forms/form_desc.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "archive/member_commands.h"

#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>

namespace vimo {

MemberPanes::MemberPanes(FormMain& form, MemberCommands& commands)
    : form_(form), commands_(commands), listFiles_(form.listFiles()) {
    FormMenu* menu = form.formMenu();
    const auto bind = [&](const char* name, void (MemberCommands::*command)()) {
        // A name the menu does not have is passed over without an error.
        if (QAction* action = menu->action(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, [this, command] { (commands_.*command)(); });
    };
    bind("menuExtract", &MemberCommands::ExtractCommand);
    bind("menuDelete2", &MemberCommands::DeleteMenuCommand);
    bind("menuDescribe", &MemberCommands::DescribeCommand);
    connect(menu->memberCommands(), &QMenu::aboutToShow, this, &MemberPanes::UpdateMemberMenu);
    listFiles_->installEventFilter(this);
}

MemberPanes::~MemberPanes() {
    // The list may be destroyed before this object; the guarded pointer is then null.
    if (listFiles_)
        listFiles_->removeEventFilter(this);
}

void MemberPanes::UpdateMemberMenu() {
    FormMenu* menu = form_.formMenu();
    // The current states are read first and only memberItems is replaced, so the other entries
    // keep theirs.
    MenuStates states = menu->states();
    states.memberItems = commands_.UpdateMemberMenu();
    menu->updateActions(states);
}

bool MemberPanes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listFiles_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        commands_.DeleteKeyInMemberList();
        // Returning true stops the key here, so the list itself does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::unique_ptr<MemberPanes> InstallMemberPanes(FormMain& form, QtUi& ui,
                                                MemberCommands& commands) {
    RegisterFormDesc(ui);
    return std::make_unique<MemberPanes>(form, commands);
}

} // namespace vimo
