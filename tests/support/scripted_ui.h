#pragma once
// A Ui for tests: records every box and answers from queues.

#include "core/dialog_model.h"
#include "core/ui.h"

#include <QSizeF>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace vimo {

struct RecordedBox {
    BoxStyle style;
    QString text;
    QString caption;
    bool busyWhileShown; // was the busy pointer on when the box appeared?
};

class ScriptedUi : public Ui {
public:
    int box(BoxStyle style, const QString& text, const QString& caption) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& preset) override;
    // Runs the first of dialogScripts on the model (it fills fields and presses buttons);
    // without a script, or when the script leaves the dialog open, the close box is used.
    void showModal(DialogModel& dialog) override;
    // Records the dialog and returns the first of fileNames; the preset (as after Cancel)
    // when none is queued.
    QString fileDialog(FileDialogMode mode, const QString& preset, const QString& filter) override;
    // Records the request and returns the first of saveChoices; cancelled when none is queued.
    std::optional<SaveDialogChoice> saveFileDialog(const SaveDialogRequest& request) override;
    void busy(bool on) override;
    void status(const QString& text) override;
    void progress(std::optional<double> percent) override;
    void beep() override { ++beeps; }
    void pendingEvents() override;
    // Counts the printer dialogs.
    void printerSetup() override { ++printerSetups; }
    // Records the size and title asked for and gives printDeviceResult.
    QPagedPaintDevice* printDevice(const QSizeF& printoutInches, const QString& title) override {
        printDevices.push_back(printoutInches);
        printTitles.push_back(title);
        return printDeviceResult;
    }

    // Answers for boxes with a choice, taken in order. When empty: OK for OK-only boxes,
    // defaultAnswer for Yes/No boxes, Cancel for Yes/No/Cancel.
    std::deque<int> answers;
    int defaultAnswer = AnswerNo;
    // Inputs for input boxes; nullopt cancels. When empty, inputs are cancelled.
    std::deque<std::optional<QString>> inputs;
    // Events to run at pending-events points: each call runs and removes the first one.
    std::deque<std::function<void()>> injectedEvents;

    std::deque<std::function<void(DialogModel&)>> dialogScripts;

    // File names for the file dialogs, taken in order; each dialog shown, as asked for.
    struct FileDialogCall {
        FileDialogMode mode;
        QString preset;
        QString filter;
    };
    std::deque<QString> fileNames;
    std::vector<FileDialogCall> fileDialogs;
    // What the save-file dialogs with a type give, in order (nullopt: Cancel); the requests
    // they were shown with.
    std::deque<std::optional<SaveDialogChoice>> saveChoices;
    std::vector<SaveDialogRequest> saveDialogs;
    QStringList shownDialogs;

    std::vector<RecordedBox> boxes;
    QStringList inputPrompts;
    bool busyOn = false;
    std::vector<bool> busyHistory;
    QStringList statusHistory;
    QString statusText;
    std::vector<std::optional<double>> progressHistory;
    int beeps = 0;
    int pendingEventCalls = 0;
    int printerSetups = 0;
    // The device of every print job (none by default: nowhere to print).
    QPagedPaintDevice* printDeviceResult = nullptr;
    std::vector<QSizeF> printDevices;
    QStringList printTitles;
};

} // namespace vimo
