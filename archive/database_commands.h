#pragma once
// The commands on the database file as a whole: "Open New Database" switches to another
// file, "Copy Database" copies the current file and continues in the copy, "Compact Database"
// rewrites the current file compacted, in place. The first two close the database for a
// moment and open one again before they return; a step that fails reopens the database that
// was open before, so the program stays usable. Each runs under the in-command flag and does
// nothing while another command runs, since it closes or compacts the database that command
// may be using.

#include "archive/catalogue.h"
#include "archive/database.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QString>
#include <functional>

namespace vimo {

// The database the program falls back on, in the working folder.
inline const QString kDefaultDatabaseName = QStringLiteral("vimo20.mdb");
// The file-name preset and filter of both file dialogs; a name still equal to it afterwards
// means the dialog was cancelled.
inline const QString kDatabasePattern = QStringLiteral("*.mdb");

// "Can't open NAME." (a URI without its password), and for a server the reason after it.
QString CantOpenText(const QString& fileName, const QString& reason = {});
// "The database 'NAME' in this directory is not a valid Vimo 2.0 database."
QString NotValidText(const QString& fileName);
// "Couldn't copy NAME."
QString CouldntCopyText(const QString& source);
// The compaction question.
QString CompactQuestionText();
// "Error in compacting database: " followed by the engine's text.
QString CompactFailureText(const QString& engineText);
// The message before the program ends because not even the default database opens.
QString DefaultDatabaseLostText();

// What the commands need of the shell. Either may be empty (nothing happens).
struct DatabaseCommandHooks {
    // The main window's caption, after another database became current.
    std::function<void()> updateCaption;
    // Ends the program at once without writing the options file; called when not even the
    // default database can be opened. The command returns right after it.
    std::function<void()> endProgram;
};

class DatabaseFileCommands {
public:
    // All four outlive the commands.
    DatabaseFileCommands(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                         Catalogue& catalogue)
        : state_(state), helpers_(helpers), db_(db), catalogue_(catalogue) {}
    DatabaseFileCommands(const DatabaseFileCommands&) = delete;
    DatabaseFileCommands& operator=(const DatabaseFileCommands&) = delete;

    // "Open New Database": the open dialog; the chosen file becomes the database when it
    // opens and passes the schema check, with no archive current. A file that does not open
    // gives way to the default database; one that fails the check leaves the previous one.
    void OpenNewDatabase();
    // "Copy Database": the save dialog; the current file is copied whole to the chosen name
    // (never onto itself) and the copy becomes the database when it passes the schema
    // check. The current archive stays.
    void CopyDatabase();
    // "Compact Database": after the question, the open database is compacted in place.
    void CompactDatabase();

    // Opens fileName as the database and checks its schema, showing the program's message
    // when it does not open or is not valid. True when it is open and valid.
    bool CheckDatabaseFile(const QString& fileName);

    DatabaseCommandHooks hooks;

private:
    // After a step failed with the database closed: opens previous again (it passed the
    // check when it was opened), else the default database; the program ends when neither
    // opens. True when previous itself is open again.
    bool ReopenPrevious(const QString& previous);
    // Opens the default database after fileName could not be opened; false (after ending
    // the program) when it cannot be opened either.
    bool FallBackToDefault();
    // The archive list and caption for a database that became current.
    void ShowNewDatabase(bool keepCurrentArchive);
    void UpdateCaption();

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
};

} // namespace vimo
