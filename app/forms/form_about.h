#pragma once
// formAbout: the About box. Made hidden once and kept for the run; each showing reads the
// model, and Timer1's ticks, the slider and "OK" go to the model, after which the window shows
// the model again. Timer1 runs only while the box is shown, since a tick does nothing while
// it is hidden.

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace vimo {

class AboutBox;
class FormMain;
class QtUi;

class FormAbout : public QDialog {
    Q_OBJECT

public:
    // The shortest frame delay Timer1 runs at: a display refreshes about every 16 ms, so a
    // shorter delay would only draw frames that are never seen.
    static constexpr int kShortestTimerMs = 16;

    explicit FormAbout(AboutBox& model, QWidget* parent = nullptr);

    QLabel* picture1() const { return picture1_; }
    QLabel* label1() const { return label1_; }
    QPushButton* buttonOK() const { return buttonOK_; }
    QLabel* pictureboxVimo() const { return pictureboxVimo_; }
    QLabel* labelSpeed() const { return labelSpeed_; }
    QSlider* sliderSpeed() const { return sliderSpeed_; }
    QTimer* timer1() const { return timer1_; }

    // Esc is the key of "OK".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sets every control from the model, without handing the changes back to it.
    void showModel();
    void pressOk();

    AboutBox& model_;
    QLabel* picture1_;
    QLabel* label1_;
    QPushButton* buttonOK_;
    QLabel* pictureboxVimo_;
    QLabel* labelSpeed_;
    QSlider* sliderSpeed_;
    QTimer* timer1_;
    QImage emblem_;
    qint64 frameKey_ = 0; // the model's frame the picture box shows
};

// Makes formAbout, hidden, as a child of the main window; the Ui shows it for the model and
// the "About" item of the menu bar opens it.
FormAbout* InstallFormAbout(FormMain& form, QtUi& ui, AboutBox& about);

} // namespace vimo
