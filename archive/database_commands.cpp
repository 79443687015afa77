#include "archive/database_commands.h"

#include "archive/pg_handles.h"
#include "archive/store_copy.h"
#include "browser/disk_file_commands.h"
#include "core/ui.h"

namespace vimo {

QString CantOpenText(const QString& fileName, const QString& reason) {
    QString text = QStringLiteral("Can't open ") + pg::ShownName(fileName) + QLatin1Char('.');
    if (pg::IsServerName(fileName) && !reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}

QString NotValidText(const QString& fileName) {
    return QStringLiteral("The database '") + pg::ShownName(fileName) +
           QStringLiteral("' in this directory is not a valid Vimo 2.0 database.");
}

QString CouldntCopyText(const QString& source) {
    return QStringLiteral("Couldn't copy ") + pg::ShownName(source) + QLatin1Char('.');
}

QString CompactQuestionText() {
    return QStringLiteral(
        "This procedure can take a long time, depending on how many graphic files you have in "
        "your database and their respective sizes.  In other words, this may be a good time to "
        "go to the bathroom or eat lunch.  Are you sure you want to compact the database?");
}

QString CompactFailureText(const QString& engineText) {
    return QStringLiteral("Error in compacting database: ") + engineText;
}

QString DefaultDatabaseLostText() {
    return QStringLiteral("Can't open the default database, vimo20.mdb.  Terminating the program.");
}

void DatabaseFileCommands::OpenNewDatabase() {
    // The database is closed for a while: no other command may be using it meanwhile, and
    // none may start while this one lets events run.
    const CommandGuard guard(state_);
    if (!guard.active())
        return;
    const QString chosen =
        helpers_.ui().fileDialog(FileDialogMode::Open, kDatabasePattern, kDatabasePattern);
    if (chosen == kDatabasePattern || chosen.isEmpty())
        return;

    const QString previous = db_.Name();
    db_.Close();
    if (db_.OpenArchiveDatabase(chosen) != 0) {
        helpers_.ShowError(CantOpenText(chosen, db_.LastError()));
        if (!FallBackToDefault())
            return;
    }
    if (db_.CheckSchema() != 0) {
        helpers_.ShowError(NotValidText(chosen));
        // The lists and the caption still show the previous database: make it current again.
        if (!previous.isEmpty())
            ReopenPrevious(previous);
        return;
    }
    ShowNewDatabase(false);
}

void DatabaseFileCommands::CopyDatabase() {
    const CommandGuard guard(state_);
    if (!guard.active())
        return;
    const QString target =
        helpers_.ui().fileDialog(FileDialogMode::Save, kDatabasePattern, kDatabasePattern);
    if (target == kDatabasePattern || target.isEmpty())
        return;

    const QString source = db_.Name();
    // Copying a file onto itself would empty it: refused while the database is still open.
    if (files::SameFile(source, target)) {
        helpers_.ShowError(CouldntCopyText(source));
        return;
    }
    helpers_.BusyOn();
    bool copied = false;
    if (db_.IsServer() || pg::IsServerName(target)) {
        // Between stores the rows go across one by one.
        if (source == target) {
            helpers_.BusyOff();
            helpers_.ShowError(CouldntCopyText(source));
            return;
        }
        QString error;
        copied = CopyStore(db_, target, &error, [this] { helpers_.PendingEvents(); });
    } else {
        // A read transaction held over the whole copy: no program commits into the file
        // meanwhile (its writers wait), so the copy is one state of the database. Written
        // under a new name beside the target and renamed into place only when whole. (The
        // copy closing its own descriptor of the file drops this process's lock on it, but
        // only once the copy is whole; the transaction ends right after.)
        Transaction reading(db_, ArchiveDatabase::Intent::Read);
        copied = reading.active() &&
                 db_.Execute(QStringLiteral("SELECT count(*) FROM sqlite_master")) &&
                 files::CopyFileWhole(source, target);
    }
    db_.Close();
    helpers_.BusyOff();
    if (!copied) {
        helpers_.ShowError(CouldntCopyText(source));
        ReopenPrevious(source);
        return;
    }
    if (db_.OpenArchiveDatabase(target) != 0) {
        helpers_.ShowError(CantOpenText(target, db_.LastError()));
        ReopenPrevious(source);
        return;
    }
    if (db_.CheckSchema() != 0) {
        helpers_.ShowError(NotValidText(target));
        ReopenPrevious(source);
        return;
    }
    // The copy holds the same archives under the same numbers.
    ShowNewDatabase(true);
}

void DatabaseFileCommands::CompactDatabase() {
    const CommandGuard guard(state_);
    if (!guard.active())
        return;
    if (helpers_.AskYesNo(CompactQuestionText()) != AnswerYes)
        return;
    helpers_.BusyOn();
    state_.lastResult = 0;
    QString error;
    // In place on the open database: the content is the same, so the lists, the current
    // archive and the caption stay.
    if (!db_.Compact(&error)) {
        state_.lastResult = 1;
        helpers_.ShowError(CompactFailureText(error));
        return;
    }
    helpers_.BusyOff();
}

bool DatabaseFileCommands::CheckDatabaseFile(const QString& fileName) {
    if (db_.OpenArchiveDatabase(fileName) != 0) {
        helpers_.ShowError(CantOpenText(fileName, db_.LastError()));
        return false;
    }
    if (db_.CheckSchema() != 0) {
        helpers_.ShowError(NotValidText(fileName));
        db_.Close();
        return false;
    }
    return true;
}

bool DatabaseFileCommands::ReopenPrevious(const QString& previous) {
    if (db_.OpenArchiveDatabase(previous) == 0)
        return true;
    helpers_.ShowError(CantOpenText(previous, db_.LastError()));
    if (!FallBackToDefault())
        return false;
    if (db_.CheckSchema() != 0) {
        db_.Close();
        helpers_.ShowError(DefaultDatabaseLostText());
        if (hooks.endProgram)
            hooks.endProgram();
        return false;
    }
    ShowNewDatabase(false);
    return false;
}

bool DatabaseFileCommands::FallBackToDefault() {
    if (db_.OpenArchiveDatabase(kDefaultDatabaseName) == 0)
        return true;
    helpers_.ShowError(DefaultDatabaseLostText());
    if (hooks.endProgram)
        hooks.endProgram();
    return false;
}

void DatabaseFileCommands::ShowNewDatabase(bool keepCurrentArchive) {
    catalogue_.FillArchiveList();
    if (keepCurrentArchive)
        catalogue_.memberList().clear();
    else
        catalogue_.ForgetCurrentArchive();
    UpdateCaption();
}

void DatabaseFileCommands::UpdateCaption() {
    if (hooks.updateCaption)
        hooks.updateCaption();
}

} // namespace vimo
