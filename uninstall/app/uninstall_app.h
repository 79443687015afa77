#pragma once
// The uninstaller's application object: the start-up decisions, the first stage (a copy of
// the program in the temporary folder, started on its own), the second stage (the window and
// the engine) and, at exit of a second stage, the command that removes the temporary copy.

#include "uninstall/app/qt_prompter.h"
#include "uninstall/core/host.h"
#include "uninstall/core/log_parser.h"

#include <QApplication>
#include <QColor>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sweeper {

class UninstallFrame;

// Names of the temporary files, made in the temporary folder.
inline constexpr const char* kTempProgram = "~0000.exe";
inline constexpr const char* kTempPif = "~0000.pif";
inline constexpr const char* kTempBatch = "~0000.bat";

// The command line: the arguments after the program's own name joined by one space.
std::string JoinArguments(int argc, char** argv);

// The file name of a path without its directory and its extension.
std::string ProgramNameOf(const std::string& path);

// Creates path for writing with the given mode, never through a link and never sharing a file
// another process made: a stale entry of that name is removed first (a link itself, never its
// target), then the file is created exclusively. The descriptor, or -1.
int CreateFresh(const std::string& path, mode_t mode);

// Copies the first n bytes of source (the whole file when n is 0) into a fresh target of the
// given mode. False, with no target left behind, when either file fails.
bool CopyProgramPart(const std::string& source, const std::string& target, uint32_t n, mode_t mode);

// The batch file of the cleanup: "@ECHO OFF", then a "del" line for each temporary file.
std::string BatchText(const std::string& tempDir);

// The cleanup command is told in this environment variable which process to wait for.
inline constexpr const char* kStagePidVariable = "SWEEPER_STAGE_PID";

// Starts argv[0] with these arguments in a session of its own, inheriting the current
// directory and the environment (plus extraEnv, "NAME=value", when given); not waited for.
// False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& extraEnv = {});

class UninstallApp : public QApplication {
public:
    // commandLine is taken from the raw arguments before Qt looks at them (JoinArguments).
    UninstallApp(int& argc, char** argv, std::string commandLine);
    // The exit step: a second stage started from the temporary folder starts the cleanup
    // command; then the window goes.
    ~UninstallApp() override;

    // The start-up. True only when a second stage has run the engine and the event loop is to
    // run (it meets the queued quit at once).
    bool InitInstance();

private:
    bool FirstStage(const std::string& pifPath);
    bool SecondStage();
    void SendProgmanRequest();
    void StartCleanup();
    std::string TempFolder() const;
    void ShowMessage(const std::string& text, BoxIcon icon);

    std::string commandLine_;
    std::string selfPath_;
    std::string programName_;
    std::string logPath_;
    std::string groupText_;
    std::string itemText_;
    bool folderArgument_ = false;
    QColor titleColour_;
    QColor topColour_;
    QColor bottomColour_;

    Host host_;
    LogTexts texts_;
    std::vector<std::string> servers_;
    QtPrompter prompter_;
    std::unique_ptr<UninstallFrame> frame_;
};

} // namespace sweeper
