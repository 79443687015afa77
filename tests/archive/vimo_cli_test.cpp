// The vimo command-line program, run as a separate process.

#include "archive/database.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vimo::testing {
namespace {

// Runs the built program with given arguments and checks its exit code, its two output streams and
// the file it leaves behind. The exit code starts at -1, which no test expects, so a run that
// never ended normally fails the checks.
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// A program that cannot start, crashes or takes over 30 seconds gives the untouched default
// result, with both texts empty.
CliResult Vimo(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(VIMO_CLI_PATH), args);
    CliResult run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(VimoCli, InitDbMakesAValidDatabaseOnceAndRefusesToOverwrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vimo20.mdb");
    const CliResult made = Vimo({"init-db", path});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(path), 0);
    EXPECT_EQ(db.CheckSchema(), 0);
    // Closed before the bytes are read, so the snapshot and the second run meet a file this test
    // no longer holds open.
    db.Close();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const CliResult again = Vimo({"init-db", path});
    // Exit code 1 is a command that failed; a wrong command line gives 2.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(path)) << again.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(VimoCli, WrongCommandLinesPrintUsageAndExitTwo) {
    const QList<QStringList> lines = {{},          {"no-such-command"},
                                      {"init-db"}, {"init-db", "a", "b"},
                                      {"--db"},    {"--bogus", "init-db"}};
    for (const QStringList& line : lines) {
        SCOPED_TRACE(line.join(' ').toStdString());
        const CliResult run = Vimo(line);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("Usage: vimo")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Help that was asked for goes to standard output with code 0, while the usage text after a
    // mistake goes to standard error.
    const CliResult help = Vimo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("init-db FILE"));
}

} // namespace
} // namespace vimo::testing
