#pragma once
// The uninstall engine: unregisters the logged servers, walks install.log undoing what it
// records, and after a clean pass carries out the deferred steps in their fixed order.

#include "uninstall/core/host.h"
#include "uninstall/core/prompter.h"

#include <functional>
#include <string>
#include <vector>

namespace sweeper {

// What the engine shares with the application and its window.
struct EngineLinks {
    Prompter& prompter;
    std::string& groupText; // handed to the window with each Program Manager request
    std::string& itemText;
    std::function<void()> sendProgmanRequest; // synchronous: the request is done on return
    std::function<void()> postQuit;
};

class UninstallEngine {
public:
    UninstallEngine(const Host& host, EngineLinks links) : host_(host), links_(std::move(links)) {}

    // Runs once: servers (emptied afterwards), the main pass over logPath, the deferred
    // steps, the end message (endMessage, replaced by the log's), and always postQuit.
    void RunUninstall(const std::string& logPath, std::vector<std::string>& servers,
                      std::string& endMessage);

    // The own-file loop gives up after this many tries, this far apart.
    static constexpr int kOwnFileTries = 50;
    static constexpr int kOwnFilePauseMs = 100;

private:
    const Host& host_;
    EngineLinks links_;
};

} // namespace sweeper
