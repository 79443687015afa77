/*
 * Carries out the archive commands of the command line, mostly by running the program's own menu
 * commands with prepared answers instead of a person. A command first checks its words and returns
 * a usage error before any Session exists; after that, every way out goes through Session::Finish.
 * Answers, queued input and dialog fillers must be in place before the menu command starts, since
 * they are used while it runs. Protecting an archive and changing its password use no dialog: they
 * share one helper that writes the key record to the database.
 */
#include "app/cli/catalogue_commands.h"

#include "app/cli/cli_session.h"
#include "archive/form_desc_model.h"
#include "archive/password_hash.h"
#include "archive/protect.h"

#include <optional>

namespace vimo::cli {

int ListArchives(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    // Tested before the number of arguments, so that a mistyped option is named instead of being
    // answered with the general usage text.
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (!words.arguments.isEmpty() || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("archives takes no arguments"));
    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    // One name a line and nothing else, so that scripts can read it; an empty catalogue prints
    // nothing and is still a success.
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

    // Not opened yet: the password is read and checked through this session first, and Finish also
    // ends one that was never opened.
    Session session(ctx);
    std::optional<QString> password;
    if (words.passwordStdin) {
        // Checked before anything is created: a refused password must not leave an
        // archive without one behind.
        password = session.ReadPassword();
        if (!password)
            return session.Finish(false);
        // The password is read once and given as both entries, so a mismatch between the two
        // cannot be the reason for a refusal.
        if (const std::optional<QString> refusal =
                FormPasswordModel::Refusal(*password, *password)) {
            WipeText(*password);
            session.ui.refuse(*refusal);
            return session.Finish(false);
        }
    }
    if (!session.Open())
        return session.Finish(false);

    // Yes only when a password was supplied, so that without one the dialog's filler has nothing
    // to enter.
    session.ui.setAnswer(words.passwordStdin ? AnswerYes : AnswerNo);
    session.ui.queueInput(name);
    // The filler holds the password by reference and is called while the command below runs, so
    // the text may be wiped only after that. Other kinds of dialog, or a run without a password,
    // are left untouched.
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
    // The menu command gives no result here, so success is read from the state: the new archive
    // must have become the current one, under exactly the name asked for.
    return session.Finish(session.manager.state.currentArchiveName == name);
}

int DropArchives(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.isEmpty() || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("drop takes one or more archive names"));
    // Giving neither is allowed and counts as no, so nothing is confirmed by default.
    if (words.yes && words.no)
        return UsageError(ctx, QStringLiteral("drop takes --yes or --no, not both"));

    Session session(ctx);
    if (!session.Open())
        return session.Finish(false);
    QList<int> indexes;
    // All names are looked up before any is selected, so one that cannot be found stops the
    // command before anything is deleted.
    if (!session.FindArchives(words.arguments, indexes))
        return session.Finish(false);
    // A reference to the manager's own list, not a copy: the selection made here is what the
    // delete command works on, and afterwards the list shows what is left.
    EntryList& list = session.manager.catalogue.archiveList();
    for (int index : indexes)
        list.setSelected(index, true);

    // Both the answer and the source of passwords have to be set before the delete command asks
    // for them.
    session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);
    session.AnswerFormGetFromInput();
    session.manager.catalogue.DeleteArchiveMenuCommand();

    // What was deleted is learned from the list: a name still in it was kept. A name given twice
    // is reported once, so "drop A B A" with A left over reports A alone, and one kept archive
    // makes the whole command fail.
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
    // The members can be listed only once the archive is open, and the second call is not made
    // when the first fails.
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
    // Unlike listing and searching, this does not open the archive itself; it finds its place in
    // the list, and the export command works from the cursor.
    if (!session.Open() || !session.FindArchives({name}, indexes))
        return session.Finish(false);
    // The archive under the cursor; its password, if any, from standard input.
    session.manager.catalogue.archiveList().setCurrent(indexes[0]);
    session.AnswerFormGetFromInput();
    // The export command reports its own success, which becomes the result.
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
        // Only the search dialog is filled in; the text is held by reference and outlives the
        // command.
        if (auto* form = dynamic_cast<FormDescModel*>(&dialog)) {
            form->setTextDesc(text);
            form->Ok();
        }
    });
    // The matching lines go out before the box that reports them.
    EntryList& list = session.manager.catalogue.memberList();
    // The search leaves its matches selected in the member list, and this prints them from there.
    // It has to be set before the search runs, because the box appears during it.
    session.ui.setBeforeBox([&] {
        for (const int index : list.selectedIndexes())
            ctx.out << list.text(index) << '\n';
    });
    session.manager.listCommands.SearchCommand();
    // A search without a match is a success too; only an archive that could not be opened fails.
    return session.Finish(true);
}

