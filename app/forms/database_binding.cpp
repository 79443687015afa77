/*
 * Gives the database commands their two hooks into the shell and connects three menu items to
 * them. The returned object is the context of those connections: destroying it ends them, but the
 * hooks stay set.
 */
#include "app/forms/database_binding.h"

#include "app/forms/form_main.h"
#include "app/shell/shell.h"
#include "archive/database_commands.h"

#include <QAction>

namespace vimo {

std::unique_ptr<QObject> BindDatabaseCommands(FormMain& form, DatabaseFileCommands& commands,
                                              Shell& shell) {
    auto binding = std::make_unique<QObject>();
    commands.hooks.updateCaption = [&shell] { shell.UpdateCaption(); };
    commands.hooks.endProgram = [&shell] { shell.EndWithoutSaving(); };
    const auto bind = [&](const char* name, void (DatabaseFileCommands::*command)()) {
        // An item the form lacks is skipped, and the others are still bound.
        if (QAction* action = form.menuItem(QString::fromLatin1(name)))
            QObject::connect(action, &QAction::triggered, binding.get(),
                             [&commands, command] { (commands.*command)(); });
    };
    bind("menuFileOpen", &DatabaseFileCommands::OpenNewDatabase);
    bind("menuFileCopy", &DatabaseFileCommands::CopyDatabase);
    bind("menuFileCompact", &DatabaseFileCommands::CompactDatabase);
    return binding;
}

} // namespace vimo
