#pragma once
// The running program's assembly for widget tests: the main window, the Qt Ui, the logic and
// the shell, bound as the program binds them, over a working folder of the test's own. Start-up
// is not run (it needs a database); the values it would take are set here.

#include "app/forms/form_main.h"
#include "app/forms/main_window_binding.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace vimo {

struct AssembledWindow {
    AssembledWindow()
        : form(std::make_unique<FormMain>()), ui(std::make_unique<QtUi>(form.get())),
          previewBox(std::make_unique<PreviewBox>(*form)) {
        manager = std::make_unique<ArchiveManager>(
            *ui, *previewBox,
            [] {
                return std::vector<Volume>{{"/", "", "ext4"}};
            },
            dir.path());
        manager->TakeStartValues();
        AppState& state = manager->state;
        state.screenWidthPx = 800;
        state.screenHeightPx = 600;
        state.borderWidthPx = 1;
        state.frameHeightPx = 4;
        state.captionHeightPx = 18;
        lock = std::make_unique<SingleInstance>(dir.filePath(QStringLiteral("vimoview.lock")));
        shell = std::make_unique<Shell>(state, manager->helpers, manager->db, *form, *lock);
        binding = BindMainWindow(*form, *ui, *previewBox, *manager, *shell);
    }
    // Shows the main window and makes it the active one.
    bool ShowActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        return QTest::qWaitForWindowActive(form.get());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Destroyed in the reverse order, as the program's own parts are.
    QTemporaryDir dir;
    std::unique_ptr<FormMain> form;
    std::unique_ptr<QtUi> ui;
    std::unique_ptr<PreviewBox> previewBox;
    std::unique_ptr<ArchiveManager> manager;
    std::unique_ptr<SingleInstance> lock;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<QObject> binding;
};

} // namespace vimo
