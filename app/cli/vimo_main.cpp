// vimo: the command-line front end of the archive manager. main() only parses the global
// options and hands the rest of the line to one subcommand from the table below.

#include "app/cli/catalogue_commands.h"
#include "app/cli/cli_context.h"
#include "app/cli/database_cli.h"
#include "app/cli/image_commands.h"
#include "app/cli/member_cli.h"
#include "archive/database.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <clocale>
#include <vector>

namespace vimo::cli {

namespace {

using SubcommandFn = int (*)(CliContext&, const QStringList& args);

// One row of the command table. main compares a single argument with name, so "vimo image edit
// a.jpg b.jpg" runs the "image" row with the words edit, a.jpg and b.jpg; the rows with two words
// in their name are there for the usage text and for help.
struct Subcommand {
    const char* name;
    const char* synopsis; // arguments after the name
    const char* summary;
    SubcommandFn run;
    // Decides only whether the synopsis shows the --db option. main accepts --db before a command
    // of either kind.
    bool usesDatabase = true; // works on the --db database
};

// Declared ahead because the table holds the addresses of both functions, while Help itself reads
// the table through PrintUsage and FindSubcommands.
int InitDb(CliContext& ctx, const QStringList& args);
int Help(CliContext& ctx, const QStringList& args);

// The one list behind dispatch, usage and help: a new row is reachable in all three, and the row
// order is the order of the printed usage. The synopsis is more than text for the reader, since
// FindSubcommands looks up verbs such as "convert" among its lowercase words. A verb dropped from
// the "image" synopsis would no longer be found by "vimo help image convert".
const Subcommand kSubcommands[] = {
    {"init-db", "FILE|URI",
     "make a new, empty archive database at FILE (never overwrites), or write the tables into "
     "the empty server database that a postgresql:// URI names",
     InitDb, false},
    {"archives", "", "print the name of every archive, one a line", ListArchives},
    {"create", "NAME [--password-stdin]",
     "create the archive NAME; with --password-stdin its password is read as one line from "
     "standard input",
     CreateArchiveCommand},
    {"drop", "NAME... [--yes|--no]",
     "delete the named archives and their members when --yes confirms; the password of each "
     "protected archive is read as one line from standard input, in list order",
     DropArchives},
    {"list", "ARCHIVE",
     "print the member lines of ARCHIVE (its password, if any, from standard input)",
     ListMembersCommand},
    {"export", "ARCHIVE",
     "write ARCHIVE.list in this folder: a heading and each member's name, description and "
     "size (its password, if any, from standard input)",
     ExportListCli},
    {"protect", "ARCHIVE",
     "seal the archive's members, previews and descriptions that are still plain, setting or "
     "keeping its password: the current password (if any), then the new one, each a line of "
     "standard input",
     ProtectArchiveCommand},
    {"passwd", "ARCHIVE",
     "change the password of a protected archive: the old, then the new one, each a line of "
     "standard input",
     ChangePasswordCommand},
    {"search", "ARCHIVE TEXT",
     "select the member lines of ARCHIVE that hold TEXT in any case; prints them, then how "
     "many were found",
     SearchCli},
    {"add", "ARCHIVE PATH... [--recursive] [--jobs N] [--keep-both] [--yes|--no]",
     "store the pictures in ARCHIVE, each with its preview: a file named, the pictures of a "
     "folder named (with --recursive, of every folder below it too; hidden ones skipped); a name "
     "the archive holds already is not added, or with --keep-both is stored under a numbered "
     "name (IMG_0001~2.JPG) unless the same bytes are stored; N threads (1 to 1024, default: "
     "one per core) decode; a progress line while standard error is a terminal, a summary line at "
     "the end",
     AddFilesCommand},
    {"move", "ARCHIVE PATH... [--recursive] [--jobs N] [--keep-both] [--yes|--no]",
     "store the pictures in ARCHIVE as add does, then delete each file whose member is stored "
     "(or whose bytes were there already) from the disk",
     MoveFilesCommand},
    {"extract", "ARCHIVE MEMBER... [--to DIR] [--yes|--no]",
     "write the members into DIR (default: this folder) under their names; an existing file "
     "is replaced only with --yes",
     ExtractMembersCommand},
    {"delete", "ARCHIVE MEMBER... [--yes|--no]",
     "delete the members from ARCHIVE when --yes confirms", DeleteMembersCommand},
    {"describe", "ARCHIVE MEMBER TEXT", "set the member's description to TEXT",
     DescribeMemberCommand},
    {"preview", "ARCHIVE MEMBER OUT", "write the member's stored JPEG preview to OUT",
     PreviewMemberCommand},
    {"show-info", "ARCHIVE MEMBER...",
     "print each member's Show Info box, in list order: its name, a TAB and the text, then "
     "each camera detail on a line starting with a TAB",
     ShowInfoMembersCommand},
    {"check-db", "",
     "check that the database opens and has the tables of an archive database; prints the "
     "reason when not",
     CheckDatabaseCommand},
    {"copy-db", "TARGET",
     "copy the database whole to TARGET (replacing a file of that name, never the database "
     "itself) and check the copy",
     CopyDatabaseCommand},
    {"compact", "[--yes|--no]",
     "rewrite the database compacted, in place, when --yes confirms; programs that have it "
     "open wait for it and go on with the same file",
     CompactDatabaseCommand},
    {"image", "info|show-info|check FILE... | convert IN OUT",
     "image files: info prints size and depth, show-info each file's Show Info box (its name, "
     "a TAB and the text, then each camera detail on a line starting with a TAB), check loads, "
     "convert saves IN as OUT's type",
     ImageCommand, false},
    {"image edit", "IN OUT [STEP...] [--quality Q] [--transparent INDEX [--interlaced]]",
     "apply the steps to IN in the order given and save OUT by its type: --gamma G (0.01 to "
     "0.99), --blur N, --brightness N, --kodalith N (1 to 255), --contrast BLACK WHITE (1 to "
     "255), --pixellize N (2 to 63), --sharpen, --sharpen-slightly, --remove-noise, --negative, "
     "--mirror, --flip, --resize WxH or W (proportional height), --reduce-8bit, --grayscale; "
     "JPEG or WebP quality Q (default 80; WebP at 100 is lossless); a refused step writes nothing",
     ImageCommand, false},
    {"image preview", "IN OUT [IN OUT]...",
     "write the JPEG preview that add would store for each IN to the OUT after it; a failed "
     "pair does not stop the others, and the exit code is 1 when any failed",
     ImageCommand, false},
    {"image print",
     "FILE [--technique color|halftone|scatter] --width INCHES [--height INCHES | --proportional] "
     "[--border PIXELS] [--printer NAME | --pdf OUT.pdf]",
     "print FILE as the image window's Print does: a gray copy, WIDTH from 1 to 8 inches and "
     "HEIGHT from 1 to 11 (or in proportion), each at most two characters as in the dialog, "
     "framed by a border of PIXELS printer dots (default 0), by scatter (the default), "
     "halftone or gray (color); onto the printer NAME or the system's default printer, or "
     "into a PDF file whose page is the printout's size",
     ImageCommand, false},
    {"help", "[COMMAND]",
     "print this usage, or the synopsis and summary of one command (vimo help image edit)", Help,
     false},
};

// "Usage: vimo", the global option where the command uses it, the name and the synopsis.
void PrintSynopsis(QTextStream& stream, const Subcommand& command) {
    stream << "Usage: vimo " << (command.usesDatabase ? "[--db FILE|URI] " : "") << command.name;
    // Commands without arguments, such as archives, have an empty synopsis; the test keeps a stray
    // space off the end of their line.
    if (*command.synopsis)
        stream << ' ' << command.synopsis;
    stream << "\n    " << command.summary << '\n';
}

} // namespace

// The stream is the caller's choice: usage that was asked for goes to standard output, usage after
// a wrong line to standard error.
void PrintUsage(QTextStream& stream) {
    stream << "Usage: vimo [--db FILE|URI] COMMAND [ARGS...]\n\n"
           << "Options:\n"
           << "  --db FILE|URI  the archive database: a file, or a database on a PostgreSQL\n"
           << "                 server named by a postgresql:// URI (default: $VIMO_DB, else\n"
           << "                 vimo20.mdb in this folder)\n"
           << "  -h, --help     print this usage and exit\n"
           << "  --version      print the program's version and exit\n\n"
           << "Commands:\n";
    for (const Subcommand& command : kSubcommands) {
        stream << "  " << command.name;
        if (*command.synopsis)
            stream << ' ' << command.synopsis;
        stream << "\n      " << command.summary << '\n';
    }
    stream << "\nThe commands on an archive's members read a protected archive's password as "
              "one line\nfrom standard input.\n";
    // main returns straight after several of its calls, so the text is flushed here.
    stream.flush();
}

namespace {

// Works on the file or URI it is given and does not look at ctx.databasePath, which is why its row
// has usesDatabase false. A wrong line gives kUsage together with the usage text, a failed
// creation gives kFailure with the reason alone.
int InitDb(CliContext& ctx, const QStringList& args) {
    // An empty name is refused here, before CreateEmptyDatabase is called. The size test comes
    // first, so args[0] is read only when it exists.
    if (args.size() != 1 || args[0].isEmpty()) {
        ctx.err << "vimo: init-db takes one file name or URI\n";
        PrintUsage(ctx.err);
        return kUsage;
    }
    QString error;
    if (!vimo::CreateEmptyDatabase(args[0], &error)) {
        ctx.err << "vimo: init-db: " << error << '\n';
        return kFailure;
    }
    return kSuccess;
}

// The rows named by the words: "image" gives every image row, "image edit" its own; a verb
// without a row of its own ("image info") gives the row whose synopsis names it.
std::vector<const Subcommand*> FindSubcommands(const QStringList& words) {
    // Table names of two words hold one space, so the words edit and image must arrive as image,
    // edit to give "image edit".
    const QString name = words.join(QLatin1Char(' '));
    std::vector<const Subcommand*> found;
    for (const Subcommand& command : kSubcommands) {
        const QString own = QLatin1String(command.name);
        // The added space makes the prefix end at a whole word: "image" finds "image", "image
        // edit", "image preview" and "image print", while "pass" does not find "passwd".
        if (own == name || own.startsWith(name + QLatin1Char(' ')))
            found.push_back(&command);
    }
    // The search in the synopses is left for exactly two words that matched no row; "image edit"
    // has its own row and returns here.
    if (!found.empty() || words.size() != 2)
        return found;
    // Cuts the synopsis at everything but lowercase letters and hyphens. "info|show-info|check
    // FILE... | convert IN OUT" becomes info, show-info, check and convert, so the capital
    // placeholders drop out and "image show-info" finds the "image" row. Options survive with
    // their hyphens, so "add --jobs" finds the "add" row too. The expression is static to be built
    // once, not on each call.
    static const QRegularExpression notAWord(QStringLiteral("[^a-z-]+"));
    for (const Subcommand& command : kSubcommands) {
        if (words[0] == QLatin1String(command.name) && QString::fromLatin1(command.synopsis)
                                                           .split(notAWord, Qt::SkipEmptyParts)
                                                           .contains(words[1]))
            found.push_back(&command);
    }
    // The pointers lead into the static table and stay valid for the whole run. An empty result
    // means the words name nothing.
    return found;
}

// Without words it prints the whole usage, otherwise each row that FindSubcommands gives for them.
// Unknown words count as a wrong line: the message and the usage go to standard error and the
// result is kUsage.
int Help(CliContext& ctx, const QStringList& args) {
    if (args.isEmpty()) {
        PrintUsage(ctx.out);
        return kSuccess;
    }
    const std::vector<const Subcommand*> found = FindSubcommands(args);
    if (found.empty()) {
        ctx.err << "vimo: help: unknown command: " << args.join(QLatin1Char(' ')) << '\n';
        PrintUsage(ctx.err);
        return kUsage;
    }
    // One word can give several rows: "vimo help image" prints four synopses. The flush is left to
    // main, which does it after the command returns.
    for (const Subcommand* command : found)
        PrintSynopsis(ctx.out, *command);
    return kSuccess;
}

} // namespace
} // namespace vimo::cli

