/*
 * Lays out a fixed-size print dialog from coordinates in twips and passes each change to the model
 * as it is made, so ok() has nothing to collect. After a text edit, showModel() copies the model's
 * values back into the widgets, and whatever the model altered in response appears at once. To
 * keep this from running in circles, the handlers of the text boxes listen to user edits only, and
 * showModel() blocks the signals of the boxes and the check box while it writes. The model is held
 * by reference and must outlive the dialog.
 */
#include "app/forms/form_print.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "image/print_commands.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace vimo {

FormPrint::FormPrint(FormPrintModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setAccessibleName(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(4455, 1950));

    frame_ = new QGroupBox(QStringLiteral("Printing Technique"), this);
    frame_->setObjectName(QStringLiteral("frameTechnique"));
    frame_->setAccessibleName(frame_->title());
    frame_->setGeometry(TwipsRect(120, 150, 2985, 795));
    // The option buttons stand in the frame, placed from its corner.
    const auto makeOption = [this](const QString& caption, const char* name, QRect place) {
        auto* option = new QRadioButton(caption, frame_);
        option->setObjectName(QString::fromLatin1(name));
        option->setAccessibleName(caption);
        option->setGeometry(place);
        return option;
    };
    // Positions add up: the frame stands at 120, 150 twips, so this button at 150, 300 is 270, 450
    // from the dialog's corner. Having frame_ as their common parent also makes the three buttons
    // exclude one another.
    optionColor_ =
        makeOption(QStringLiteral("Color"), "optionColor", TwipsRect(150, 300, 855, 195));
    optionHalftone_ =
        makeOption(QStringLiteral("Halftone"), "optionHalftone", TwipsRect(990, 300, 915, 195));
    optionScatter_ =
        makeOption(QStringLiteral("Scatter"), "optionScatter", TwipsRect(2010, 300, 915, 195));

    // A label reaches from its left to just before its box.
    const auto makeBox = [this](const QString& caption, const char* labelName, int labelLeft,
                                int labelTop, const char* name, QRect box) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAccessibleName(caption);
        // Only the left, top and height of this rectangle are used, hence the width of 0. The real
        // width is worked out after conversion, which keeps the gap at 2 pixels. At 15 twips to a
        // pixel, the label at 120 starts at 8 and its box at 1170 starts at 78, so the label is 78
        // - 8 - 2 = 68 wide.
        const QRect labelPlace = TwipsRect(labelLeft, labelTop, 0, 255);
        label->setGeometry(labelPlace.left(), labelPlace.top(), box.left() - labelPlace.left() - 2,
                           labelPlace.height());
        auto* text = new QLineEdit(this);
        text->setObjectName(QString::fromLatin1(name));
        text->setAccessibleName(caption);
        text->setGeometry(box);
        text->setMaxLength(FormPrintModel::kMaxLength);
        label->setBuddy(text);
        return text;
    };
    textPrintWidth_ = makeBox(QStringLiteral("Width (inches)"), "Label2", 120, 1140,
                              "textPrintWidth", TwipsRect(1170, 1110, 435, 285));
    textPrintHeight_ = makeBox(QStringLiteral("Height (inches)"), "Label3", 1800, 1140,
                               "textPrintHeight", TwipsRect(2940, 1110, 435, 285));
    textBorderWidth_ = makeBox(QStringLiteral("Border Width (pixels)"), "Label1", 120, 1530,
                               "textBorderWidth", TwipsRect(1620, 1500, 435, 285));

    checkProp_ = new QCheckBox(QStringLiteral("Proportional"), this);
    checkProp_->setObjectName(QStringLiteral("checkProp"));
    checkProp_->setAccessibleName(checkProp_->text());
    checkProp_->setGeometry(TwipsRect(2400, 1530, 1605, 255));

    buttonOk_ = new QPushButton(QStringLiteral("OK"), this);
    buttonOk_->setObjectName(QStringLiteral("buttonOK"));
    buttonOk_->setAccessibleName(buttonOk_->text());
    buttonOk_->setGeometry(TwipsRect(3480, 120, 825, 405));
    buttonOk_->setDefault(true);
    buttonCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    buttonCancel_->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel_->setAccessibleName(buttonCancel_->text());
    buttonCancel_->setGeometry(TwipsRect(3480, 600, 825, 405));
    // Otherwise Cancel would become the default button on getting the focus, and Enter would
    // cancel instead of confirm.
    buttonCancel_->setAutoDefault(false);

    // Comes before the connections, so the first fill cannot send values back to the model. This
    // matters for the option buttons, whose signals showModel() does not block.
    showModel();

    const std::pair<QRadioButton*, PrintTechniqueChoice> options[] = {
        {optionColor_, PrintTechniqueChoice::Color},
        {optionHalftone_, PrintTechniqueChoice::Halftone},
        {optionScatter_, PrintTechniqueChoice::Scatter}};
    for (const auto& [option, choice] : options) {
        // Going from Color to Halftone emits toggled() twice, once for the button switched off and
        // once for the one switched on; only the second may set the technique. The copy in "choice
        // = choice" is needed because a structured binding cannot be captured directly before
        // C++20.
        connect(option, &QRadioButton::toggled, this, [this, choice = choice](bool checked) {
            if (checked)
                model_.setTechnique(choice);
        });
    }
    // Pairing each box with its setter as a member pointer lets one handler serve all three.
    const std::pair<QLineEdit*, void (FormPrintModel::*)(const QString&)> boxes[] = {
        {textPrintWidth_, &FormPrintModel::setTextPrintWidth},
        {textPrintHeight_, &FormPrintModel::setTextPrintHeight},
        {textBorderWidth_, &FormPrintModel::setTextBorderWidth}};
    for (const auto& [box, set] : boxes) {
        // textEdited() is emitted for user input and not for setText(), so the showModel() call
        // below cannot start this handler again.
        connect(box, &QLineEdit::textEdited, this, [this, set = set](const QString& text) {
            (model_.*set)(text);
            // All boxes are refreshed, not just the edited one, since a setter is free to change
            // other values as well.
            showModel();
        });
    }
    connect(checkProp_, &QCheckBox::toggled, this,
            [this](bool checked) { model_.setCheckProp(checked); });
    connect(buttonOk_, &QPushButton::clicked, this, &FormPrint::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormPrint::reject);
    textPrintWidth_->setFocus();
}

