#pragma once
// The words of `vimo image print`, read alike by vimo (which checks the line) and by the print
// helper vimo-print (which makes the printout), and the way vimo runs that helper.

#include "app/cli/cli_context.h"
#include "image/print_commands.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vimo::cli {

// What image print was told: the file, the dialog's fields and where the printout goes.
struct PrintLine {
    QString file;
    PrintTechniqueChoice technique = PrintTechniqueChoice::Scatter;
    QString width;
    QString height;
    QString border = QStringLiteral("0");
    bool proportional = false;
    std::optional<QString> printer;
    std::optional<QString> pdf;
};

// Reads the words of image print; empty text, or what is wrong with the line.
QString ParsePrint(const QStringList& words, PrintLine& line);

// The print helper's file: $VIMO_PRINT_HELPER when set, else vimo-print beside the running
// program, else where an install puts it (LIBDIR/vimo/, found from the program's BINDIR).
QString PrintHelperPath();

// Runs the print helper on args with this program's standard input, output and error; its exit
// code, or kFailure (after saying why) when it could not be run or did not end by itself.
int RunPrintHelper(CliContext& ctx, const QStringList& args);

} // namespace vimo::cli
