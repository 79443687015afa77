#pragma once
// Binds the database items of the main window's "File" menu ("Open New Database", "Copy
// Database", "Compact Database") to the database file commands, and those commands to the
// shell: the caption after another database became current, and the end of the program
// when not even the default database opens.

#include <QObject>

#include <memory>

namespace vimo {

class DatabaseFileCommands;
class FormMain;
class Shell;

// The commands and the shell outlive the returned object.
std::unique_ptr<QObject> BindDatabaseCommands(FormMain& form, DatabaseFileCommands& commands,
                                              Shell& shell);

} // namespace vimo
