#pragma once
// formDesc: the one-line description dialog. It only shows the model's caption, text and
// "Stop" button and hands its buttons to the model; it closes when the model hides.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vimo {

class FormDescModel;
class QtUi;

class FormDesc : public QDialog {
    Q_OBJECT

public:
    explicit FormDesc(FormDescModel& model, QWidget* parent = nullptr);

    QLineEdit* textDesc() const { return textDesc_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }
    QPushButton* buttonStop() const { return buttonStop_; }

    // Esc is the key of "Stop".
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Copies the typed text to the model, runs a button of the model and closes when the
    // model hid.
    void press(void (FormDescModel::*button)());

    FormDescModel& model_;
    QLineEdit* textDesc_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
    QPushButton* buttonStop_;
};

// Makes QtUi show FormDesc for the formDesc model.
void RegisterFormDesc(QtUi& ui);

} // namespace vimo
