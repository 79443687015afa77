// vimoview: the graphics archive manager.

#include "app/forms/add_binding.h"
#include "app/forms/archive_panes.h"
#include "app/forms/disk_panes.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/member_panes.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"
#include "archive/add_commands.h"
#include "archive/catalogue.h"
#include "archive/member_commands.h"
#include "browser/disk_panes.h"
#include "image/image_slots.h"
#include "image/preview.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vimoview"));
    // The window's design font; Liberation Sans has the metrics it was laid out with.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));

    vimo::AppState state;
    vimo::FormMain form;
    vimo::QtUi ui(&form);
    vimo::ArchiveDatabase db;
    db.SetPendingEventsHook([&ui] { ui.pendingEvents(); });
    vimo::SingleInstance lock;
    vimo::Shell shell(state, ui, db, form, lock);
    // Declared after the window and shell so that they are torn down first.
    vimo::DiskPanes panes(state, shell.helpers());
    const auto diskPanes = vimo::BindDiskPanes(form, panes);
    vimo::Catalogue catalogue(state, ui, db);
    const auto archivePanes = vimo::InstallArchivePanes(form, ui, catalogue);
    vimo::MemberCommands memberCommands(state, db, catalogue,
                                        [&panes] { panes.RefreshFilePane(); });
    const auto memberPanes = vimo::InstallMemberPanes(form, ui, memberCommands);
    shell.SetFillArchiveList([&catalogue] { catalogue.FillArchiveList(); });
    vimo::ImageEngine images(shell.helpers());
    vimo::PreviewBox previewBox(form);
    vimo::Preview preview(shell.helpers(), images, previewBox,
                          [&panes] { return panes.FirstSelectedFile(); });
    previewBox.Connect(preview);
    panes.hooks.autoPreview = [&preview] { preview.AutoPreview(); };
    vimo::AddCommands addCommands(state, shell.helpers(), db, catalogue, images, preview, panes);
    const auto addBinding = vimo::BindAddCommands(*form.formMenu(), addCommands);

    QObject::connect(&form, &vimo::FormMain::quitRequested, [&shell] { shell.QuitCommand(); });
    QObject::connect(&form, &vimo::FormMain::closeRequested,
                     [&shell] { shell.CloseRequested(); });
    QObject::connect(&form, &vimo::FormMain::optionToggled,
                     [&shell](vimo::OptionItem item) { shell.ToggleOption(item); });

    if (!shell.StartUp())
        return 1;
    return QApplication::exec();
}
