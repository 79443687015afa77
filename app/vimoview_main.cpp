// vimoview: the graphics archive manager.

#include "app/art/program_art.h"
#include "app/forms/form_main.h"
#include "app/forms/main_window_binding.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPixmap>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vimoview"));
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(vimo::DrawProgramIcon(size)));
    QApplication::setWindowIcon(icon);
    // The window's design font; Liberation Sans has the metrics it was laid out with.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));

    vimo::FormMain form;
    vimo::QtUi ui(&form);
    vimo::PreviewBox previewBox(form);
    vimo::ArchiveManager manager(ui, previewBox);
    vimo::SingleInstance lock;
    vimo::Shell shell(manager.state, manager.helpers, manager.db, form, lock);
    const auto binding = vimo::BindMainWindow(form, ui, previewBox, manager, shell);

    if (!shell.StartUp())
        return 1;
    return QApplication::exec();
}
