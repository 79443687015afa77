#pragma once
// The Ui port: everything modal or screen-wide that commands need. The forms implement it
// with Qt (QtUi), the command-line program with the console (ConsoleUi), and tests with a
// script (ScriptedUi).

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPagedPaintDevice;
class QSizeF;

namespace vimo {
class DialogModel;
}

namespace vimo {

// Message-box styles of the archive manager.
enum class BoxStyle {
    Error,       // OK, stop icon
    Question,    // Yes/No, question icon
    Information, // OK, information icon
    Plain,       // OK, no icon
    Overwrite,   // Yes/No, stop icon
    Warning,     // Yes/No, exclamation icon
    ThreeWay,    // Yes/No/Cancel, no icon
};

// Answer codes of a box.
enum BoxAnswer : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// The two file dialogs: choosing an existing file to open, or a name to save under.
enum class FileDialogMode { Open, Save };

// What the save-file dialog with a type shows at first.
struct SaveDialogRequest {
    QString folder;      // the folder it lists
    QString name;        // the file-name field's text
    QStringList filters; // the type filters, e.g. "JPG (*.jpg *.jpeg)"; one is always chosen
    int filter = 0;      // the one chosen at first
    // The file-name field's new text when the user chooses another filter (the text and the
    // filter's index); empty: the field is left as the dialog makes it.
    std::function<QString(const QString& text, int filter)> nameForFilter;
};

// What the save-file dialog gave on OK: the file-name field (a name without a folder is in
// the folder shown) and the index of the filter chosen then.
struct SaveDialogChoice {
    QString path;
    int filter = 0;
};

class Ui {
public:
    virtual ~Ui() = default;

    // Shows a modal box and returns the button pressed (BoxAnswer).
    virtual int box(BoxStyle style, const QString& text, const QString& caption) = 0;
    // A modal input box; nullopt when cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                            const QString& preset) = 0;
    // Shows the model's dialog modally; returns when the model is hidden by one of its
    // buttons. The outcome is in the model (and in lastResult, where the dialog sets it).
    virtual void showModal(DialogModel& dialog) = 0;
    // The open-file or save-file dialog, its file-name field preset to preset and its type
    // filter to filter (both "*.mdb" for the database commands). Returns the file-name field
    // as the dialog closes: the chosen file's path after OK, the preset after Cancel.
    virtual QString fileDialog(FileDialogMode mode, const QString& preset,
                               const QString& filter) = 0;
    // The save-file dialog with a name, a folder and a type; nullopt after Cancel. It never
    // asks about replacing a file: the caller asks, once, as its other save commands do. A
    // Ui without such a dialog answers Cancel.
    virtual std::optional<SaveDialogChoice> saveFileDialog(const SaveDialogRequest& /*request*/) {
        return std::nullopt;
    }
    // The screen-wide busy (hourglass) pointer.
    virtual void busy(bool on) = 0;
    // The status line's text; empty when idle.
    virtual void status(const QString& text) = 0;
    // The progress panel: a percentage from 0 to 100 shows it, nullopt hides it.
    virtual void progress(std::optional<double> percent) = 0;
    virtual void beep() = 0;
    // Lets pending user-interface events run (repaints, clicks during long commands).
    virtual void pendingEvents() = 0;
    // The system's printer dialog. The printer chosen there is the one every later printout
    // of the run uses; it is kept for the run only, never written to the options file.
    virtual void printerSetup() = 0;
    // The device of one print job on the chosen printer (the system's default printer until
    // one is chosen), or nullptr when there is nowhere to print. printoutInches is the
    // printout's size: a device that makes its page to fit (a PDF file) uses it, a printer
    // keeps its paper. title names the job in the print queue (and the PDF's document). The Ui
    // owns the device; it stays valid until the next call.
    virtual QPagedPaintDevice* printDevice(const QSizeF& printoutInches, const QString& title) = 0;
};

} // namespace vimo
