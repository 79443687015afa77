#pragma once
// Connects "Export List" (menuExportList) of the "Archive Commands" menu and the main
// window's "Search" button to the archive list commands.

#include <QObject>

#include <memory>

namespace vimo {

class ArchiveListCommands;
class FormMain;

// The connections live as long as the returned object; the commands must outlive it.
std::unique_ptr<QObject> BindListCommands(FormMain& form, ArchiveListCommands& commands);

} // namespace vimo
