#include "app/forms/list_export_binding.h"

#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "archive/list_export.h"

#include <QAction>
#include <QPushButton>

namespace vimo {

std::unique_ptr<QObject> BindListCommands(FormMain& form, ArchiveListCommands& commands) {
    // The context object ends the connections when it goes, before the commands do.
    auto context = std::make_unique<QObject>();
    if (QAction* exportList = form.formMenu()->action(QStringLiteral("menuExportList")))
        QObject::connect(exportList, &QAction::triggered, context.get(),
                         [&commands] { commands.ExportListCommand(); });
    QObject::connect(form.buttonSearch(), &QPushButton::clicked, context.get(),
                     [&commands] { commands.SearchCommand(); });
    return context;
}

} // namespace vimo
