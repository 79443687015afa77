#pragma once
// vimoview's command line, read before the application object is made, so that --help,
// --version and a usage error need no display and touch no file.

#include <QString>
#include <QStringList>

namespace vimo {

struct ViewerCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    // --user-folder: work in the user's own folder instead of the current one.
    bool userFolder = false;
    // --db NAME: the archive database, a file or a postgresql:// URI; empty for the default
    // ($VIMO_DB, else vimo20.mdb in the working folder).
    QString database;
    // The files to open after start-up, as given.
    QStringList files;
    // What was wrong, for UsageError.
    QString error;
};

// Reads the arguments (without the program's name) in order; the first of --help, --version
// or a wrong option decides. Qt's own options (-platform NAME, -style NAME, -reverse, ...,
// with one dash or two) are passed over with their values: the application object takes them.
// "--" ends the options; every argument after it is a file.
ViewerCommandLine ParseViewerCommandLine(const QStringList& arguments);

// The text of --help (it ends with a newline).
QString ViewerUsage();

// "vimoview" and the project's version.
QString ViewerVersion();

} // namespace vimo
