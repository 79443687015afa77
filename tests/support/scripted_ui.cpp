/*
 * Calls from the code under test are recorded first and then, where they need a reply, answered
 * from the front of a queue. A test therefore fills the queues before running the code and reads
 * the records afterwards. An empty queue does not block: a fixed fallback is returned instead.
 */
#include "tests/support/scripted_ui.h"

namespace vimo {

int ScriptedUi::box(BoxStyle style, const QString& text, const QString& caption) {
    boxes.push_back({style, text, caption, busyOn});
    const bool choice = style == BoxStyle::Question || style == BoxStyle::Overwrite ||
                        style == BoxStyle::Warning || style == BoxStyle::ThreeWay;
    // Boxes without a choice return before the queue is touched, so with one queued answer, an
    // OK-only box followed by a Question leaves that answer for the Question.
    if (!choice)
        return AnswerOk;
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return style == BoxStyle::ThreeWay ? AnswerCancel : defaultAnswer;
}

std::optional<QString> ScriptedUi::inputBox(const QString& prompt, const QString&, const QString&) {
    inputPrompts << prompt;
    if (inputs.empty())
        return std::nullopt;
    auto v = inputs.front();
    inputs.pop_front();
    return v;
}

void ScriptedUi::showModal(DialogModel& dialog) {
    shownDialogs << dialog.formName();
    dialog.Show();
    if (!dialogScripts.empty()) {
        // Taken off the queue before it runs, so a script that opens a nested dialog gets the next
        // script, not itself again.
        auto script = std::move(dialogScripts.front());
        dialogScripts.pop_front();
        script(dialog);
    }
    // The script may already have closed the dialog, and CloseBox must not then run a second time.
    if (dialog.shown())
        dialog.CloseBox();
    dialog.Hide();
}

QString ScriptedUi::fileDialog(FileDialogMode mode, const QString& preset, const QString& filter) {
    fileDialogs.push_back({mode, preset, filter});
    if (fileNames.empty())
        return preset;
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

std::optional<SaveDialogChoice> ScriptedUi::saveFileDialog(const SaveDialogRequest& request) {
    saveDialogs.push_back(request);
    if (saveChoices.empty())
        return std::nullopt;
    std::optional<SaveDialogChoice> choice = saveChoices.front();
    saveChoices.pop_front();
    return choice;
}

void ScriptedUi::busy(bool on) {
    busyOn = on;
    busyHistory.push_back(on);
}

void ScriptedUi::status(const QString& text) {
    statusText = text;
    statusHistory << text;
}

void ScriptedUi::progress(std::optional<double> percent) {
    progressHistory.push_back(percent);
}

void ScriptedUi::pendingEvents() {
    ++pendingEventCalls;
    if (injectedEvents.empty())
        return;
    // Removed before the call, so an event that re-enters pendingEvents runs the following one
    // instead of recursing into itself.
    auto event = std::move(injectedEvents.front());
    injectedEvents.pop_front();
    event();
}

} // namespace vimo
