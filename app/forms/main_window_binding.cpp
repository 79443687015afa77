#include "app/forms/main_window_binding.h"

#include "app/forms/add_binding.h"
#include "app/forms/archive_panes.h"
#include "app/forms/database_binding.h"
#include "app/forms/disk_file_binding.h"
#include "app/forms/disk_panes_binding.h"
#include "app/forms/form_about.h"
#include "app/forms/form_amount.h"
#include "app/forms/form_help.h"
#include "app/forms/form_image.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_print.h"
#include "app/forms/form_resize.h"
#include "app/forms/list_export_binding.h"
#include "app/forms/member_grid.h"
#include "app/forms/member_panes.h"
#include "app/forms/member_view_binding.h"
#include "app/forms/preview_box.h"
#include "app/shell/archive_manager.h"
#include "app/shell/shell.h"

#include <QAction>

namespace vimo {

namespace {

// Owns the bindings; destroyed in the reverse order of their making.
class MainWindowBinding : public QObject {
public:
    std::unique_ptr<DiskPanesBinding> diskPanes;
    std::unique_ptr<ArchivePanes> archivePanes;
    std::unique_ptr<MemberPanes> memberPanes;
    std::unique_ptr<QObject> addCommands;
    std::unique_ptr<QObject> folderCommands;
    std::unique_ptr<QObject> diskFileCommands;
    std::unique_ptr<QObject> imageWindow;
    std::unique_ptr<QObject> memberViewing;
    std::unique_ptr<QObject> listCommands;
    std::unique_ptr<QObject> databaseCommands;
};

} // namespace

std::unique_ptr<QObject> BindMainWindow(FormMain& form, QtUi& ui, PreviewBox& previewBox,
                                        ArchiveManager& manager, Shell& shell) {
    auto binding = std::make_unique<MainWindowBinding>();
    binding->diskPanes = BindDiskPanes(form, manager.panes);
    binding->archivePanes = InstallArchivePanes(form, ui, manager.catalogue);
    binding->memberPanes = InstallMemberPanes(form, ui, manager.members);
    // "Thumbnails": a child of the binding, gone with it.
    BindMemberGrid(form, manager, binding.get());
    previewBox.Connect(manager.preview);
    binding->addCommands = BindAddCommands(*form.formMenu(), manager.adder);
    binding->folderCommands = BindFolderCommands(form, manager.state, manager.adder);
    binding->diskFileCommands = BindDiskFileCommands(form, ui, manager.fileCommands);
    binding->imageWindow = InstallImageWindow(form, manager);
    binding->memberViewing = BindMemberViewing(form, manager);
    binding->listCommands = BindListCommands(form, manager.listCommands);
    binding->databaseCommands = BindDatabaseCommands(form, manager.databaseCommands, shell);
    // formHelp (with F1 and the focus of the main window's controls) and the About box,
    // both kept hidden for the run.
    InstallFormHelp(form, ui, manager.help);
    InstallFormAbout(form, ui, shell.about());
    // The image window's dialogs, shown by its commands through the Ui; F1 there is help.
    const auto contextHelp = [&manager] { manager.help.ShowContextHelp(); };
    RegisterFormAmount(ui, contextHelp);
    RegisterFormResize(ui, contextHelp);
    RegisterFormPrint(ui);
    // "Printer Setup": the system's printer dialog, whose choice later printouts use.
    if (QAction* setup = form.menuItem(QStringLiteral("menuPrinterSetup")))
        QObject::connect(setup, &QAction::triggered, binding.get(),
                         [&manager] { manager.printing.PrinterSetup(); });

    shell.SetFillArchiveList([&manager] { manager.catalogue.FillArchiveList(); });
    QObject::connect(&form, &FormMain::quitRequested, binding.get(),
                     [&shell] { shell.QuitCommand(); });
    QObject::connect(&form, &FormMain::closeRequested, binding.get(),
                     [&shell] { shell.CloseRequested(); });
    QObject::connect(&form, &FormMain::optionToggled, binding.get(),
                     [&shell](OptionItem item) { shell.ToggleOption(item); });
    return binding;
}

} // namespace vimo
