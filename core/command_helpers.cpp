/*
 * Passes message boxes, status, progress and the busy pointer on to the Ui callbacks, giving the
 * boxes the program name as caption. The guard and the pacer below support long commands: one
 * marks a command as running in the shared state, the other limits how often a loop handles
 * events.
 */
#include "core/command_helpers.h"

namespace vimo {

// Anything but Yes counts as No, including a box closed without a choice.
int16_t CommandHelpers::AskYesNo(const QString& prompt) {
    const int answer = ui_.box(BoxStyle::Question, prompt, kProgramName);
    ui_.pendingEvents();
    return answer == AnswerYes ? AnswerYes : AnswerNo;
}

void CommandHelpers::ShowError(const QString& prompt) {
    // The pointer is not turned back on afterwards; a loop that goes on after an error runs
    // without it unless it calls BusyOn again.
    ui_.busy(false);
    ui_.beep();
    ui_.box(BoxStyle::Error, prompt, kProgramName);
    ui_.pendingEvents();
}

void CommandHelpers::ShowInformation(const QString& text) {
    ui_.box(BoxStyle::Information, text, kProgramName);
}

int CommandHelpers::Box(BoxStyle style, const QString& text) {
    return ui_.box(style, text, kProgramName);
}

void CommandHelpers::SetStatus(const QString& text) {
    ui_.status(text);
}
void CommandHelpers::BusyOn() {
    ui_.busy(true);
}
void CommandHelpers::BusyOff() {
    ui_.busy(false);
}
void CommandHelpers::ShowProgress(double percent) {
    ui_.progress(percent);
}
void CommandHelpers::HideProgress() {
    ui_.progress(std::nullopt);
}
void CommandHelpers::PendingEvents() {
    ui_.pendingEvents();
}

// A guard made while the flag is 1 stays inactive, and its destructor then leaves the outer
// command's flag alone.
CommandGuard::CommandGuard(AppState& state) : state_(state), active_(state.inCommand != 1) {
    if (active_)
        state_.inCommand = 1;
}

CommandGuard::~CommandGuard() {
    if (active_)
        state_.inCommand = 0;
}

void EventPacer::Tick() {
    if (since_.isValid() && since_.elapsed() < intervalMs_)
        return;
    helpers_.PendingEvents();
    // Restarted after the events have run, so the time they took does not count towards the
    // interval.
    since_.start();
}

} // namespace vimo
