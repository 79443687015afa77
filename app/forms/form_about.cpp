/*
 * Presents an AboutBox model as a window and keeps no state of its own beyond the widgets, the
 * emblem and the key of the last frame drawn. Slider and timer events change the model first, then
 * showModel() copies the result back to the widgets; pressOk() closes the window once the model
 * reports itself hidden. InstallFormAbout() builds the window once for repeated use, so
 * showEvent() refreshes it and starts the timer, and hideEvent() stops the timer. The model is
 * held by reference and must outlive the window.
 */
#include "app/forms/form_about.h"
#include "app/forms/model_dialog.h"

#include "app/art/program_art.h"
#include "app/forms/form_main.h"
#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "app/shell/about_box.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace vimo {

namespace {

// The box's width and heights are those of the whole window; the client area is what is left
// inside the design's frame (3 pixels each side) and title bar (20 pixels).
constexpr int kFrameTwips = 45;
constexpr int kCaptionTwips = 300;

// For a whole-window height of 4500 twips this leaves 4500 - 300 - 90 = 4110 twips, or 274 pixels
// at 15 twips a pixel.
QSize ClientSize(int heightTwips) {
    return TwipsSize(AboutBox::kWidthTwips - 2 * kFrameTwips,
                     heightTwips - kCaptionTwips - 2 * kFrameTwips);
}

// The upper part, between the title and the animation area, shows the emblem large.
constexpr int kEmblemTopTwips = 810;
// Ends 120 twips above the top of pictureboxVimo at 4470, which keeps the emblem clear of the
// animation.
constexpr int kEmblemBottomTwips = 4350;
constexpr int kEmblemSize = 128;

} // namespace

FormAbout::FormAbout(AboutBox& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    // A control box but no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(ClientSize(model.heightTwips()));

    picture1_ = new QLabel(this);
    picture1_->setObjectName(QStringLiteral("Picture1"));
    picture1_->setAccessibleName(kProgramName + QStringLiteral(" icon"));
    picture1_->setPixmap(QPixmap::fromImage(DrawProgramIcon(TwipsToPixelsX(480))));
    picture1_->setGeometry(TwipsRect(210, 210, 480, 480));
    picture1_->adjustSize(); // sized to its picture

    label1_ = new QLabel(QStringLiteral("Vimo Version 2.0"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setAccessibleName(label1_->text());
    label1_->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 12, true));
    label1_->setGeometry(TwipsRect(1020, 210, 2040, 300));
    // Wider where the font the system finds needs it: the title is never cut.
    label1_->resize(std::max(label1_->width(), label1_->sizeHint().width()), label1_->height());

    buttonOK_ = new QPushButton(QStringLiteral("OK"), this);
    buttonOK_->setObjectName(QStringLiteral("buttonOK"));
    buttonOK_->setAccessibleName(QStringLiteral("OK"));
    buttonOK_->setGeometry(TwipsRect(5850, 300, 795, 465));
    connect(buttonOK_, &QPushButton::clicked, this, &FormAbout::pressOk);

    pictureboxVimo_ = new QLabel(this);
    pictureboxVimo_->setObjectName(QStringLiteral("pictureboxVimo"));
    pictureboxVimo_->setAccessibleName(QStringLiteral("Animation"));
    pictureboxVimo_->setFrameStyle(QFrame::Box | QFrame::Plain);
    pictureboxVimo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pictureboxVimo_->setGeometry(TwipsRect(2070, 4470, 2655, 2010));

    labelSpeed_ = new QLabel(this);
    labelSpeed_->setObjectName(QStringLiteral("labelSpeed"));
    labelSpeed_->setAccessibleName(QStringLiteral("Frame delay in milliseconds"));
    labelSpeed_->setTextFormat(Qt::PlainText);
    labelSpeed_->setGeometry(TwipsRect(780, 5460, 585, 195));
    QPalette blue = labelSpeed_->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    labelSpeed_->setPalette(blue);

    sliderSpeed_ = new QSlider(Qt::Horizontal, this);
    sliderSpeed_->setObjectName(QStringLiteral("sliderSpeed"));
    sliderSpeed_->setAccessibleName(QStringLiteral("Frame delay"));
    sliderSpeed_->setGeometry(TwipsRect(300, 5820, 1395, 495));
    // The range is set before valueChanged is connected. A value moved by the new range therefore
    // never reaches the model, and showModel() can't run while timer1_ is still unset.
    sliderSpeed_->setRange(AboutBox::kSliderMin, AboutBox::kSliderMax);
    sliderSpeed_->setSingleStep(1);
    sliderSpeed_->setPageStep(50);
    connect(sliderSpeed_, &QSlider::valueChanged, this, [this](int value) {
        model_.SetSliderValue(value);
        showModel();
    });

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    connect(timer1_, &QTimer::timeout, this, [this] {
        model_.Tick();
        showModel();
    });

    emblem_ = DrawProgramIcon(kEmblemSize);
    // Comes last because showModel() uses the animation's label, slider and timer pointers, which
    // have no value until the lines above set them.
    showModel();
}

