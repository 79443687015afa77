/*
 * Starts a child with posix_spawn and collects it with wait4, which also reports the child's peak
 * memory. The methods share pid_: Start sets it, Wait and TryWait put it back to -1 once the child
 * is collected, and a positive value means there is a child still to be reaped. Kill just sends
 * the signal, so a Wait or TryWait has to follow to learn how the child ended.
 */
#include "process_util.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vimo::testing {

namespace {

// Fields that don't apply keep their defaults: a child ended by SIGKILL gives exited false,
// exitCode -1 and signal 9.
ChildExit FromStatus(int status, const rusage& usage) {
    ChildExit result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.peakRssKb = usage.ru_maxrss; // KiB on Linux
    return result;
}

} // namespace

QString ChildExit::describe() const {
    if (exited)
        return QStringLiteral("exit code %1").arg(exitCode);
    if (signal)
        return QStringLiteral("signal %1").arg(signal);
    return QStringLiteral("not started or not reaped");
}

ChildProcess::~ChildProcess() {
    if (running()) {
        // Killing first keeps the Wait from blocking on a child that would run on.
        Kill();
        Wait();
    }
}

std::vector<char*> ArgvOf(const QString& program, const QStringList& args,
                          std::vector<std::string>& words) {
    words = {QFile::encodeName(program).toStdString()};
    for (const QString& arg : args)
        words.push_back(QFile::encodeName(arg).toStdString());
    // Pointers are taken only after words is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

bool ChildProcess::Start(const QString& program, const QStringList& args, const QString& workDir,
                         const QString& outputPath, const QString& inputPath) {
    if (running())
        return false;
    std::vector<std::string> words;
    std::vector<char*> argv = ArgvOf(program, args, words);

    const std::string dir = QFile::encodeName(workDir).toStdString();
    const std::string output = QFile::encodeName(outputPath).toStdString();
    const std::string input =
        inputPath.isEmpty() ? std::string("/dev/null") : QFile::encodeName(inputPath).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Output is opened before it is duplicated, so both streams share one file position. The
    // folder change comes last, so relative input and output paths start from the parent's folder,
    // not workDir.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    pid_ = pid;
    return true;
}

void ChildProcess::Kill() {
    // Without this check a pid of -1 would send the signal to every process the user may signal.
    if (running())
        ::kill(pid_, SIGKILL);
}

ChildExit ChildProcess::Wait() {
    if (!running())
        return {};
    int status = 0;
    rusage usage{};
    pid_t done = -1;
    do {
        done = ::wait4(pid_, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    // Once reaped, the number may be given to another process, so it is forgotten at once.
    pid_ = -1;
    return done < 0 ? ChildExit{} : FromStatus(status, usage);
}

bool ChildProcess::TryWait(ChildExit* result) {
    // No child counts as ended, and result is left untouched.
    if (!running())
        return true;
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == 0)
        return false;
    pid_ = -1;
    if (result)
        *result = done < 0 ? ChildExit{} : FromStatus(status, usage);
    return true;
}

ChildExit RunToEnd(const QString& program, const QStringList& args, const QString& workDir,
                   const QString& outputPath) {
    ChildProcess child;
    if (!child.Start(program, args, workDir, outputPath))
        return {};
    return child.Wait();
}

} // namespace vimo::testing
