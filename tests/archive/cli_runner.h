#pragma once
// Runs the vimo program as a user runs it: in a folder, with an input, under a locale.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace vimo::testing {

struct CliRun {
    int exitCode = -1; // -1 when the program did not start or did not end normally
    QString out;
    QString err;
};

inline CliRun RunVimo(const QStringList& args, const QString& workDir, const QByteArray& input = {},
                      const QString& locale = QStringLiteral("en_US.UTF-8")) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", locale);
    env.insert("LANG", locale);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(QStringLiteral(VIMO_CLI_PATH), args);
    CliRun run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace vimo::testing
