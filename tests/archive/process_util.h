#pragma once
// Runs a program as a child process the way the tests of whole-process behaviour need it:
// with its own pid (to kill it at a chosen moment) and its resource usage at the end (peak
// resident memory), which QProcess does not give.

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace vimo::testing {

// How a child ended.
struct ChildExit {
    bool exited = false; // ended by itself; exitCode is valid
    int exitCode = -1;
    int signal = 0;      // the signal that ended it, 0 when it exited
    long peakRssKb = -1; // peak resident set size of the child, in KiB
    QString describe() const;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args in workDir, standard input from inputPath (/dev/null when
    // empty), standard output and error both appended to outputPath. False when the child
    // could not be started.
    bool Start(const QString& program, const QStringList& args, const QString& workDir,
               const QString& outputPath, const QString& inputPath = {});
    bool running() const { return pid_ > 0; }
    // Sends SIGKILL (a child that already ended is left alone until Wait reaps it).
    void Kill();
    // Waits for the child to end and reaps it.
    ChildExit Wait();
    // Reaps the child when it has ended; false while it still runs.
    bool TryWait(ChildExit* result);

private:
    pid_t pid_ = -1;
};

// Runs program to its end; output as for ChildProcess::Start.
ChildExit RunToEnd(const QString& program, const QStringList& args, const QString& workDir,
                   const QString& outputPath);

} // namespace vimo::testing
