#pragma once
// Connects "Add to Archive" (menuAdd), "Move to Archive" (menuMoveToArchive) and "Add Folder to
// Archive" (menuAddFolder) of the file pane's pop-up menu to the add commands, and the folder
// pane's pop-up "Folder Commands" with its "Add Folder to Archive" (menuAddFolderFromFolders).

#include <QObject>

#include <memory>

namespace vimo {

struct AppState;
class AddCommands;
class FormMain;
class FormMenu;

// The connections live as long as the returned object; the commands must outlive it.
// Null when the menu lacks any of the items.
std::unique_ptr<QObject> BindAddCommands(FormMenu& menu, AddCommands& commands);

// The folder pane's pop-up: opens nothing while a command runs, offers its item only with an
// archive chosen, and adds the tree of the folder the file pane shows (currentFolder), whatever
// entry of the folder pane was clicked. The window, the state and the commands must outlive the
// returned object; null when the window's menu lacks the item.
std::unique_ptr<QObject> BindFolderCommands(FormMain& form, const AppState& state,
                                            AddCommands& commands);

} // namespace vimo
