#pragma once
// The vimo subcommands on the database file as a whole. Each runs the very command of the
// main window's "File" menu over the database named by --db, the command line answering its
// dialog or question. Each exits 0 when done, 1 when anything failed, 2 on a wrong line.

#include "app/cli/cli_context.h"

#include <QStringList>

namespace vimo::cli {

// compact [--yes|--no]: "Compact Database"; nothing is done without --yes.
int CompactDatabaseCommand(CliContext& ctx, const QStringList& args);
// copy-db TARGET: "Copy Database" to TARGET (replacing a file of that name), then the copy
// is opened and checked.
int CopyDatabaseCommand(CliContext& ctx, const QStringList& args);
// check-db: opens the database and runs its schema check; prints the program's message when
// it is not one of ours, else one line "ok: FILE".
int CheckDatabaseCommand(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
