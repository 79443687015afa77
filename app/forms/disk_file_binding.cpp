/*
 * Registers the copy and move dialogs, then connects four items of the file pane's menu to the
 * disk file commands. The returned object holds nothing itself; as the context of the connections
 * it ends them when it is destroyed.
 */
#include "app/forms/disk_file_binding.h"

#include "app/forms/form_copy.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_move.h"
#include "browser/disk_file_commands.h"

#include <QAction>

namespace vimo {

std::unique_ptr<QObject> BindDiskFileCommands(FormMain& form, QtUi& ui,
                                              DiskFileCommands& commands) {
    RegisterFormCopy(ui);
    RegisterFormMove(ui);
    FormMenu* menu = form.formMenu();
    QAction* copy = menu->action(QStringLiteral("menuCopy"));
    QAction* rename = menu->action(QStringLiteral("menuRename"));
    QAction* move = menu->action(QStringLiteral("menuMove"));
    QAction* remove = menu->action(QStringLiteral("menuDelete"));
    // All four are checked before the first connection, so a missing item never leaves the menu
    // half bound. The dialogs stay registered even then.
    if (!copy || !rename || !move || !remove)
        return nullptr;
    // The context object ends the connections when it goes, before the commands do.
    auto context = std::make_unique<QObject>();
    QObject::connect(copy, &QAction::triggered, context.get(),
                     [&commands] { commands.CopyCommand(); });
    QObject::connect(rename, &QAction::triggered, context.get(),
                     [&commands] { commands.RenameCommand(); });
    QObject::connect(move, &QAction::triggered, context.get(),
                     [&commands] { commands.MoveCommand(); });
    QObject::connect(remove, &QAction::triggered, context.get(),
                     [&commands] { commands.DeleteCommand(); });
    return context;
}

} // namespace vimo
