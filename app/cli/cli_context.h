#pragma once
// What every subcommand of the vimo program shares: the global options and the streams.

#include <QString>
#include <QTextStream>
#include <cstdio>

namespace vimo::cli {

struct CliContext {
    QString databasePath = QStringLiteral("vimo20.mdb");
    QTextStream out{stdout};
    QTextStream err{stderr};
    QTextStream in{stdin};
};

enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The usage text with every subcommand (defined beside the subcommand table).
void PrintUsage(QTextStream& stream);

} // namespace vimo::cli
