#pragma once
// formCopy: the dialog of "Copy" and "Rename". It shows the model's caption and name box and
// hands its buttons to the model; it closes when the model hides.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vimo {

class FormCopyModel;
class QtUi;

class FormCopy : public QDialog {
    Q_OBJECT

public:
    explicit FormCopy(FormCopyModel& model, QWidget* parent = nullptr);

    QLabel* labelTo() const { return labelTo_; }
    QLineEdit* textTo() const { return textTo_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ok();

    FormCopyModel& model_;
    QLabel* labelTo_;
    QLineEdit* textTo_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormCopy for the formCopy model.
void RegisterFormCopy(QtUi& ui);

} // namespace vimo
