#include "app/cli/catalogue_commands.h"

#include "app/cli/cli_session.h"
#include "archive/form_desc_model.h"
#include "archive/password_hash.h"

#include <optional>

namespace vimo::cli {

int ListArchives(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (!words.arguments.isEmpty() || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("archives takes no arguments"));
    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    for (const QString& name : session.manager.catalogue.archiveList().texts())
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
            session.ui.refuse(*refusal);
            return session.Finish(false);
        }
    }
    if (!session.Open())
        return session.Finish(false);

    session.ui.setAnswer(words.passwordStdin ? AnswerYes : AnswerNo);
    session.ui.queueInput(name);
    session.ui.setDialogFiller([&password](DialogModel& dialog) {
        auto* form = dynamic_cast<FormPasswordModel*>(&dialog);
        if (!form || !password)
            return;
        form->setTextPassword(*password);
        form->setTextVerify(*password);
        form->Ok();
    });
    session.manager.catalogue.CreateNewArchiveCommand();
    if (password)
        WipeText(*password);
    return session.Finish(session.manager.state.currentArchiveName == name);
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
    EntryList& list = session.manager.catalogue.archiveList();
    for (int index : indexes)
        list.setSelected(index, true);

    session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);
    session.AnswerFormGetFromInput();
    session.manager.catalogue.DeleteArchiveMenuCommand();

    QStringList kept;
    for (const QString& name : words.arguments) {
        if (list.indexOf(name) >= 0 && !kept.contains(name))
            kept << name;
    }
    if (!kept.isEmpty())
        session.ui.refuse(QStringLiteral("vimo: not deleted: ") + kept.join(QStringLiteral(", ")));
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
    if (!session.Open() || !session.OpenArchiveNamed(name))
        return session.Finish(false);
    for (const QString& line : session.manager.catalogue.memberList().texts())
        ctx.out << line << '\n';
    return session.Finish(true);
}

int ExportListCli(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 1 || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("export takes one archive name"));
    const QString name = words.arguments[0];

    Session session(ctx);
    QList<int> indexes;
    if (!session.Open() || !session.FindArchives({name}, indexes))
        return session.Finish(false);
    // The archive under the cursor; its password, if any, from standard input.
    session.manager.catalogue.archiveList().setCurrent(indexes[0]);
    session.AnswerFormGetFromInput();
    return session.Finish(session.manager.listCommands.ExportListCommand());
}

int SearchCli(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 2 || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("search takes an archive name and a text"));
    const QString name = words.arguments[0];
    const QString text = words.arguments[1];

    Session session(ctx);
    if (!session.Open() || !session.OpenArchiveNamed(name))
        return session.Finish(false);
    // The text is typed into the search dialog and OK pressed; a text OK refuses leaves the
    // dialog open, and its close box then ends the search.
    session.ui.setDialogFiller([&text](DialogModel& dialog) {
        if (auto* form = dynamic_cast<FormDescModel*>(&dialog)) {
            form->setTextDesc(text);
            form->Ok();
        }
    });
    // The matching lines go out before the box that reports them.
    EntryList& list = session.manager.catalogue.memberList();
    session.ui.setBeforeBox([&] {
        for (const int index : list.selectedIndexes())
            ctx.out << list.text(index) << '\n';
    });
    session.manager.listCommands.SearchCommand();
    return session.Finish(true);
}

} // namespace vimo::cli
