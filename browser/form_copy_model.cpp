/*
 * Carries out OK and Cancel for a dialog that copies or renames the selected file, with the
 * caption choosing which. Both ways append the typed name to currentFolder, which has to end with
 * "/". A failed file operation sets lastResult to 1, shows a message and leaves the dialog open
 * for another try, while success ends in Done.
 */
#include "browser/form_copy_model.h"

#include "browser/disk_file_commands.h"
#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

namespace vimo {

QString CopyFailureText(const QString& source, const QString& typed) {
    return QStringLiteral("Couldn't copy '") + source + QStringLiteral("' to '") + typed +
           QLatin1Char('\'');
}

QString RenameFailureText(const QString& source, const QString& typed) {
    return QStringLiteral("Couldn't rename '") + FileNamePart(source) + QStringLiteral("' to '") +
           typed + QLatin1Char('\'');
}

void FormCopyModel::Ok() {
    // "Copy a.bmp" gives "Copy" and "Rename a.bmp" gives "Rena"; with any other caption OK does
    // nothing.
    const QString mode = caption_.left(4);
    if (mode == QStringLiteral("Copy"))
        CopyOk();
    else if (mode == QStringLiteral("Rena"))
        RenameOk();
}

void FormCopyModel::CopyOk() {
    if (textTo_.isEmpty()) {
        helpers_.ShowError(kCopyNoName);
        return;
    }
    // With currentFolder "/pics/" and "old/a.bmp" typed, the target is "/pics/old/a.bmp".
    const QString target = state_.currentFolder + textTo_;
    const QString& source = panes_.selectedFile();
    // A copy onto the file itself (under another spelling or through a link) has nothing to
    // copy: it is refused before any question.
    if (files::SameFile(source, target)) {
        state_.lastResult = 1;
        helpers_.ShowError(CopyFailureText(source, textTo_));
        return;
    }
    // The old file goes only when the copy has replaced it whole.
    if (AskToReplace(target, helpers_) == OverwriteAnswer::Keep)
        return;
    state_.lastResult = 0;
    if (!files::CopyFileWhole(source, target)) {
        state_.lastResult = 1;
        helpers_.ShowError(CopyFailureText(source, textTo_));
        return;
    }
    Done();
}

void FormCopyModel::RenameOk() {
    if (textTo_.isEmpty()) {
        helpers_.ShowError(kRenameNoName);
        return;
    }
    const QString& source = panes_.selectedFile();
    state_.lastResult = 0;
    // No question comes first: a name already in use is reported with the same message as any
    // other failed rename.
    if (!files::RenameNoReplace(source, state_.currentFolder + textTo_)) {
        state_.lastResult = 1;
        helpers_.ShowError(RenameFailureText(source, textTo_));
        return;
    }
    Done();
}

void FormCopyModel::Done() {
    // Hiding comes before the pending events, so that they can take the dialog off the screen
    // before the folder is read again.
    state_.lastResult = kOk;
    Hide();
    helpers_.PendingEvents();
    panes_.RefreshFilePane();
}

void FormCopyModel::Cancel() {
    // This is the same value a failed copy or rename leaves, so lastResult alone does not tell the
    // two apart.
    state_.lastResult = kCancel;
    Hide();
    helpers_.PendingEvents();
}

} // namespace vimo
