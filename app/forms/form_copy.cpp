/*
 * Lets the user edit the name held by a FormCopyModel and confirm or cancel it. The text is read
 * from the model once, at construction, and no signal tracks the typing, so ok(), reject() and
 * closeEvent() each copy the field back before the model acts. OK closes the dialog only if the
 * model hides, whereas Cancel and Esc close it in any case.
 */
#include "app/forms/form_copy.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "browser/form_copy_model.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vimo {

FormCopy::FormCopy(FormCopyModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(5820, 885));

    labelTo_ = new QLabel(QStringLiteral("To"), this);
    labelTo_->setObjectName(QStringLiteral("labelTo"));
    labelTo_->setAccessibleName(QStringLiteral("To"));
    labelTo_->setFont(DesignFont(QStringLiteral("Arial"), 9, true));
    labelTo_->setGeometry(TwipsRect(150, 330, 345, 255));

    textTo_ = new QLineEdit(this);
    textTo_->setObjectName(QStringLiteral("textTo"));
    textTo_->setAccessibleName(QStringLiteral("To"));
    textTo_->setGeometry(TwipsRect(510, 270, 4095, 315));
    textTo_->setText(model.textTo());
    labelTo_->setBuddy(textTo_);

    const auto makeButton = [this](const QString& text, const char* name, int top) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(text);
        button->setGeometry(TwipsRect(4770, top, 795, 345));
        button->setAutoDefault(false);
        return button;
    };
    buttonOk_ = makeButton(QStringLiteral("OK"), "buttonOK", 60);
    // Enter in the name box presses OK, the dialog's default button.
    buttonOk_->setDefault(true);
    buttonCancel_ = makeButton(QStringLiteral("Cancel"), "buttonCancel", 480);

    connect(buttonOk_, &QPushButton::clicked, this, &FormCopy::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormCopy::reject);
    textTo_->setFocus();
}

void FormCopy::ok() {
    // The copy must come first, or Ok() would work with the name from before the edit.
    model_.setTextTo(textTo_->text());
    model_.Ok(); // a refused name or a failure shows its box and leaves the model shown
    // If the model is still shown, the dialog stays open with the typed text untouched, ready to
    // be corrected.
    if (!model_.shown())
        done(QDialog::Accepted);
}

// The typed text reaches the model even on a cancel. Unlike ok(), this doesn't ask whether the
// model is still shown.
void FormCopy::reject() {
    model_.setTextTo(textTo_->text());
    model_.Cancel();
    QDialog::reject();
}

void FormCopy::closeEvent(QCloseEvent* event) {
    // CloseBoxThroughModel() is handed the model but not the text field, so the text has to be
    // stored beforehand.
    model_.setTextTo(textTo_->text());
    CloseBoxThroughModel(*this, model_, event);
}

void RegisterFormCopy(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formCopy"), [](DialogModel& model, QWidget* parent) {
        auto* form = dynamic_cast<FormCopyModel*>(&model);
        // The cast makes the lambda return a QDialog pointer; a model of another type yields null.
        return form ? static_cast<QDialog*>(new FormCopy(*form, parent)) : nullptr;
    });
}

} // namespace vimo
