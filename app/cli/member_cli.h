#pragma once
// The vimo subcommands over the members of an archive. Each opens the archive as a double
// click does (a protected archive's password is one line of standard input), puts the named
// files or members into the file pane's or member list's selection, and runs the very
// command of the main window on them; --yes or --no answers its questions (No by default).
// Each exits 0 when everything named was done, 1 when anything failed, 2 on a wrong line.

#include "app/cli/cli_context.h"

#include <QStringList>

namespace vimo::cli {

// add ARCHIVE PATH... [--recursive] [--jobs N] [--keep-both] [--yes|--no]: one run of the
// adding pipeline over every path, each expanded in place: a file is itself, a folder brings
// its pictures (with --recursive, those of the whole tree). A named file the file pane would
// not list (missing, hidden, of no picture type) is refused; the others are still added. A
// progress line is drawn while standard error is a terminal, and a summary line ends the run.
// Exits 0 only when every picture named or found was added or was there already.
int AddFilesCommand(CliContext& ctx, const QStringList& args);
// move ARCHIVE PATH... [same flags]: "Move to Archive" alike; a disk file goes only after its
// member was committed.
int MoveFilesCommand(CliContext& ctx, const QStringList& args);
// extract ARCHIVE MEMBER... [--to DIR] [--yes|--no]: "Extract" into DIR (default: the
// current directory); an existing file is replaced only with --yes.
int ExtractMembersCommand(CliContext& ctx, const QStringList& args);
// delete ARCHIVE MEMBER... [--yes|--no]: "Delete"; nothing is deleted without --yes.
int DeleteMembersCommand(CliContext& ctx, const QStringList& args);
// describe ARCHIVE MEMBER TEXT: "Describe" with TEXT typed into the dialog and OK pressed.
int DescribeMemberCommand(CliContext& ctx, const QStringList& args);
// preview ARCHIVE MEMBER OUT: the member's stored JPEG preview, written to OUT only whole.
int PreviewMemberCommand(CliContext& ctx, const QStringList& args);
// show-info ARCHIVE MEMBER...: each member's "Show Info" box as caption TAB text, then each
// camera detail on a line starting with a TAB.
int ShowInfoMembersCommand(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
