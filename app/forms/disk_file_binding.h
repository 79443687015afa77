#pragma once
// Connects "Copy", "Rename", "Move" and "Delete" of the file pane's pop-up menu to the disk
// file commands, and registers their dialogs formCopy and formMove with the Qt Ui.

#include <QObject>

#include <memory>

namespace vimo {

class DiskFileCommands;
class FormMain;
class QtUi;

// The connections live as long as the returned object; the commands must outlive it.
// Null when the menu lacks one of the items.
std::unique_ptr<QObject> BindDiskFileCommands(FormMain& form, QtUi& ui, DiskFileCommands& commands);

} // namespace vimo
