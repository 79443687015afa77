/*
 * Shows a password and its verification in two masked fields, which start with the model's texts.
 * Typing is not followed: ok(), reject() and closeEvent() each copy both fields to the model
 * first, and only then let it act, so a new way out of the dialog would have to do the same.
 * MakePasswordField() stands apart from the class and can build the same kind of field for another
 * dialog.
 */
#include "app/forms/form_password.h"
#include "app/forms/model_dialog.h"

#include "app/forms/qt_ui.h"
#include "archive/password_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>

namespace vimo {

namespace {

// Masks each character with "*" whatever the platform's own password character is.
class AsteriskStyle : public QProxyStyle {
public:
    // The base style is requested by name, which gives the proxy an instance of its own. Handing
    // it the application's style object would make the proxy its owner, and that style would be
    // deleted along with a field.
    AsteriskStyle() : QProxyStyle(QApplication::style()->name()) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only this hint is answered here; the rest go on to the base style, so the field
        // otherwise looks like its neighbours.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The parent owns the returned field, and the field owns its style, so deleting the parent frees
// all of it.
QLineEdit* MakePasswordField(QWidget* parent, const QString& objectName,
                             const QString& accessibleName, int maxLength) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(maxLength);
    auto* style = new AsteriskStyle;
    style->setParent(field); // a widget does not own the style it is given
    field->setStyle(style);
    return field;
}

FormPassword::FormPassword(FormPasswordModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* labelPassword = new QLabel(QStringLiteral("Password"), this);
    textPassword_ = MakePasswordField(this, QStringLiteral("textPassword"),
                                      QStringLiteral("Password"), FormPasswordModel::kMaxLength);
    labelPassword->setBuddy(textPassword_);
    auto* labelVerify = new QLabel(QStringLiteral("Verify"), this);
    textVerify_ = MakePasswordField(this, QStringLiteral("textVerify"), QStringLiteral("Verify"),
                                    FormPasswordModel::kMaxLength);
    labelVerify->setBuddy(textVerify_);
    // The length limit is already in force, so a longer text from the model would be cut to
    // kMaxLength.
    textPassword_->setText(model.textPassword());
    textVerify_->setText(model.textVerify());

    const OkCancelRow buttons = MakeOkCancelRow(this);
    buttonOk_ = buttons.ok;
    buttonCancel_ = buttons.cancel;

    auto* layout = new QGridLayout(this);
    layout->addWidget(labelPassword, 0, 0);
    layout->addWidget(textPassword_, 0, 1);
    layout->addWidget(labelVerify, 1, 0);
    layout->addWidget(textVerify_, 1, 1);
    // Row 2, column 0, one row high and two columns wide: the buttons run below both the labels
    // and the fields.
    layout->addLayout(buttons.row, 2, 0, 1, 2);

    connect(buttonOk_, &QPushButton::clicked, this, &FormPassword::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormPassword::reject);
    textPassword_->setFocus();
}

// Ok() takes no arguments and can judge only what the model holds, so both texts have to be stored
// before it is called.
void FormPassword::ok() {
    model_.setTextPassword(textPassword_->text());
    model_.setTextVerify(textVerify_->text());
    model_.Ok(); // a refusal shows its error box and leaves the model shown
    if (!model_.shown())
        done(QDialog::Accepted);
}

// The texts are handed over on Cancel too, so the model holds what was typed when Cancel() runs.
void FormPassword::reject() {
    model_.setTextPassword(textPassword_->text());
    model_.setTextVerify(textVerify_->text());
    model_.Cancel();
    QDialog::reject();
}

// The window's close box does not pass through reject() first, so the texts are copied here before
// the event is handed on.
void FormPassword::closeEvent(QCloseEvent* event) {
    model_.setTextPassword(textPassword_->text());
    model_.setTextVerify(textVerify_->text());
    CloseBoxThroughModel(*this, model_, event);
}

// Gives null for a model that is not a FormPasswordModel. The cast to QDialog* sets the return
// type of the lambda, which would otherwise be the derived pointer.
void RegisterFormPassword(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formPassword"), [](DialogModel& model, QWidget* parent) {
        auto* form = dynamic_cast<FormPasswordModel*>(&model);
        return form ? static_cast<QDialog*>(new FormPassword(*form, parent)) : nullptr;
    });
}

} // namespace vimo
