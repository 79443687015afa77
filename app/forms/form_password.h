#pragma once
// formPassword: the new archive's password and its verification. The dialog only shows the
// model's fields and hands its buttons to the model; it closes when the model hides.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vimo {

class FormPasswordModel;
class QtUi;

// A password field as both password dialogs have it: masked with "*", at most `maxLength`
// characters.
QLineEdit* MakePasswordField(QWidget* parent, const QString& objectName,
                             const QString& accessibleName, int maxLength);

class FormPassword : public QDialog {
    Q_OBJECT

public:
    // Shows the model's current texts (they are kept from one use to the next).
    explicit FormPassword(FormPasswordModel& model, QWidget* parent = nullptr);

    QLineEdit* textPassword() const { return textPassword_; }
    QLineEdit* textVerify() const { return textVerify_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ok();

    FormPasswordModel& model_;
    QLineEdit* textPassword_;
    QLineEdit* textVerify_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormPassword for the formPassword model.
void RegisterFormPassword(QtUi& ui);

} // namespace vimo
