/*
 * Shows a FormAmountModel as two sliders with value labels and three buttons, and leaves every
 * decision to the model. A slider move goes to SetSliderValue() and a button or Esc goes through
 * press(); afterwards showModel() reads everything back, because one input may change the
 * captions, the ranges or the Undo state. The dialog closes when a press leaves the model hidden.
 * Index 0 or 1 means the same slider in the model, in scroll1_ and in labelAmount_.
 */
#include "app/forms/form_amount.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "image/form_amount_model.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace vimo {

namespace {

// Places in twips: each slider with its value label below it, the buttons in a row under both.
constexpr int kLeft = 120;
constexpr int kWidth = 4455;
constexpr int kSliderTop[2] = {120, 1020};
constexpr int kSliderHeight = 375;
// The first label runs from 120 + 435 = 555 to 930, and the second slider starts at 1020. The
// second label runs from 1455 to 1830, above the buttons at 1920, so a change to one of these
// places affects the others.
constexpr int kLabelOffset = 435; // from the slider's top to its label's
constexpr int kLabelHeight = 375;
constexpr int kButtonTop = 1920;

} // namespace

FormAmount::FormAmount(FormAmountModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(4695, 2445));

    const QFont labelFont = DesignFont(QStringLiteral("Times New Roman"), 12, true, true);
    const QString sliderNames[2] = {QStringLiteral("Amount"), QStringLiteral("Second amount")};
    for (int i = 0; i < 2; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("scroll1(%1)").arg(i));
        slider->setAccessibleName(sliderNames[i]);
        slider->setGeometry(TwipsRect(kLeft, kSliderTop[i], kWidth, kSliderHeight));
        scroll1_[i] = slider;

        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("labelAmount(%1)").arg(i));
        label->setAccessibleName(sliderNames[i] + QStringLiteral(" value"));
        label->setGeometry(TwipsRect(kLeft, kSliderTop[i] + kLabelOffset, kWidth, kLabelHeight));
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setFont(labelFont);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, i == 0 ? Qt::black : Qt::white);
        label->setPalette(palette);
        labelAmount_[i] = label;

        // The index is captured by value, since the loop variable is gone by the time the slider
        // moves. showModel() then also refreshes the labels, which no signal updates directly.
        connect(slider, &QSlider::valueChanged, this, [this, i](int value) {
            model_.SetSliderValue(i, value);
            showModel();
        });
    }

    // No default button: Enter presses nothing, Space the focused button.
    const auto makeButton = [this](const QString& text, const char* name, int left) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(TwipsRect(left, kButtonTop, 1215, 405));
        button->setAutoDefault(false);
        return button;
    };
    buttonDone_ = makeButton(QStringLiteral("Done"), "buttonDone", 240);
    buttonApply_ = makeButton(QStringLiteral("Apply"), "buttonApply", 1740);
    buttonUndo_ = makeButton(QStringLiteral("Undo"), "buttonUndo", 3240);
    connect(buttonDone_, &QPushButton::clicked, this, [this] { press(&FormAmountModel::Done); });
    connect(buttonApply_, &QPushButton::clicked, this, [this] { press(&FormAmountModel::Apply); });
    connect(buttonUndo_, &QPushButton::clicked, this, [this] { press(&FormAmountModel::Undo); });

    // Fills in the title, ranges, values and labels, which the constructor has left at their
    // defaults, and needs both sliders and buttonUndo_ to exist.
    showModel();
    scroll1_[0]->setFocus();
}

void FormAmount::showModel() {
    setWindowTitle(model_.caption());
    for (int i = 0; i < 2; ++i) {
        const AmountSlider& setup = model_.slider(i);
        QSlider* slider = scroll1_[i];
        // The model's starting caption is written after the value; setting the value here
        // must not write the label anew.
        const QSignalBlocker blocker(slider);
        // The model's limits may come in either order, but QSlider needs the lower one first:
        // given 100 and 0 as they stand, it would collapse the range to 100..100. The range also
        // has to precede the value, because setValue() clamps to the current range; with the
        // default 0..99, a value of 150 would end up as 99.
        slider->setRange(std::min(setup.min, setup.max), std::max(setup.min, setup.max));
        slider->setPageStep(setup.largeChange);
        slider->setSingleStep(setup.smallChange);
        slider->setValue(setup.value);
        slider->setVisible(setup.visible);
        labelAmount_[i]->setText(model_.labelAmount(i));
        labelAmount_[i]->setVisible(setup.visible);
    }
    buttonUndo_->setEnabled(model_.undoEnabled());
}

// Takes the button as a member pointer so that all buttons and Esc share one path. The model runs
// first, and its shown() state afterwards tells whether to close or to refresh.
void FormAmount::press(void (FormAmountModel::*button)()) {
    (model_.*button)();
    if (!model_.shown()) {
        // Only Done yields Accepted. Any other press that hides the model, Escape included, yields
        // Rejected.
        done(button == &FormAmountModel::Done ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    showModel();
}

// Esc arrives here; going through press() lets the model handle it and keeps the dialog open if
// the model stays shown.
void FormAmount::reject() {
    press(&FormAmountModel::Escape);
}

void FormAmount::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

void FormAmount::keyPressEvent(QKeyEvent* event) {
    // The buttons pass F1 on to the dialog as well; only the sliders and the dialog ask.
    const QWidget* focus = focusWidget();
    // A null focus widget counts as the dialog itself. Other keys, and F1 from a button, go on to
    // QDialog.
    if (event->key() == Qt::Key_F1 &&
        (!focus || focus == this || focus == scroll1_[0] || focus == scroll1_[1])) {
        emit helpRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RegisterFormAmount(QtUi& ui, std::function<void()> contextHelp) {
    ui.registerDialog(QStringLiteral("formAmount"),
                      [contextHelp](DialogModel& model, QWidget* parent) -> QDialog* {
                          // A model of another type gives no dialog but a null pointer.
                          auto* form = dynamic_cast<FormAmountModel*>(&model);
                          if (!form)
                              return nullptr;
                          auto* dialog = new FormAmount(*form, parent);
                          // An empty std::function throws when called, so without a handler F1 is
                          // left unconnected and does nothing.
                          if (contextHelp)
                              QObject::connect(dialog, &FormAmount::helpRequested, contextHelp);
                          return dialog;
                      });
}

} // namespace vimo
