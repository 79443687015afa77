/*
 * Asks for a password on behalf of a FormGetModel. The field starts with the model's text, and
 * only ok() writes it back; Cancel, Esc and closing the window never hand over what was typed. A
 * layout places the widgets, so the dialog has no fixed size.
 */
#include "app/forms/form_get.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_password.h"
#include "app/forms/qt_ui.h"
#include "archive/password_dialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vimo {

FormGet::FormGet(FormGetModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* label = new QLabel(QStringLiteral("Password"), this);
    textPassword_ = MakePasswordField(this, QStringLiteral("textPassword"),
                                      QStringLiteral("Password"), FormGetModel::kMaxLength);
    label->setBuddy(textPassword_);
    textPassword_->setText(model.textPassword());

    const OkCancelRow buttons = MakeOkCancelRow(this);
    buttonOk_ = buttons.ok;
    buttonCancel_ = buttons.cancel;

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(textPassword_, 0, 1);
    // The button row takes one row and both columns, below the label and the field.
    layout->addLayout(buttons.row, 1, 0, 1, 2);

    connect(buttonOk_, &QPushButton::clicked, this, &FormGet::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormGet::reject);
    textPassword_->setFocus();
}

void FormGet::ok() {
    // Ok() can only see the new password if it is stored first. The dialog then stays open for as
    // long as the model remains shown.
    model_.setTextPassword(textPassword_->text());
    model_.Ok();
    if (!model_.shown())
        done(QDialog::Accepted);
}

// Closes without asking whether the model is still shown, unlike ok().
void FormGet::reject() {
    model_.Cancel();
    QDialog::reject();
}

void FormGet::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

void RegisterFormGet(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formGet"), [](DialogModel& model, QWidget* parent) {
        // A model that isn't a FormGetModel gets a null pointer instead of a dialog.
        auto* form = dynamic_cast<FormGetModel*>(&model);
        return form ? static_cast<QDialog*>(new FormGet(*form, parent)) : nullptr;
    });
}

} // namespace vimo
