#pragma once
// Start-up, the exit commands and the Options menu of the archive manager.

#include "app/shell/about_box.h"
#include "app/shell/main_view.h"
#include "archive/database.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <functional>

namespace vimo {

class SingleInstance;

class Shell {
public:
    // All outlive the shell.
    Shell(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db, MainView& view,
          SingleInstance& lock);

    // The database StartUp opens: a file or a server URI; empty for vimo20.mdb.
    void SetDatabaseName(const QString& name) { databaseName_ = name; }

    // Runs start-up in its order. False when a fatal message was shown and the program must
    // end; nothing has been written then.
    bool StartUp();

    // "Quit", Esc and "Exit": ignored while a command runs.
    void QuitCommand();
    // The window's close box: always saves and ends.
    void CloseRequested();
    // An "Options" menu item: ignored while a command runs. The flags of vimo20.opt are saved
    // at exit; "Thumbnails" and "Fit Large Pictures" are written to the user's settings file at
    // once.
    void ToggleOption(OptionItem item);

    // "Vimo 2.0 >>>" followed by the database's file name.
    void UpdateCaption();
    void SaveOptionsAndQuit();
    // Ends the program at once without writing the options file (the database commands,
    // when not even the default database opens).
    void EndWithoutSaving();

    // The About box of the menu bar's "About".
    AboutBox& about() { return about_; }

    // The last step of start-up: filling the archive list.
    void SetFillArchiveList(std::function<void()> fill) { fillArchiveList_ = std::move(fill); }

private:
    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    MainView& view_;
    SingleInstance& lock_;
    AboutBox about_{state_, helpers_.ui(), view_};
    bool quitting_ = false;
    QString databaseName_;
    std::function<void()> fillArchiveList_;
};

} // namespace vimo
