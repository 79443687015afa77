#pragma once
// formAmount: the amount dialog of the effects. It shows the model's caption, the two sliders
// with their ranges and values, the value labels and the "Undo" button's state, and hands the
// slider moves and the buttons to the model; it reads the model again after each of them and
// closes when the model hides.

#include <QDialog>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QSlider;

namespace vimo {

class FormAmountModel;
class QtUi;

class FormAmount : public QDialog {
    Q_OBJECT

public:
    explicit FormAmount(FormAmountModel& model, QWidget* parent = nullptr);

    QSlider* scroll1(int index) const { return scroll1_.at(index); }
    QLabel* labelAmount(int index) const { return labelAmount_.at(index); }
    QPushButton* buttonDone() const { return buttonDone_; }
    QPushButton* buttonApply() const { return buttonApply_; }
    QPushButton* buttonUndo() const { return buttonUndo_; }

    // Esc is the key of "Done".
    void reject() override;

signals:
    // F1 on the dialog itself or on either slider.
    void helpRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Sets every control from the model, without handing the changes back to it.
    void showModel();
    // Runs a button of the model, shows what it changed and closes when the model hid.
    void press(void (FormAmountModel::*button)());

    FormAmountModel& model_;
    std::array<QSlider*, 2> scroll1_{};
    std::array<QLabel*, 2> labelAmount_{};
    QPushButton* buttonDone_;
    QPushButton* buttonApply_;
    QPushButton* buttonUndo_;
};

// Makes QtUi show FormAmount for the formAmount model; F1 there calls contextHelp.
void RegisterFormAmount(QtUi& ui, std::function<void()> contextHelp = {});

} // namespace vimo
