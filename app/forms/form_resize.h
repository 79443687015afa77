#pragma once
// formResize: the width and height of "Resize". The dialog shows the model's boxes and
// "Proportional" check, hands each edit and button to the model, shows the boxes again after
// "OK" (the proportional height) and closes when the model hides.

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vimo {

class FormResizeModel;
class QtUi;

class FormResize : public QDialog {
    Q_OBJECT

public:
    explicit FormResize(FormResizeModel& model, QWidget* parent = nullptr);

    QLineEdit* textRwidth() const { return textRwidth_; }
    QLineEdit* textRHeight() const { return textRHeight_; }
    QCheckBox* checkboxProportional() const { return checkboxProportional_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

signals:
    // F1 on the dialog itself, either box or the check box.
    void helpRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showModel();
    void ok();

    FormResizeModel& model_;
    QLineEdit* textRwidth_;
    QLineEdit* textRHeight_;
    QCheckBox* checkboxProportional_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormResize for the formResize model; F1 there calls contextHelp.
void RegisterFormResize(QtUi& ui, std::function<void()> contextHelp = {});

} // namespace vimo
