#pragma once
// The files named on vimoview's command line (a file manager's "Open with"), opened once
// start-up is over.

#include <QString>
#include <QStringList>

namespace vimo {

class ArchiveManager;

// Opens each file in turn as the file pane's double click opens one: the disk panes go to the
// file's folder (the file selected there when the pane lists it), then the modal image window
// shows it; the next file opens when that window is left. A file of no known type gets the
// image window's own message for an invalid graphic; a name where nothing is gets an error
// box; a folder is shown in the disk panes. Paths are absolute (named from the folder the
// program was started in). Nothing is opened while a command runs.
void OpenStartFiles(ArchiveManager& manager, const QStringList& paths);

} // namespace vimo
