#pragma once
// The Ui of the vimo program: error boxes go to standard error, information and plain boxes
// to standard output, questions take the answer the command line gave, and each dialog is
// filled by the subcommand that runs it. Nothing waits for a person.

#include "core/dialog_model.h"
#include "core/ui.h"

#include <QTextStream>
#include <deque>
#include <functional>

namespace vimo::cli {

class ConsoleUi : public Ui {
public:
    ConsoleUi(QTextStream& out, QTextStream& err) : out_(out), err_(err) {}

    // Error, information and plain boxes print their text; a question box prints its text
    // and the answer given, and returns it. Yes/No/Cancel boxes answer Cancel.
    int box(BoxStyle style, const QString& text, const QString& caption) override;
    // The next of the queued inputs; cancelled when none is left.
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& preset) override;
    // Runs the dialog filler on the model; a dialog it leaves open is closed by its close box.
    void showModal(DialogModel& dialog) override;
    // The next of the queued file names; the preset (a cancelled dialog) when none is left.
    QString fileDialog(FileDialogMode mode, const QString& preset, const QString& filter) override;
    // The next of the queued file names, under the first filter whose patterns it matches
    // (else the one chosen at first); cancelled when none is left.
    std::optional<SaveDialogChoice> saveFileDialog(const SaveDialogRequest& request) override;
    void busy(bool) override {}
    void status(const QString&) override {}
    void progress(std::optional<double>) override {}
    void beep() override {}
    void pendingEvents() override {}
    // A shell has no printer dialog: the printer is named on the command line.
    void printerSetup() override {}
    // The device the subcommand set up; nullptr without one.
    QPagedPaintDevice* printDevice(const QSizeF& printoutInches, const QString& title) override {
        return printDevice_ ? printDevice_(printoutInches, title) : nullptr;
    }

    // The answer of every Yes/No question (AnswerYes or AnswerNo).
    void setAnswer(int answer) { answer_ = answer; }
    // Yes/No questions are answered without printing them (for steps the command line
    // named, whose confirmation is the command line itself).
    void setQuietQuestions(bool quiet) { quietQuestions_ = quiet; }
    void queueInput(const QString& text) { inputs_.push_back(text); }
    void queueFileName(const QString& name) { fileNames_.push_back(name); }
    void setDialogFiller(std::function<void(DialogModel&)> filler) { filler_ = std::move(filler); }
    void setPrintDevice(std::function<QPagedPaintDevice*(const QSizeF&, const QString&)> device) {
        printDevice_ = std::move(device);
    }
    // Runs before any box is printed (a subcommand's own lines go before the box's text).
    void setBeforeBox(std::function<void()> hook) { beforeBox_ = std::move(hook); }

    // True once an error box was shown (the program then ends with a failure code).
    bool errorShown() const { return errorShown_; }
    // A refusal of the program itself, printed like an error box.
    void refuse(const QString& text);

private:
    QTextStream& out_;
    QTextStream& err_;
    std::function<void()> beforeBox_;
    int answer_ = AnswerNo;
    bool quietQuestions_ = false;
    std::deque<QString> inputs_;
    std::deque<QString> fileNames_;
    std::function<void(DialogModel&)> filler_;
    std::function<QPagedPaintDevice*(const QSizeF&, const QString&)> printDevice_;
    bool errorShown_ = false;
};

} // namespace vimo::cli
