#pragma once
// Runs a program as a child process the way the tests of whole-process behaviour need it:
// with its own pid (to kill it at a chosen moment) and its resource usage at the end (peak
// resident memory), which QProcess does not give.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <random>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vimo::testing {

// When the kills of a test that kills a run fall: one in each of `rounds` equal stretches of
// a whole run's duration, at a random point of its stretch, so the kills cover the run from
// start to end. The seed is VIMO_KILL_SEED when set (to replay a failure), else the test's.
class KillSchedule {
public:
    KillSchedule(uint32_t testSeed, int rounds, int64_t durationMs)
        : seed_(qEnvironmentVariableIsEmpty("VIMO_KILL_SEED")
                    ? testSeed
                    : qEnvironmentVariable("VIMO_KILL_SEED").toUInt()),
          rounds_(rounds), durationMs_(durationMs), random_(seed_) {}

    // "seed N (replay with VIMO_KILL_SEED=N)", for a trace over all rounds.
    std::string SeedTrace() const {
        return QStringLiteral("seed %1 (replay with VIMO_KILL_SEED=%1)").arg(seed_).toStdString();
    }
    // The delay before round `round` (1 to rounds) is killed; the rounds are asked in order.
    unsigned long DelayMs(int round) {
        const double share = (round - 1 + within_(random_)) / rounds_;
        return static_cast<unsigned long>(share * static_cast<double>(durationMs_));
    }
    std::string RoundTrace(int round, unsigned long delayMs) const {
        return QStringLiteral("round %1, killed after %2 ms of a %3 ms run")
            .arg(round)
            .arg(delayMs)
            .arg(durationMs_)
            .toStdString();
    }

private:
    uint32_t seed_;
    int rounds_;
    int64_t durationMs_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> within_{0.0, 1.0};
};

// A command line as execv takes it: the program, the arguments and a null. The texts live in
// `words`, which must outlive the result.
std::vector<char*> ArgvOf(const QString& program, const QStringList& args,
                          std::vector<std::string>& words);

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
