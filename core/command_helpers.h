#pragma once
// The shared command helpers: message boxes, status line, progress panel, busy pointer and
// the in-command guard.

#include "core/app_state.h"
#include "core/ui.h"

#include <QElapsedTimer>

namespace vimo {

class CommandHelpers {
public:
    CommandHelpers(AppState& state, Ui& ui) : state_(state), ui_(ui) {}

    // Question box (Yes/No); lets pending events run after it closes. Returns 6 or 7.
    int16_t AskYesNo(const QString& prompt);
    // Busy pointer off, beep, error box, then pending events.
    void ShowError(const QString& prompt);
    // Information box with OK.
    void ShowInformation(const QString& text);
    // Any box of the archive manager, with the caption "Vimo 2.0".
    int Box(BoxStyle style, const QString& text);
    void SetStatus(const QString& text);
    void BusyOn();
    void BusyOff();
    void ShowProgress(double percent);
    void HideProgress();
    void PendingEvents();

    AppState& state() { return state_; }
    Ui& ui() { return ui_; }

private:
    AppState& state_;
    Ui& ui_;
};

// Runs a command under the in-command flag. When a command already runs, active() is false
// and the handler must return at once. The flag is cleared on every way out.
class CommandGuard {
public:
    explicit CommandGuard(AppState& state);
    ~CommandGuard();
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;
    bool active() const { return active_; }

private:
    AppState& state_;
    bool active_;
};

// Sets the in-command flag for a command that does not test it first (a menu item that can
// be chosen during another command's pending events) and gives back the value it had on
// every way out, so that such a command never clears another one's flag.
class InCommandScope {
public:
    explicit InCommandScope(AppState& state) : state_(state), before_(state.inCommand) {
        state_.inCommand = 1;
    }
    ~InCommandScope() { state_.inCommand = before_; }
    InCommandScope(const InCommandScope&) = delete;
    InCommandScope& operator=(const InCommandScope&) = delete;

private:
    AppState& state_;
    uint8_t before_;
};

// Lets pending events run from a loop over many rows at most once per interval: often
// enough for the window to answer at once, rarely enough that letting events run per row
// does not cost more than the rows themselves. The first Tick always lets them run.
class EventPacer {
public:
    explicit EventPacer(CommandHelpers& helpers, int intervalMs = 10)
        : helpers_(helpers), intervalMs_(intervalMs) {}
    void Tick();

private:
    CommandHelpers& helpers_;
    int intervalMs_;
    QElapsedTimer since_;
};

} // namespace vimo
