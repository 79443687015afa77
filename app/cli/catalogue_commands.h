#pragma once
// The vimo subcommands over the archive catalogue. Each runs the very commands of the main
// window on the database given by --db; the console Ui answers their questions and dialogs.

#include "app/cli/cli_context.h"

#include <QStringList>

namespace vimo::cli {

// archives: every archive name, one a line, in the archive list's order.
int ListArchives(CliContext& ctx, const QStringList& args);
// create NAME [--password-stdin]: "Create New Archive" with NAME; with --password-stdin the
// password question is answered Yes and one line of standard input is the password.
int CreateArchiveCommand(CliContext& ctx, const QStringList& args);
// drop NAME... [--yes|--no]: selects the named archives and runs "Delete"; a protected
// archive's password is one line of standard input, in list order.
int DropArchives(CliContext& ctx, const QStringList& args);
// list ARCHIVE: opens the archive as a double click does and prints its member lines.
int ListMembersCommand(CliContext& ctx, const QStringList& args);
// export ARCHIVE: "Export List" of the archive: ARCHIVE.list in this folder (its password,
// if any, from standard input).
int ExportListCli(CliContext& ctx, const QStringList& args);
// search ARCHIVE TEXT: "Search" in the archive's member lines; prints the matching lines,
// then the search's message.
int SearchCli(CliContext& ctx, const QStringList& args);
// protect ARCHIVE: seals the archive's plain members, with the new password (read as a line of
// standard input after the current one, if any) set or kept.
int ProtectArchiveCommand(CliContext& ctx, const QStringList& args);
// passwd ARCHIVE: the archive's password changed (the old, then the new one, each a line of
// standard input); only the data key is sealed anew.
int ChangePasswordCommand(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
