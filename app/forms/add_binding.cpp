/*
 * Connects the menu actions for adding, moving and adding a folder to the AddCommands that carry
 * them out. Both functions return an object that stands for the wiring: the connections last as
 * long as it does, and a null result means a needed action was not found and nothing was
 * connected. The handlers hold references, so the caller must destroy that object before the
 * commands and the state. For the folder pane the object is also an event filter that holds back
 * the pop-up while a command runs.
 */
#include "app/forms/add_binding.h"

#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "archive/add_commands.h"
#include "core/app_state.h"

#include <QAction>
#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

namespace vimo {

namespace {

// Drops the folder pane's pop-up requests while a command runs: the mouse's come to the
// pane's viewport, the context-menu key's to the pane itself.
class FolderPopupGate : public QObject {
public:
    FolderPopupGate(QListWidget* folders, const AppState& state)
        : folders_(folders), state_(state) {
        folders->installEventFilter(this);
        folders->viewport()->installEventFilter(this);
    }
    ~FolderPopupGate() override {
        // The pane may be destroyed before the gate; the QPointer is then null and there is
        // nothing to remove.
        if (folders_) {
            folders_->viewport()->removeEventFilter(this);
            folders_->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true ends the event here, so the pane does not get the request and no pop-up
        // opens. Other events go on as usual.
        if (event->type() == QEvent::ContextMenu && state_.inCommand == 1)
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QListWidget> folders_;
    // A reference, so that inCommand is read afresh at each event.
    const AppState& state_;
};

} // namespace

std::unique_ptr<QObject> BindAddCommands(FormMenu& menu, AddCommands& commands) {
    QAction* add = menu.action(QStringLiteral("menuAdd"));
    QAction* move = menu.action(QStringLiteral("menuMoveToArchive"));
    QAction* addFolder = menu.action(QStringLiteral("menuAddFolder"));
    // Tested before the first connection, so the menu is not left half wired.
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

std::unique_ptr<QObject> BindFolderCommands(FormMain& form, const AppState& state,
                                            AddCommands& commands) {
    FormMenu* menu = form.formMenu();
    QAction* addFolder = menu->action(QStringLiteral("menuAddFolderFromFolders"));
    if (!addFolder)
        return nullptr;
    // The gate doubles as the context object, so the filter and the connections end together.
    auto context = std::make_unique<FolderPopupGate>(form.dirlist(), state);
    // The signal comes just before the menu shows, so the action is brought up to date at that
    // moment and need not follow each change of the current archive.
    QObject::connect(menu->folderCommands(), &QMenu::aboutToShow, context.get(), [menu, &state] {
        // Starts from the menu's present states, so that only addToArchive changes: on with an
        // archive open, off when its name is empty.
        MenuStates states = menu->states();
        states.addToArchive = !state.currentArchiveName.isEmpty();
        menu->updateActions(states);
    });
    // AddFolderCommand reads currentFolder, never the folder pane's entries.
    QObject::connect(addFolder, &QAction::triggered, context.get(),
                     [&commands] { commands.AddFolderCommand(); });
    return context;
}

} // namespace vimo
