#include "app/cli/catalogue_commands.h"

#include "app/cli/console_ui.h"
#include "archive/catalogue.h"
#include "archive/password_hash.h"

#include <optional>

namespace vimo::cli {

namespace {

// The parsed words after a subcommand: its flags (anywhere) and its other arguments. "--"
// ends the flags, so a name may begin with a dash.
struct Words {
    QStringList arguments;
    bool yes = false;
    bool no = false;
    bool passwordStdin = false;
    QString unknownOption;
};

Words ParseWords(const QStringList& args) {
    Words words;
    bool flagsEnded = false;
    for (const QString& arg : args) {
        if (!flagsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (arg == QLatin1String("--"))
                flagsEnded = true;
            else if (arg == QLatin1String("--yes"))
                words.yes = true;
            else if (arg == QLatin1String("--no"))
                words.no = true;
            else if (arg == QLatin1String("--password-stdin"))
                words.passwordStdin = true;
            else if (words.unknownOption.isEmpty())
                words.unknownOption = arg;
            continue;
        }
        words.arguments << arg;
    }
    return words;
}

int UsageError(CliContext& ctx, const QString& text) {
    ctx.err << "vimo: " << text << '\n';
    PrintUsage(ctx.err);
    return kUsage;
}

// One program run over the catalogue: state, console Ui, database and the catalogue.
class Session {
public:
    explicit Session(CliContext& ctx) : ctx_(ctx), ui_(ctx.out, ctx.err) {}

    // Opens the database as start-up does, with the same messages, and fills the list.
    bool Open() {
        const QString path = ctx_.databasePath;
        if (db_.OpenArchiveDatabase(path) != 0) {
            catalogue_.helpers().ShowError(QStringLiteral("Can't open the Vimo database: ") + path +
                                           QLatin1Char('.'));
            return false;
        }
        if (db_.CheckSchema() != 0) {
            catalogue_.helpers().ShowError(
                QStringLiteral("The database '") + path +
                QStringLiteral("' in this directory is not a valid Vimo 2.0 database.  "
                               "Please replace it with the valid database."));
            return false;
        }
        catalogue_.FillArchiveList();
        return true;
    }

    // The archive list's entry of each name; refuses (and answers false) unknown names.
    bool FindArchives(const QStringList& names, QList<int>& indexes) {
        bool all = true;
        for (const QString& name : names) {
            const int index = catalogue_.archiveList().indexOf(name);
            if (index < 0) {
                ui_.refuse(QStringLiteral("vimo: there is no archive named '") + name +
                           QStringLiteral("'"));
                all = false;
            }
            indexes << index;
        }
        return all;
    }

    // One line of standard input as a password; nullopt (after saying why) at the end of
    // the input or for a line longer than the dialogs take.
    std::optional<QString> ReadPassword() {
        QString line;
        if (!ctx_.in.readLineInto(&line)) {
            ui_.refuse(QStringLiteral("vimo: no password on standard input"));
            return std::nullopt;
        }
        if (line.size() > FormGetModel::kMaxLength) {
            WipeText(line);
            ui_.refuse(QStringLiteral("vimo: a password has at most %1 characters")
                           .arg(FormGetModel::kMaxLength));
            return std::nullopt;
        }
        return line;
    }

    // formGet takes its password from standard input; without one it is cancelled.
    void AnswerFormGetFromInput() {
        ui_.setDialogFiller([this](DialogModel& dialog) {
            auto* form = dynamic_cast<FormGetModel*>(&dialog);
            if (!form)
                return;
            std::optional<QString> password = ReadPassword();
            if (!password)
                return; // left open: the close box cancels it
            form->setTextPassword(*password);
            WipeText(*password);
            form->Ok();
        });
    }

    int Finish(bool succeeded) {
        ctx_.out.flush();
        return succeeded && !ui_.errorShown() ? kSuccess : kFailure;
    }

    CliContext& ctx_;
    ConsoleUi ui_;
    AppState state_;
    ArchiveDatabase db_;
    Catalogue catalogue_{state_, ui_, db_};
};

} // namespace

int ListArchives(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (!words.arguments.isEmpty() || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("archives takes no arguments"));
    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    for (const QString& name : session.catalogue_.archiveList().texts())
        ctx.out << name << '\n';
    return session.Finish(true);
}

int CreateArchiveCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 1 || words.arguments[0].isEmpty() || words.yes || words.no)
        return UsageError(ctx, QStringLiteral("create takes one archive name"));
    const QString name = words.arguments[0];

    Session session(ctx);
    std::optional<QString> password;
    if (words.passwordStdin) {
        // Checked before anything is created: a refused password must not leave an
        // archive without one behind.
        password = session.ReadPassword();
        if (!password)
            return session.Finish(false);
        if (const std::optional<QString> refusal =
                FormPasswordModel::Refusal(*password, *password)) {
            WipeText(*password);
            session.ui_.refuse(*refusal);
            return session.Finish(false);
        }
    }
    if (!session.Open())
        return session.Finish(false);

    session.ui_.setAnswer(words.passwordStdin ? AnswerYes : AnswerNo);
    session.ui_.queueInput(name);
    session.ui_.setDialogFiller([&password](DialogModel& dialog) {
        auto* form = dynamic_cast<FormPasswordModel*>(&dialog);
        if (!form || !password)
            return;
        form->setTextPassword(*password);
        form->setTextVerify(*password);
        form->Ok();
    });
    session.catalogue_.CreateNewArchiveCommand();
    if (password)
        WipeText(*password);
    return session.Finish(session.state_.currentArchiveName == name);
}

int DropArchives(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.isEmpty() || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("drop takes one or more archive names"));
    if (words.yes && words.no)
        return UsageError(ctx, QStringLiteral("drop takes --yes or --no, not both"));

    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    QList<int> indexes;
    if (!session.FindArchives(words.arguments, indexes))
        return session.Finish(false);
    EntryList& list = session.catalogue_.archiveList();
    for (int index : indexes)
        list.setSelected(index, true);

    session.ui_.setAnswer(words.yes ? AnswerYes : AnswerNo);
    session.AnswerFormGetFromInput();
    session.catalogue_.DeleteArchiveMenuCommand();

    QStringList kept;
    for (const QString& name : words.arguments) {
        if (list.indexOf(name) >= 0 && !kept.contains(name))
            kept << name;
    }
    if (!kept.isEmpty())
        session.ui_.refuse(QStringLiteral("vimo: not deleted: ") + kept.join(QStringLiteral(", ")));
    return session.Finish(kept.isEmpty());
}

int ListMembersCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 1 || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("list takes one archive name"));
    const QString name = words.arguments[0];

    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    QList<int> indexes;
    if (!session.FindArchives({name}, indexes))
        return session.Finish(false);
    session.catalogue_.archiveList().setCurrent(indexes[0]);
    session.AnswerFormGetFromInput();
    session.catalogue_.OpenArchive();
    if (session.state_.currentArchiveName != name)
        return session.Finish(false);
    for (const QString& line : session.catalogue_.memberList().texts())
        ctx.out << line << '\n';
    return session.Finish(true);
}

} // namespace vimo::cli
