#pragma once
// The uninstaller's application object: wires the stages of the core to the window and the
// message boxes. The start-up and the first stage run without a window; the second stage shows
// the window full-screen and runs the engine; the exit step may start the cleanup command.

#include "uninstall/app/qt_prompter.h"
#include "uninstall/core/stages.h"

#include <QApplication>

#include <memory>
#include <string>

namespace sweeper {

class UninstallFrame;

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
    bool SecondStage();
    void SendProgmanRequest();

    Stages stages_;
    std::string groupText_;
    std::string itemText_;
    QtPrompter prompter_;
    std::unique_ptr<UninstallFrame> frame_;
};

} // namespace sweeper
