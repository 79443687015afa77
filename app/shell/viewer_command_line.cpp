/*
 * Sorts the viewer's arguments in one pass from left to right into its own options, Qt's options
 * and files to open, and holds the help and version texts. The parser only records what it finds:
 * main acts on the returned struct, printing a text or going on to start the program. Qt's options
 * are matched against three tables and otherwise left alone, as QApplication reads argv itself
 * later; one missing from the tables ends in a usage error.
 */
#include "app/shell/viewer_command_line.h"

#include <algorithm>
#include <iterator>

namespace vimo {

namespace {

// The options QGuiApplication and QApplication take off a command line on Linux: those
// followed by a value, those standing alone, and those with the value joined ("-style=NAME").
const char* const kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowicon",     "icon",
    "qwindowtitle",    "title",
    "display",         "name",
    "session",         "style",
    "stylesheet",
};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb",
                                "dograb",  "sync",        "testability"};
// The "=" is part of each prefix: "-style=fusion" matches here and takes no further argument,
// while "-style" equals a name in kQtOptionsWithValue and takes the next one.
const char* const kQtJoinedOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

template <size_t N> bool IsOneOf(const QString& name, const char* const (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&name](const char* known) { return name == QLatin1String(known); });
}

template <size_t N> bool StartsWithOneOf(const QString& name, const char* const (&prefixes)[N]) {
    return std::any_of(std::begin(prefixes), std::end(prefixes), [&name](const char* prefix) {
        return name.startsWith(QLatin1String(prefix));
    });
}

// The option's name without its one or two dashes.
QString OptionName(const QString& argument) {
    return argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
}

} // namespace

// The program's own options are compared with their dashes, so "-help" or "-db" with a single dash
// is an unknown option; only Qt's names go through OptionName.
ViewerCommandLine ParseViewerCommandLine(const QStringList& arguments) {
    ViewerCommandLine line;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString name = OptionName(argument);
        // This test comes first, so that after "--" even "--help" is a file name.
        if (!options || !argument.startsWith(QLatin1Char('-'))) {
            line.files << argument;
        } else if (argument == QLatin1String("--")) {
            options = false;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = ViewerCommandLine::Action::Help;
            return line;
        } else if (argument == QLatin1String("--version")) {
            line.action = ViewerCommandLine::Action::Version;
            return line;
        } else if (argument == QLatin1String("--user-folder")) {
            line.userFolder = true;
        } else if (argument == QLatin1String("--db") ||
                   argument.startsWith(QLatin1String("--db="))) {
            // The next argument is taken whatever it looks like: "--db --help" names a database
            // "--help", and only a "--db" at the very end lacks its value. "--db=" passes with an
            // empty name, which stands for the default.
            if (argument == QLatin1String("--db") && i + 1 == arguments.size()) {
                line.action = ViewerCommandLine::Action::UsageError;
                line.error = QStringLiteral("--db needs a value");
                return line;
            }
            line.database = argument == QLatin1String("--db") ? arguments[++i] : argument.mid(5);
        } else if (IsOneOf(name, kQtOptionsWithValue)) {
            // The value is stepped over unread, as it may start with a dash or look like a file.
            // argument still refers to the option, so the message names it as typed.
            if (++i == arguments.size()) {
                line.action = ViewerCommandLine::Action::UsageError;
                line.error = QStringLiteral("%1 needs a value").arg(argument);
                return line;
            }
        } else if (!IsOneOf(name, kQtFlags) && !StartsWithOneOf(name, kQtJoinedOptions)) {
            // A lone "-" gets here too, as its name is empty and matches no table.
            line.action = ViewerCommandLine::Action::UsageError;
            line.error = QStringLiteral("unknown option: %1").arg(argument);
            return line;
        }
    }
    return line;
}

QString ViewerUsage() {
    return QStringLiteral(
        "Usage: vimoview [--user-folder] [--db FILE|URI] [FILE...]\n"
        "       vimoview --help | --version\n"
        "\n"
        "The Vimo graphics archive manager. It works in the current folder, where it\n"
        "finds vimo20.mdb (the archives), vimo20.opt (the options) and the About box's\n"
        "frames in animate/.\n"
        "\n"
        "Options:\n"
        "  --user-folder  work in the user's own folder, $XDG_DATA_HOME/vimo\n"
        "                 (~/.local/share/vimo by default), made with an empty database\n"
        "                 and the default options when it does not exist (the desktop\n"
        "                 menu starts the program so)\n"
        "  --db FILE|URI  the archive database instead of vimo20.mdb: another file, or a\n"
        "                 database on a PostgreSQL server named by a postgresql:// URI\n"
        "                 (default: $VIMO_DB when it is set)\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the program's version and exit\n"
        "\n"
        "Each FILE is opened in the image window once the main window is up, one after\n"
        "the other, with the file's folder shown in the disk panes. Qt's own options\n"
        "(-platform NAME, -style NAME, ...) are accepted.\n");
}

QString ViewerVersion() {
    // VIMO_VERSION has to be a string literal, since it is joined to the text beside it at compile
    // time. main adds the newline.
    return QStringLiteral("vimoview " VIMO_VERSION);
}

} // namespace vimo
