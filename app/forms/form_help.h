#pragma once
// formHelp: the context help window. Made hidden once and kept for the run; each showing reads
// the model's caption and text. "Done" and Esc hide it; it has no control box.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vimo {

class ContextHelp;
class FormHelpModel;
class FormMain;
class QtUi;

class FormHelp : public QDialog {
    Q_OBJECT

public:
    explicit FormHelp(FormHelpModel& model, QWidget* parent = nullptr);

    QPlainTextEdit* textHelp() const { return textHelp_; }
    QPushButton* buttonDone() const { return buttonDone_; }

    // Esc is the key of "Done".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void pressDone();

    FormHelpModel& model_;
    QPlainTextEdit* textHelp_;
    QPushButton* buttonDone_;
};

// Makes formHelp, hidden, as a child of the main window and has the Ui show it for the help's
// model. Binds F1 in the main window to the context help, and the focus of the main window's
// controls that have a help text of their own (the disk panes bind theirs) to the help context.
FormHelp* InstallFormHelp(FormMain& form, QtUi& ui, ContextHelp& help);

} // namespace vimo
