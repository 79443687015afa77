/*
 * Answers the program's boxes, inputs and dialogs at once, from what the subcommand set up
 * beforehand. Input texts and file names wait in two queues taken from the front, so they must be
 * queued in the order the program will ask for them. Error text goes through refuse, which also
 * sets the flag that turns the exit code into a failure.
 */
#include "app/cli/console_ui.h"

#include <QDir>
#include <QFileInfo>

namespace vimo::cli {

int ConsoleUi::box(BoxStyle style, const QString& text, const QString&) {
    // The hook runs even for a question that is then answered without being printed.
    if (beforeBox_)
        beforeBox_();
    switch (style) {
    case BoxStyle::Error:
        refuse(text);
        return AnswerOk;
    case BoxStyle::Information:
    case BoxStyle::Plain:
        out_ << text << '\n';
        out_.flush();
        return AnswerOk;
    case BoxStyle::Question:
    case BoxStyle::Overwrite:
    case BoxStyle::Warning:
        if (quietQuestions_)
            return answer_;
        out_ << text << ' ' << (answer_ == AnswerYes ? "Yes" : "No") << '\n';
        out_.flush();
        return answer_;
    case BoxStyle::ThreeWay:
        break;
    }
    return AnswerCancel;
}

std::optional<QString> ConsoleUi::inputBox(const QString&, const QString&, const QString&) {
    if (inputs_.empty())
        return std::nullopt;
    QString text = inputs_.front();
    inputs_.pop_front();
    return text;
}

QString ConsoleUi::fileDialog(FileDialogMode, const QString& preset, const QString&) {
    if (fileNames_.empty())
        return preset;
    QString name = fileNames_.front();
    fileNames_.pop_front();
    return name;
}

std::optional<SaveDialogChoice> ConsoleUi::saveFileDialog(const SaveDialogRequest& request) {
    if (fileNames_.empty())
        return std::nullopt;
    SaveDialogChoice choice{fileNames_.front(), request.filter};
    fileNames_.pop_front();
    // Only the last part of the path is matched, so dots or brackets in a folder name cannot pick
    // a filter.
    const QString name = QFileInfo(choice.path).fileName();
    for (int i = 0; i < request.filters.size(); ++i) {
        // "JPG (*.jpg *.jpeg)": the patterns are the words inside the parentheses.
        const QString& filter = request.filters.at(i);
        const qsizetype open = filter.indexOf(QLatin1Char('('));
        const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
        // A filter without a pair of parentheses is taken whole as its list of patterns.
        const QString inside =
            open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
        if (QDir::match(inside.split(QLatin1Char(' '), Qt::SkipEmptyParts), name)) {
            choice.filter = i;
            break;
        }
    }
    return choice;
}

void ConsoleUi::showModal(DialogModel& dialog) {
    dialog.Show();
    if (filler_)
        filler_(dialog);
    // A filler that pressed Ok may have closed the dialog already; only one still shown gets its
    // close box.
    if (dialog.shown())
        dialog.CloseBox();
    dialog.Hide();
}

void ConsoleUi::refuse(const QString& text) {
    errorShown_ = true;
    out_.flush(); // keep the order of the two streams as it happened
    err_ << text << '\n';
    err_.flush();
}

} // namespace vimo::cli
