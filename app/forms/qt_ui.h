#pragma once
// The Ui port for the running program: message and input boxes, the busy pointer, and the
// status line and progress panel of the main window.

#include "core/ui.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QDialog;
class QPrinter;
class QWidget;

namespace vimo {

class FormMain;

class QtUi : public Ui {
public:
    // The window whose status line and progress panel are used; without one (or after it
    // is gone) status and progress are ignored.
    explicit QtUi(FormMain* window = nullptr);
    ~QtUi() override;
    void setMainWindow(FormMain* window);

    int box(BoxStyle style, const QString& text, const QString& caption) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& preset) override;
    // The pointer is one screen-wide setting, not a stack: "on" twice then "off" once gives
    // the normal pointer, and "off" while it is not on changes nothing.
    // Makes the Qt dialog for a model; the dialog reads the model's fields when shown and
    // forwards its buttons to the model.
    using DialogFactory = std::function<QDialog*(DialogModel& model, QWidget* parent)>;
    void registerDialog(const QString& formName, DialogFactory factory);
    // A dialog that stays loaded for the run, hidden between uses: showModal runs this one
    // each time instead of making one. It must outlive its use here.
    void registerLoadedDialog(const QString& formName, QDialog* dialog);
    void showModal(DialogModel& dialog) override;
    // Qt's own (not the desktop's) file dialog, so that every control of it has an
    // accessible name and is reachable through the accessibility bus.
    QString fileDialog(FileDialogMode mode, const QString& preset, const QString& filter) override;
    // Qt's save-file dialog with the request's folder, name and filters. Its own overwrite
    // question is off (the caller asks); choosing another filter rewrites the file-name field
    // through the request's nameForFilter.
    std::optional<SaveDialogChoice> saveFileDialog(const SaveDialogRequest& request) override;

    void busy(bool on) override;
    bool isBusy() const { return busy_; }
    void status(const QString& text) override;
    void progress(std::optional<double> percent) override;
    void beep() override;
    void pendingEvents() override;
    // Qt's printer dialog (over CUPS) on the run's printer; OK keeps the choice for the run.
    void printerSetup() override;
    // The run's printer, or nullptr when the system has none and none was chosen (a printer
    // that would write a PDF file without a name). The page is the printer's.
    QPagedPaintDevice* printDevice(const QSizeF& printoutInches, const QString& title) override;
    // The printer every printout of the run uses: the system's default at first, at the
    // printer's own resolution.
    QPrinter& printer();

private:
    QWidget* dialogParent() const;

    QPointer<FormMain> main_;
    std::map<QString, DialogFactory> dialogs_;
    std::map<QString, QPointer<QDialog>> loadedDialogs_;
    bool busy_ = false;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace vimo
