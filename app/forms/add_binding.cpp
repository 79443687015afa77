#include "app/forms/add_binding.h"

#include "app/forms/form_menu.h"
#include "archive/add_commands.h"

#include <QAction>

namespace vimo {

std::unique_ptr<QObject> BindAddCommands(FormMenu& menu, AddCommands& commands) {
    QAction* add = menu.action(QStringLiteral("menuAdd"));
    QAction* move = menu.action(QStringLiteral("menuMoveToArchive"));
    QAction* addFolder = menu.action(QStringLiteral("menuAddFolder"));
    if (!add || !move || !addFolder)
        return nullptr;
    // The context object ends the connections when it goes, before the commands do.
    auto context = std::make_unique<QObject>();
    QObject::connect(add, &QAction::triggered, context.get(),
                     [&commands] { commands.AddCommand(); });
    QObject::connect(move, &QAction::triggered, context.get(),
                     [&commands] { commands.MoveCommand(); });
    QObject::connect(addFolder, &QAction::triggered, context.get(),
                     [&commands] { commands.AddFolderCommand(); });
    return context;
}

} // namespace vimo
