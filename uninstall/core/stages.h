#pragma once
// The uninstaller's two stages, without the window. Run from the application's folder, the
// first stage asks to begin, copies the program and sweeper.pif into the temporary folder,
// writes the cleanup's batch file and starts the copy. The copy (or a run with a folder on the
// command line) is the second stage: it reads the log's title and servers and runs the engine,
// and at its exit a copy in the temporary folder starts the cleanup command. The user is
// reached only through a Prompter; the application adds the window.

#include "uninstall/core/engine.h"
#include "uninstall/core/host.h"
#include "uninstall/core/log_parser.h"
#include "uninstall/core/prompter.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sweeper {

// Names of the temporary files, made in the temporary folder.
inline constexpr const char* kTempProgram = "~0000.exe";
inline constexpr const char* kTempPif = "~0000.pif";
inline constexpr const char* kTempBatch = "~0000.bat";

// The cleanup command is told in this environment variable which process to wait for.
inline constexpr const char* kStagePidVariable = "SWEEPER_STAGE_PID";

// The command line: the arguments after the program's own name joined by one space.
std::string JoinArguments(int argc, char** argv);

// The file name of a path without its directory and its extension.
std::string ProgramNameOf(const std::string& path);

// The running program's file; empty when it cannot be told.
std::string ExecutablePath();

// The temporary folder with a "/" at its end: the host's, else the root of the boot drive
// (A when A is a fixed disk, else C), else "/".
std::string TempFolderOf(const Host& host);

// Copies the first n bytes of source (the whole file when n is 0) into a fresh target of the
// given mode. False, with no target left behind, when either file fails.
bool CopyProgramPart(const std::string& source, const std::string& target, uint32_t n, mode_t mode);

// The batch file of the cleanup: "@ECHO OFF", then a "del" line for each temporary file.
std::string BatchText(const std::string& tempDir);

// Starts argv[0] with these arguments in a session of its own, inheriting the current
// directory and the environment (plus extraEnv, "NAME=value", when given); not waited for.
// False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& extraEnv = {});

// What the start-up chose to run next.
enum class Stage { None, First, Second };

class Stages {
public:
    // commandLine: the joined arguments (JoinArguments); selfPath: the running program's file.
    Stages(std::string commandLine, std::string selfPath, Host host);

    // The start-up: a folder on the command line becomes the current directory; a first stage
    // or a run with a folder argument reads the log's begin prompt and asks it. None after a
    // message or a "No".
    Stage Start(Prompter& prompter);

    // The first stage: makes the temporary copies and starts the program copy. A failure
    // removes what it made and tells which temporary file could not be made.
    void HandOver(Prompter& prompter);

    // The second stage's setup pass over the log: its title and servers. False, after a
    // message, when the log cannot be read.
    bool ReadSetup(Prompter& prompter);

    // The second stage's work: the engine over the log, with the servers and end message read.
    void Uninstall(EngineLinks links);

    // The exit step: a second stage run from the temporary folder starts the cleanup command.
    void Finish();

    const Host& host() const { return host_; }
    const LogTexts& texts() const { return texts_; }

private:
    // The program's name marks it as the copy in the temporary folder.
    bool NamedAsCopy() const;
    void StartCleanup();

    std::string commandLine_;
    std::string selfPath_;
    std::string programName_;
    Host host_;
    bool folderArgument_ = false;
    std::string logPath_;
    std::string pifPath_;
    LogTexts texts_;
    std::vector<std::string> servers_;
};

} // namespace sweeper