void FormAbout::showModel() {
    // The height is the model's to change, and a fixed-size window only follows it when the size
    // is fixed anew.
    setFixedSize(ClientSize(model_.heightTwips()));
    const bool animation = model_.animationVisible();
    pictureboxVimo_->setVisible(animation);
    sliderSpeed_->setVisible(animation);
    labelSpeed_->setVisible(animation);
    {
        // Without the blocker, setValue() would emit valueChanged, and the handler would write the
        // value back to the model and call showModel() again from inside itself.
        const QSignalBlocker blocker(sliderSpeed_);
        sliderSpeed_->setValue(model_.sliderValue());
    }
    labelSpeed_->setText(model_.labelSpeed());
    labelSpeed_->adjustSize(); // sized to its text
    const QImage& frame = model_.frame();
    // The cache key changes when the image's content does, so a call that finds the same frame
    // skips the pixmap conversion. A null frame leaves the previous picture in place.
    if (!frame.isNull() && frame.cacheKey() != frameKey_) {
        pictureboxVimo_->setPixmap(QPixmap::fromImage(frame));
        frameKey_ = frame.cacheKey();
    }
    // Setting the interval restarts a running timer: only when it changes.
    const int interval = std::max(model_.timerInterval(), kShortestTimerMs);
    // A model interval of 5 becomes 16 here, while 40 stays 40.
    if (timer1_->interval() != interval)
        timer1_->setInterval(interval);
}

void FormAbout::showEvent(QShowEvent* event) {
    // The window outlives each showing, so whatever the model changed while it was hidden is
    // picked up here, including the interval the timer starts with below.
    showModel();
    // The top-left corner of the screen.
    if (QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().topLeft());
    else
        move(0, 0);
    buttonOK_->setFocus();
    timer1_->start();
    QDialog::showEvent(event);
}

void FormAbout::hideEvent(QHideEvent* event) {
    timer1_->stop();
    QDialog::hideEvent(event);
}

void FormAbout::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    const QRect area = TwipsRect(0, kEmblemTopTwips, AboutBox::kWidthTwips - 2 * kFrameTwips,
                                 kEmblemBottomTwips - kEmblemTopTwips);
    QRect place(QPoint(), emblem_.size());
    // The area is as wide as the client area, so centring on it centres the emblem across the
    // window. Its vertical middle is 810 + 3540 / 2 = 2580 twips from the top, whatever height the
    // model asks for.
    place.moveCenter(area.center());
    painter.drawImage(place, emblem_);
}

// The model decides whether the box closes: done() runs only if Ok() left it hidden. done() hides
// the window without deleting it, and hideEvent() then stops the timer.
void FormAbout::pressOk() {
    model_.Ok();
    if (!model_.shown())
        done(QDialog::Accepted);
}

// Replaces QDialog's own reject(), which would hide the window without telling the model.
void FormAbout::reject() {
    pressOk();
}

void FormAbout::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

// The main window owns the result as its Qt parent. The menu handler only opens the model and
// doesn't touch the window. It holds a reference to the model, and since the window is the
// connection's context, the handler is dropped when the window is destroyed.
FormAbout* InstallFormAbout(FormMain& form, QtUi& ui, AboutBox& about) {
    auto* window = new FormAbout(about, &form);
    ui.registerLoadedDialog(window->objectName(), window);
    form.registerSecondaryWindow(window);
    if (QAction* item = form.menuItem(QStringLiteral("menuAbout")))
        QObject::connect(item, &QAction::triggered, window, [&about] { about.Open(); });
    return window;
}

} // namespace vimo
