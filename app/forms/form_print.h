#pragma once
// formPrint: the printing technique, the printed size in inches and the border width of
// "Print". The dialog shows the model's fields, hands each edit and button to the model and
// closes when the model hides; a refused value leaves it open with its contents.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vimo {

class FormPrintModel;
class QtUi;

class FormPrint : public QDialog {
    Q_OBJECT

public:
    explicit FormPrint(FormPrintModel& model, QWidget* parent = nullptr);

    QGroupBox* frameTechnique() const { return frame_; }
    QRadioButton* optionColor() const { return optionColor_; }
    QRadioButton* optionHalftone() const { return optionHalftone_; }
    QRadioButton* optionScatter() const { return optionScatter_; }
    QLineEdit* textPrintWidth() const { return textPrintWidth_; }
    QLineEdit* textPrintHeight() const { return textPrintHeight_; }
    QLineEdit* textBorderWidth() const { return textBorderWidth_; }
    QCheckBox* checkProp() const { return checkProp_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showModel();
    void ok();

    FormPrintModel& model_;
    QGroupBox* frame_;
    QRadioButton* optionColor_;
    QRadioButton* optionHalftone_;
    QRadioButton* optionScatter_;
    QLineEdit* textPrintWidth_;
    QLineEdit* textPrintHeight_;
    QLineEdit* textBorderWidth_;
    QCheckBox* checkProp_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormPrint for the formPrint model.
void RegisterFormPrint(QtUi& ui);

} // namespace vimo
