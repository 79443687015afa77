#pragma once
// Connects "Add to Archive" (menuAdd), "Move to Archive" (menuMoveToArchive) and "Add Folder to
// Archive" (menuAddFolder) of the file pane's pop-up menu to the add commands.

#include <QObject>

#include <memory>

namespace vimo {

class AddCommands;
class FormMenu;

// The connections live as long as the returned object; the commands must outlive it.
// Null when the menu lacks any of the items.
std::unique_ptr<QObject> BindAddCommands(FormMenu& menu, AddCommands& commands);

} // namespace vimo
