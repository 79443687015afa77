#pragma once
// formGet: asks for the password of a protected archive. The dialog shows the model's field
// (cleared by the catalogue before each use) and hands its buttons to the model.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vimo {

class FormGetModel;
class QtUi;

class FormGet : public QDialog {
    Q_OBJECT

public:
    explicit FormGet(FormGetModel& model, QWidget* parent = nullptr);

    QLineEdit* textPassword() const { return textPassword_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ok();

    FormGetModel& model_;
    QLineEdit* textPassword_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormGet for the formGet model.
void RegisterFormGet(QtUi& ui);

} // namespace vimo
