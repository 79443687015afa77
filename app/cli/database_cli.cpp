/*
 * Runs the whole-database commands (compact, copy and check) through the archive manager's own
 * command object. Each function refuses a wrong line before it builds a session, then sets the
 * answers the command will ask for, runs it and checks the state it left behind. A command that
 * would end the program sets a flag instead, which compact and copy read before they report
 * success.
 */
#include "app/cli/database_cli.h"

#include "archive/pg_handles.h"

#include "app/cli/cli_session.h"
#include "archive/database_commands.h"

namespace vimo::cli {

namespace {

// A session whose database commands end it (with a failure) where the window's would end
// the program.
struct DatabaseSession {
    // The hook keeps a pointer to this object, so a DatabaseSession must stay where it was built
    // and not be copied or moved.
    explicit DatabaseSession(CliContext& ctx) : session(ctx) {
        session.manager.databaseCommands.hooks.endProgram = [this] { ended = true; };
    }
    DatabaseFileCommands& commands() { return session.manager.databaseCommands; }

    Session session;
    bool ended = false;
};

} // namespace

int CompactDatabaseCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (!words.arguments.isEmpty() || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("compact takes no arguments"));
    if (words.yes && words.no)
        return UsageError(ctx, QStringLiteral("compact takes --yes or --no, not both"));

    DatabaseSession run(ctx);
    if (!run.session.Open())
        return run.session.Finish(false);
    // --yes is the confirmation itself; without it the question is shown with its answer.
    run.session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);
    // With --yes no question is printed. With --no, or neither flag, the question appears on
    // standard output followed by "No".
    run.session.ui.setQuietQuestions(words.yes);
    run.commands().CompactDatabase();
    // A No answer is not in itself a failure: the result depends on the database being open
    // afterwards, no end of program and no error box.
    return run.session.Finish(!run.ended && run.session.manager.db.IsOpen());
}

int CopyDatabaseCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 1 || words.arguments[0].isEmpty() || words.yes || words.no ||
        words.passwordStdin)
        return UsageError(ctx, QStringLiteral("copy-db takes one target file name or URI"));
    const QString target = words.arguments[0];
    // The save dialog's own pattern characters: such a name stands for a cancelled dialog (a
    // URI's query is not one).
    if (!pg::IsServerName(target) &&
        (target.contains(QLatin1Char('*')) || target.contains(QLatin1Char('?'))))
        return UsageError(ctx, QStringLiteral("copy-db: the target name holds '*' or '?'"));

    DatabaseSession run(ctx);
    if (!run.session.Open())
        return run.session.Finish(false);
    // The name must be queued before the command runs; with an empty queue the file dialog would
    // return its preset, which counts as cancelled.
    run.session.ui.queueFileName(target);
    run.commands().CopyDatabase();
    if (run.ended || run.session.ui.errorShown())
        return run.session.Finish(false);
    // The copy is open now; it must be whole and ours.
    ArchiveDatabase& db = run.session.manager.db;
    // A different name means that the copy did not become the open database, for instance after a
    // dialog that ended without an error box. The schema check then covers a copy that opened but
    // is not valid.
    if (db.Name() != target || db.CheckSchema() != 0) {
        run.session.ui.refuse(QStringLiteral("vimo: the copy ") + pg::ShownName(target) +
                              QStringLiteral(" does not pass the schema check"));
        return run.session.Finish(false);
    }
    return run.session.Finish(true);
}

int CheckDatabaseCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (!words.arguments.isEmpty() || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("check-db takes no arguments"));

    DatabaseSession run(ctx);
    // Session::Open is not called here: the command gets the path itself, and the archive list is
    // not needed.
    if (!run.commands().CheckDatabaseFile(ctx.databasePath))
        return run.session.Finish(false);
    ctx.out << "ok: " << pg::ShownName(ctx.databasePath) << '\n';
    return run.session.Finish(true);
}

} // namespace vimo::cli
