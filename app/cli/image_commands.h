#pragma once
// The vimo image subcommands: the image engine's info query, loading and saving, run on
// disk files as the image window runs them.

#include "app/cli/cli_context.h"

#include <QStringList>

namespace vimo::cli {

// image info FILE...     one line a file on standard output:
//                          FILE TAB width TAB height TAB bits-per-pixel TAB size-in-bytes
//                        or FILE TAB message for a file whose info query fails.
// image check FILE...    loads each file into the working image; one line a file on
//                        standard output: FILE TAB "ok", or FILE TAB the loader's message.
//                        Boxes of a failed allocation go to standard error.
// image convert IN OUT   loads IN and saves it as OUT, both by their type codes; JPEG at
//                        quality 75; a 24-bit image saved as GIF is first reduced to the
//                        8-bit rainbow palette. OUT is replaced only by a whole file.
// Each exits 0 when every file succeeded, 1 when one failed, 2 on a wrong command line.
int ImageCommand(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
