#include "archive/database_commands.h"

#include "archive/blob_transfer.h"
#include "browser/disk_file_commands.h"
#include "core/ui.h"

#include <QFile>
#include <QFileInfo>

namespace vimo {

QString CantOpenText(const QString& fileName) {
    return QStringLiteral("Can't open ") + fileName + QLatin1Char('.');
}

QString NotValidText(const QString& fileName) {
    return QStringLiteral("The database '") + fileName +
           QStringLiteral("' in this directory is not a valid Vimo 2.0 database.");
}

QString CouldntCopyText(const QString& source) {
    return QStringLiteral("Couldn't copy ") + source + QLatin1Char('.');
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

namespace {

// The file a database name stands for: a symbolic link is followed, so that replacing the
// file keeps the link (and the file stays on its own file system).
QString RealFile(const QString& name) {
    const QString real = QFileInfo(name).canonicalFilePath();
    return real.isEmpty() ? name : real;
}

} // namespace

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
        helpers_.ShowError(CantOpenText(chosen));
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
    db_.Close();
    helpers_.BusyOn();
    // Written under a new name beside the target and renamed into place only when whole.
    const bool copied = files::CopyFileWhole(source, target);
    helpers_.BusyOff();
    if (!copied) {
        helpers_.ShowError(CouldntCopyText(source));
        ReopenPrevious(source);
        return;
    }
    // No schema check: the copy is a copy of a checked database.
    if (db_.OpenArchiveDatabase(target) != 0) {
        helpers_.ShowError(CantOpenText(target));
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

    const QString name = db_.Name();
    const QString real = RealFile(name);
    // Beside the database, not in the working folder: the rename below must stay on one
    // file system.
    const QString folder = QFileInfo(real).absolutePath() + QLatin1Char('/');
    BlobTransfer transfer(state_, helpers_, db_);
    const std::optional<QString> drawn = transfer.MakeTempPath(folder);
    if (!drawn) {
        helpers_.ShowError(TempFileFailureText(folder));
        return;
    }
    const QString temp = *drawn + QStringLiteral(".mdb");

    db_.Close();
    state_.lastResult = 0;
    QString error;
    bool compacted = ArchiveDatabase::CompactDatabase(real, temp, &error);
    if (compacted) {
        QFile::setPermissions(temp, QFile::permissions(real));
        // One rename replaces the file whole: at every moment the name holds either the old
        // database or the whole compacted one.
        compacted = ArchiveDatabase::ReplaceFile(temp, real, &error);
        if (!compacted)
            QFile::remove(temp);
    }
    if (!compacted) {
        state_.lastResult = 1;
        helpers_.ShowError(CompactFailureText(error));
        ReopenPrevious(name);
        return;
    }
    // The content is the same: the lists, the current archive and the caption stay.
    if (db_.OpenArchiveDatabase(name) != 0) {
        helpers_.ShowError(CantOpenText(name));
        ReopenPrevious(name);
        return;
    }
    helpers_.BusyOff();
}

bool DatabaseFileCommands::CheckDatabaseFile(const QString& fileName) {
    if (db_.OpenArchiveDatabase(fileName) != 0) {
        helpers_.ShowError(CantOpenText(fileName));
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
    helpers_.ShowError(CantOpenText(previous));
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