void FormPrint::showModel() {
    // Reads the model's texts up front; a box whose text already matches is left alone, so someone
    // typing in the middle of a number keeps their place.
    const std::pair<QLineEdit*, QString> boxes[] = {{textPrintWidth_, model_.textPrintWidth()},
                                                    {textPrintHeight_, model_.textPrintHeight()},
                                                    {textBorderWidth_, model_.textBorderWidth()}};
    for (const auto& [box, text] : boxes) {
        // Set only on a change: each set moves the cursor to the end.
        if (box->text() != text) {
            const QSignalBlocker blocker(box);
            box->setText(text);
        }
    }
    // Scatter is the fallback: any value other than Color and Halftone selects it.
    QRadioButton* chosen = model_.technique() == PrintTechniqueChoice::Color      ? optionColor_
                           : model_.technique() == PrintTechniqueChoice::Halftone ? optionHalftone_
                                                                                  : optionScatter_;
    // Once connected, a change here does call setTechnique(), but with the choice just read from
    // the model. If the button is already checked, nothing is emitted.
    chosen->setChecked(true);
    // Showing the value must not count as a click, so toggled() is held back from setCheckProp()
    // until the function ends.
    const QSignalBlocker blocker(checkProp_);
    checkProp_->setChecked(model_.checkProp());
}

void FormPrint::ok() {
    model_.Ok(); // a refused value shows its error box and leaves the model shown
    if (!model_.shown())
        done(QDialog::Accepted);
}

// Edits have reached the model by now and nothing is put back here; the model is told first, and
// then the dialog closes whatever the outcome.
void FormPrint::reject() {
    model_.Cancel();
    QDialog::reject();
}

// The event is not given to QDialog::closeEvent() here; the helper gets the dialog, the model and
// the event, and handles the close box from there.
void FormPrint::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

// The return type is spelled out because the branches alone would make it FormPrint*. A model of
// another type gives null.
void RegisterFormPrint(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formPrint"),
                      [](DialogModel& model, QWidget* parent) -> QDialog* {
                          auto* form = dynamic_cast<FormPrintModel*>(&model);
                          return form ? new FormPrint(*form, parent) : nullptr;
                      });
}

} // namespace vimo
