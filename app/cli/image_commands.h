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
// image convert IN OUT   loads IN and saves it as OUT by OUT's suffix, as the image window
//                        saves; JPEG at quality 75. OUT is replaced only by a whole file.
// image edit IN OUT [STEP...] [--quality Q] [--transparent INDEX [--interlaced]]
//                        loads IN, runs the steps in the order given with the image
//                        window's own commands, then saves OUT as the window saves (JPEG at
//                        quality Q, 80 by default; GIF with INDEX transparent). A refused
//                        step prints its message on standard error and nothing is written.
// image preview IN OUT [IN OUT]...
//                        writes the JPEG preview "Add to Archive" would store for each IN to
//                        the OUT after it, pair by pair in one run; a failed pair prints its
//                        message on standard error and the later pairs are still done.
// image print FILE [--technique color|halftone|scatter] --width INCHES
//            [--height INCHES | --proportional] [--border PIXELS] [--printer NAME | --pdf OUT]
//                        prints FILE as the image window's "Print" does, with the print
//                        dialog's checks and messages; onto the named or the default printer,
//                        or into a PDF file OUT (written whole or not at all) whose page is the
//                        printout's size.
// Each exits 0 when every file succeeded, 1 when one or more failed, 2 on a wrong command line
// (then nothing is done).
int ImageCommand(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
