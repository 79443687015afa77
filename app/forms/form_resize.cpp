/*
 * Shows a fixed-size dialog whose two text boxes and check box mirror a model. An edit goes to the
 * model first, and then every box is written again from the model, so a value the model changes in
 * answer to another shows at once. The dialog keeps no values of its own. OK closes the window
 * only once the model has hidden itself; Cancel closes it without asking.
 */
#include "app/forms/form_resize.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "image/form_resize_model.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace vimo {

namespace {

// Shows a box's text from the model. Typing takes at most kMaxLength characters, but a
// longer text the model wrote (a proportional height past the limit) is shown whole.
void ShowBoxText(QLineEdit* box, const QString& text) {
    // The limit is raised before the text is set, because QLineEdit cuts a text to its maxLength.
    // A text two characters past kMaxLength gets a limit of kMaxLength + 2, and the next short
    // text brings the limit back to kMaxLength.
    const int limit = std::max<int>(FormResizeModel::kMaxLength, int(text.size()));
    const QSignalBlocker blocker(box);
    // Each call sets the text anew and moves the cursor, so only on a change.
    if (box->maxLength() != limit)
        box->setMaxLength(limit);
    if (box->text() != text)
        box->setText(text);
}

} // namespace

FormResize::FormResize(FormResizeModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // At 15 twips a pixel this is a client area of 220 by 98 pixels.
    setFixedSize(TwipsSize(3300, 1470));

    const auto makeBox = [this](const QString& caption, const char* name, int top) {
        auto* label = new QLabel(caption, this);
        label->setGeometry(TwipsRect(120, top + 30, 735, 255));
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(caption);
        box->setGeometry(TwipsRect(900, top, 855, 315));
        box->setMaxLength(FormResizeModel::kMaxLength);
        label->setBuddy(box);
        return box;
    };
    textRwidth_ = makeBox(QStringLiteral("Width"), "textRwidth", 120);
    textRHeight_ = makeBox(QStringLiteral("Height"), "textRHeight", 540);

    checkboxProportional_ = new QCheckBox(QStringLiteral("Proportional"), this);
    checkboxProportional_->setObjectName(QStringLiteral("checkboxProportional"));
    checkboxProportional_->setGeometry(TwipsRect(120, 1005, 1815, 315));

    buttonOk_ = new QPushButton(QStringLiteral("OK"), this);
    buttonOk_->setObjectName(QStringLiteral("buttonOK"));
    buttonOk_->setGeometry(TwipsRect(2040, 120, 1095, 405));
    buttonOk_->setDefault(true);
    buttonCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    buttonCancel_->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel_->setGeometry(TwipsRect(2040, 600, 1095, 405));
    // Without auto-default, Enter still means OK while Cancel has the focus.
    buttonCancel_->setAutoDefault(false);

    // The first fill comes before the connections, so it cannot reach the model as an edit.
    showModel();

    // textEdited reports typing but not setText, so writing the boxes from here starts no loop.
    connect(textRwidth_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setTextRwidth(text);
        showModel();
    });
    connect(textRHeight_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setTextRHeight(text);
        showModel();
    });
    connect(checkboxProportional_, &QCheckBox::toggled, this, [this](bool checked) {
        model_.setCheckboxProportional(checked);
        showModel();
    });
    connect(buttonOk_, &QPushButton::clicked, this, &FormResize::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormResize::reject);
    textRwidth_->setFocus();
}

void FormResize::showModel() {
    ShowBoxText(textRwidth_, model_.textRwidth());
    ShowBoxText(textRHeight_, model_.textRHeight());
    // Unlike textEdited, toggled also fires for setChecked. Without the blocker, a check changed
    // by the model would be sent back to it as if the user had clicked.
    const QSignalBlocker blocker(checkboxProportional_);
    checkboxProportional_->setChecked(model_.checkboxProportional());
}

// The boxes are refreshed before shown() is tested, so a value changed by Ok() is visible if the
// dialog stays open.
void FormResize::ok() {
    model_.Ok(); // a refused size shows its error box and leaves the model shown
    showModel();
    if (!model_.shown())
        done(QDialog::Accepted);
}

// The model hears of the cancel first; the dialog then closes whatever shown() says.
void FormResize::reject() {
    model_.Cancel();
    QDialog::reject();
}

void FormResize::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

void FormResize::keyPressEvent(QKeyEvent* event) {
    // The buttons pass F1 on to the dialog as well; only the boxes, the check box and the
    // dialog ask.
    const QWidget* focus = focusWidget();
    // A key press arrives here when the focused child has not used it. With the focus on OK or
    // Cancel, F1 goes to QDialog like any other key.
    if (event->key() == Qt::Key_F1 && (!focus || focus == this || focus == textRwidth_ ||
                                       focus == textRHeight_ || focus == checkboxProportional_)) {
        emit helpRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RegisterFormResize(QtUi& ui, std::function<void()> contextHelp) {
    ui.registerDialog(QStringLiteral("formResize"),
                      [contextHelp](DialogModel& model, QWidget* parent) -> QDialog* {
                          auto* form = dynamic_cast<FormResizeModel*>(&model);
                          // A model of another type gets no dialog.
                          if (!form)
                              return nullptr;
                          auto* dialog = new FormResize(*form, parent);
                          // An empty function must not be connected: calling it on F1 would throw
                          // std::bad_function_call.
                          if (contextHelp)
                              QObject::connect(dialog, &FormResize::helpRequested, contextHelp);
                          return dialog;
                      });
}

} // namespace vimo
