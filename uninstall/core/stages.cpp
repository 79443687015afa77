#include "uninstall/core/stages.h"

#include "uninstall/core/file_store.h"
#include "uninstall/core/posix_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>

extern char** environ;

namespace sweeper {

namespace {

constexpr std::size_t kCopyBlock = 32768;

// Marks a program started as the copy in the temporary folder.
constexpr const char* kCopyMark = "~0000";

std::string CurrentDirectory() {
    char* raw = ::getcwd(nullptr, 0);
    if (!raw)
        return {};
    std::string folder(raw);
    std::free(raw);
    return folder;
}

// The sh script the cleanup command runs is trusted only when this user made it: a file some
// other user left under that name in a shared temporary folder is not run.
bool OwnScript(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

void ShowMessage(Prompter& prompter, const std::string& text, BoxIcon icon) {
    prompter.Box(text, " ", icon, BoxButtons::Ok);
}

// Copies a stored (or disk) file into a fresh target of the given mode; false when a read or
// a write fails.
bool CopyStoredFile(FileStore& store, StoredFile& stored, const std::string& target, mode_t mode) {
    const int out = CreateFresh(target, mode);
    if (out < 0)
        return false;
    std::vector<char> buffer(kCopyBlock);
    bool copied = true;
    for (;;) {
        const int32_t got = store.ReadStoredFile(stored, buffer.data(), kCopyBlock);
        if (got < 0 || (got > 0 && !WriteAll(out, {buffer.data(), std::size_t(got)})))
            copied = false;
        if (!copied || got < int32_t(kCopyBlock))
            break;
    }
    return ::close(out) == 0 && copied;
}

} // namespace

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

std::string ProgramNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return {};
    path.resize(std::size_t(length));
    return path;
}

std::string TempFolderOf(const Host& host) {
    if (!host.tempDir.empty())
        return WithSlash(host.tempDir);
    const char boot = host.DriveAIsFixed() ? 'A' : 'C';
    const auto root = host.drives.find(boot);
    return root == host.drives.end() ? std::string("/") : WithSlash(root->second);
}

bool CopyProgramPart(const std::string& source, const std::string& target, uint32_t n,
                     mode_t mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = CreateFresh(target, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(kCopyBlock);
    bool ok = true;
    uint64_t left = n;
    for (;;) {
        const std::size_t want =
            n == 0 ? kCopyBlock : std::size_t(std::min<uint64_t>(left, kCopyBlock));
        if (want == 0)
            break;
        const ssize_t got = ReadSome(in, buffer.data(), want);
        if (got < 0 || (n != 0 && got == 0)) {
            ok = false; // a read error, or a file shorter than its program part
            break;
        }
        if (!WriteAll(out, {buffer.data(), std::size_t(got)})) {
            ok = false;
            break;
        }
        if (n != 0)
            left -= uint64_t(got);
        else if (std::size_t(got) < kCopyBlock)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(target.c_str()); // a partial program must never be started
    return ok;
}

std::string BatchText(const std::string& tempDir) {
    std::string text = "@ECHO OFF\n";
    for (const char* name : {kTempProgram, kTempPif, kTempBatch})
        text += "del " + tempDir + name + "\n";
    return text;
}

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& extraEnv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry)
        env.push_back(*entry);
    if (!extraEnv.empty())
        env.push_back(const_cast<char*>(extraEnv.c_str()));
    env.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int result = posix_spawn(&child, args[0], nullptr, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    return result == 0;
}

Stages::Stages(std::string commandLine, std::string selfPath, Host host)
    : commandLine_(std::move(commandLine)), selfPath_(std::move(selfPath)),
      programName_(ProgramNameOf(selfPath_)), host_(std::move(host)) {}

bool Stages::NamedAsCopy() const {
    return programName_.find(kCopyMark) != std::string::npos;
}

Stage Stages::Start(Prompter& prompter) {
    texts_ = LogTexts{};
    if (!commandLine_.empty()) {
        (void)::chdir(commandLine_.c_str()); // a folder that is not there changes nothing
        folderArgument_ = true;
    }
    const std::string folder = CurrentDirectory();
    if (folder.empty()) {
        ShowMessage(prompter, "Invalid directory.", BoxIcon::Stop);
        return Stage::None;
    }
    logPath_ = LogPathIn(folder);

    if (folderArgument_ || !NamedAsCopy()) {
        if (!RunPromptPass(logPath_, texts_)) {
            ShowMessage(prompter, "File not found: <install.log>", BoxIcon::Exclamation);
            return Stage::None;
        }
        if (prompter.Box(texts_.beginPrompt, " ", BoxIcon::Question, BoxButtons::YesNo) !=
            kAnswerYes)
            return Stage::None;
    }

    pifPath_ = WithSlash(folder) + "sweeper.pif";
    if (folderArgument_ || selfPath_.find(kCopyMark) != std::string::npos)
        return Stage::Second;
    return Stage::First;
}

void Stages::HandOver(Prompter& prompter) {
    const std::string temp = TempFolderOf(host_);
    const std::string program = temp + kTempProgram;
    const std::string pif = temp + kTempPif;
    const std::string batch = temp + kTempBatch;
    // Removes what this stage made and tells which temporary file could not be made.
    const auto fail = [&prompter](std::initializer_list<const std::string*> made,
                                  const std::string& name) {
        for (const std::string* path : made)
            ::unlink(path->c_str());
        ShowMessage(prompter, "Cannot create file " + name + ". ", BoxIcon::Exclamation);
    };
    // A line break in the folder's name would split a "del" line of the batch file.
    if (temp.find('\n') != std::string::npos)
        return fail({}, batch);

    uint32_t programPart = 0;
    {
        FileStore store;
        store.SetStorePath(selfPath_);
        store.OpenStore();
        programPart = store.first();
        store.CloseStore();
    }
    if (!CopyProgramPart(selfPath_, program, programPart, 0700))
        return fail({}, program);

    FileStore store;
    store.SetStorePath(selfPath_);
    if (std::unique_ptr<StoredFile> stored = store.OpenStoredFile(pifPath_)) {
        const bool copied = CopyStoredFile(store, *stored, pif, 0600);
        store.CloseStoredFile(std::move(stored));
        if (!copied) // a partial script must never be run
            return fail({&program, &pif}, pif);
    } else {
        ::unlink(pif.c_str()); // a ~0000.pif of an earlier run is never to be started
    }

    const int out = CreateFresh(batch, 0600);
    if (out < 0)
        return fail({}, batch);
    const bool written = WriteAll(out, BatchText(temp));
    if (::close(out) != 0 || !written)
        return fail({&batch}, batch);
    store.CloseStore();
    // A copy that cannot be started (a temporary folder mounted noexec) would leave its
    // files for ever.
    if (!SpawnDetached({program}))
        return fail({&program, &pif, &batch}, program);
}

bool Stages::ReadSetup(Prompter& prompter) {
    if (RunSetupPass(logPath_, texts_, servers_))
        return true;
    ShowMessage(prompter, "File not found: <install.log>", BoxIcon::Exclamation);
    return false;
}

void Stages::Uninstall(EngineLinks links) {
    UninstallEngine engine(host_, std::move(links));
    engine.RunUninstall(logPath_, servers_, texts_.endMessage);
}

void Stages::Finish() {
    if (!folderArgument_ && NamedAsCopy())
        StartCleanup();
}

void Stages::StartCleanup() {
    const std::string temp = TempFolderOf(host_);
    const std::string pif = temp + kTempPif;
    if (!OwnScript(pif))
        return; // no sweeper.pif came with the program: the temporary files stay
    // The folder this process stands in is usually gone by now; the script runs from the
    // temporary folder instead, so its shell has a current directory.
    (void)::chdir(temp.c_str());
    // The script waits for this process to end before it deletes the copy; its own parent
    // process id is not enough, because this process may be gone before the shell reads it.
    SpawnDetached({"/bin/sh", pif, "/C", temp + kTempBatch},
                  std::string(kStagePidVariable) + "=" + std::to_string(::getpid()));
}

} // namespace sweeper