// Settles the database path, reads the global options, then looks the next word up in the table
// and gives the rest to that row's function. The exit code is that function's own, or kUsage when
// the line names no known command.
int main(int argc, char* argv[]) {
    using namespace vimo::cli;
    // No application object: no command needs Qt's event machinery (the print helper's run
    // makes its own), and building one is a tenth of the start. The C library takes the
    // user's locale as the application object would set it (its error texts, for one).
    std::setlocale(LC_ALL, "");
    // The database path is settled in steps, the later one winning: the context's own default,
    // then a VIMO_DB that is not empty, then --db.
    CliContext ctx;
    if (const QString fromEnvironment = qEnvironmentVariable("VIMO_DB"); !fromEnvironment.isEmpty())
        ctx.databasePath = fromEnvironment;
    QStringList args;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Options are global only before the command. With "--db x.mdb delete A b.jpg --yes" the loop
    // takes --db and x.mdb and stops at delete, so --yes is left for the command to read.
    while (!args.isEmpty() && args.front().startsWith(QLatin1Char('-'))) {
        // Taken off the list before it is examined, so that args then starts with the option's
        // value, if there is one.
        const QString option = args.takeFirst();
        // Acts as soon as it is met; the words after it are not looked at.
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            PrintUsage(ctx.out);
            return kSuccess;
        }
        if (option == QLatin1String("--version")) {
            ctx.out << "vimo " << VIMO_VERSION << '\n';
            return kSuccess;
        }
        // A --db that ends the line has no value and falls through to the error below, whose
        // wording covers both cases. When --db is given twice, the last one counts.
        if (option == QLatin1String("--db") && !args.isEmpty()) {
            ctx.databasePath = args.takeFirst();
            continue;
        }
        ctx.err << "vimo: unknown option or missing value: " << option << '\n';
        PrintUsage(ctx.err);
        return kUsage;
    }
    // Reached when options alone, or nothing, were given. That is a wrong line, so the usage goes
    // to standard error, unlike with --help.
    if (args.isEmpty()) {
        PrintUsage(ctx.err);
        return kUsage;
    }
    const QString name = args.takeFirst();
    for (const Subcommand& command : kSubcommands) {
        // The whole word must match, case included; abbreviations are not accepted.
        if (name == QLatin1String(command.name)) {
            // The command sees only the words after its name. Its output is flushed here for it,
            // so a command such as Help can return without doing so.
            const int code = command.run(ctx, args);
            ctx.out.flush();
            ctx.err.flush();
            return code;
        }
    }
    ctx.err << "vimo: unknown command: " << name << '\n';
    PrintUsage(ctx.err);
    return kUsage;
}