namespace {

// Opens the named archive (its current password, if any, from standard input), reads the new
// password and stores a key record for it, keeping the archive's data key when it has one.
// The key, held for the archive, on success.
std::optional<ArchiveKey> SetNewPassword(Session& session, const QString& name,
                                         bool mustBeProtected) {
    // Opening comes before the new password is read, so on standard input the current password
    // stands first and the new one after it.
    if (!session.Open() || !session.OpenArchiveNamed(name))
        return std::nullopt;
    ArchiveDatabase& db = session.manager.db;
    const int32_t number = session.manager.state.currentArchiveNumber;
    // Null means that no key is held for the archive. With mustBeProtected false a key that is
    // held is no obstacle: its password is then simply replaced.
    const ArchiveKey* held = db.KeyOf(number);
    if (mustBeProtected && held == nullptr) {
        session.ui.refuse(QStringLiteral("vimo: ") + name +
                          QStringLiteral(" has no password; vimo protect sets one"));
        return std::nullopt;
    }
    std::optional<QString> password = session.ReadPassword();
    if (!password)
        return std::nullopt;
    if (password->isEmpty()) {
        session.ui.refuse(QStringLiteral("vimo: the new password is empty"));
        return std::nullopt;
    }
    std::optional<ArchiveKey> key;
    // Keeping the data key lets members already sealed with it stay as they are, since only the
    // record made from the password changes. If no random key can be made, key stays empty, and so
    // does the record below.
    if (held != nullptr)
        key = *held;
    else if (std::shared_ptr<const keys::DataKey> dataKey = keys::DataKey::Random())
        key = ArchiveKey{number, std::move(dataKey), keys::NewRecordId()};
    const std::optional<QString> record =
        key ? keys::MakeKeyRecord(*password, *key->key, key->id) : std::nullopt;
    // Wiped straight after its last use, before the database is touched, so the success and error
    // paths below are both covered.
    WipeText(*password);
    int64_t changed = 0;
    // An UPDATE that matches no row is not an error in SQL, so the number of changed rows is
    // checked too: 0 would mean that the record was stored nowhere.
    if (!record ||
        !db.Execute(QStringLiteral("UPDATE Archives SET Password=? WHERE Number=?"),
                    {*record, number}, &changed) ||
        changed != 1) {
        session.manager.helpers.ShowError(QStringLiteral("The password of '") + name +
                                          QStringLiteral("' could not be set."));
        return std::nullopt;
    }
    // Only after the record is stored; otherwise the program could seal members with a key that no
    // password in the database leads to.
    db.SetArchiveKey(key);
    return key;
}

} // namespace

int ProtectArchiveCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    // The option for standard input is refused because this command reads its passwords from there
    // anyway.
    if (words.arguments.size() != 1 || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("protect takes one archive name"));
    Session session(ctx);
    const std::optional<ArchiveKey> key = SetNewPassword(session, words.arguments[0], false);
    if (!key)
        return session.Finish(false);
    // The password is already stored at this point, so a failure while sealing does not take it
    // back. Running protect again is accepted, as false was passed above, and goes on with the
    // same data key. The callback lets pending events through during the work.
    const SealOutcome outcome = SealPlainMembers(
        session.manager.db, *key, [&session] { session.manager.helpers.PendingEvents(); });
    if (!outcome.ok())
        session.manager.helpers.ShowError(QStringLiteral("'") + outcome.failedName +
                                          QStringLiteral("' could not be sealed."));
    return session.Finish(outcome.ok());
}

int ChangePasswordCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (!words.unknownOption.isEmpty())
        return UsageError(ctx, QStringLiteral("unknown option: ") + words.unknownOption);
    if (words.arguments.size() != 1 || words.yes || words.no || words.passwordStdin)
        return UsageError(ctx, QStringLiteral("passwd takes one archive name"));
    Session session(ctx);
    // No sealing follows, because the data key stays the same; true makes an archive without a
    // password an error instead of protecting it.
    return session.Finish(SetNewPassword(session, words.arguments[0], true).has_value());
}

} // namespace vimo::cli
