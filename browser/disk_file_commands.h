#pragma once
// The disk file commands of the file pane's pop-up menu: "Copy", "Rename", "Move" and
// "Delete", their dialogs formCopy and formMove, and DeleteSelectedFiles, which the Delete
// key of the file pane runs as well.

#include "browser/form_copy_model.h"
#include "browser/form_move_model.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vimo {

struct AppState;
class CommandHelpers;
class DiskPanes;

// Texts the delete shows.
// "Do you really want to delete 'NAMES'?" with the names joined by ", ".
QString DeleteQuestionText(const QStringList& names);
// "Couldn't delete 'NAMES'" with the names that could not be deleted joined by ", ".
QString DeleteFailureText(const QStringList& names);

namespace files {

// What a whole copy is for. Copy: a new file with its own times, its bytes and its name on
// the disk before the call returns (a power cut loses neither). Move: the source's access and
// modification times kept, and the copy only complete in the system (a killed program loses
// nothing; the disk catches up as it does after mv), since waiting for the disk would make a
// move across file systems several times slower than mv.
enum class CopyMode { Copy, Move };

// Copies the regular file at source to target whole or not at all: the bytes go into a new
// file made exclusively in the target's folder (never through a link), which takes the
// source's permission bits and then is renamed over the target in one step. Any entry at
// target other than a folder is replaced (a link itself, never its target); on failure the
// target is as it was and no other file is left behind.
bool CopyFileWhole(const QString& source, const QString& target, CopyMode mode = CopyMode::Copy);

// Gives the file at source the name target, failing when anything is at target already
// (a rename never replaces). Where the file system cannot rename without replacing, a hard
// link to the new name followed by removing the old name does the same.
bool RenameNoReplace(const QString& source, const QString& target);

// True when both paths name the same file (the same inode on the same device), a path
// that is a link to the other one included.
bool SameFile(const QString& a, const QString& b);
// Moves a regular file, replacing a file of that name at the target without a question:
// within one file system by one rename, across file systems by a whole copy (CopyFileWhole,
// CopyMode::Move) and then deleting the source (a source that cannot be deleted stays in
// both places). False when the file could not be put at the target; then the target is as
// it was.
bool MoveFile(const QString& source, const QString& target);

} // namespace files

class DiskFileCommands {
public:
    // state, helpers and panes outlive the commands. clearPreviewBox empties the main
    // window's preview box (may be empty).
    DiskFileCommands(AppState& state, CommandHelpers& helpers, DiskPanes& panes,
                     std::function<void()> clearPreviewBox);
    DiskFileCommands(const DiskFileCommands&) = delete;
    DiskFileCommands& operator=(const DiskFileCommands&) = delete;

    // The menu items. Each sets the in-command flag while it runs without testing it first;
    // when another command was running (its pending events opened the menu) the flag is
    // left set for that command on the way out.
    void CopyCommand();   // menuCopy: formCopy in copy mode
    void RenameCommand(); // menuRename: formCopy in rename mode
    void MoveCommand();   // menuMove: formMove
    void DeleteCommand(); // menuDelete: DeleteSelectedFiles

    // Deletes the selected files of the file pane in list order, after the question when
    // the option deleteVerify is 1. The deleted file shown in the preview box (selectedFile)
    // empties the box and selectedFile. Files that cannot be deleted do not stop the
    // others; one error box at the end names them. Does not touch the in-command flag.
    void DeleteSelectedFiles();

    FormCopyModel& formCopy() { return formCopy_; }
    FormMoveModel& formMove() { return formMove_; }

private:
    void ShowCopyDialog(const QString& verb);

    AppState& state_;
    CommandHelpers& helpers_;
    DiskPanes& panes_;
    std::function<void()> clearPreviewBox_;
    FormCopyModel formCopy_;
    FormMoveModel formMove_;
};

} // namespace vimo
