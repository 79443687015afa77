/*
 * Edits one line of text for a FormDescModel and reports which of up to three buttons ended it.
 * The buttons and Esc all go through press(), which stores the text, runs the model's method and
 * closes the dialog only if the model is then hidden. Closing the window takes its own path in
 * closeEvent(), which stores the text as well.
 */
#include "app/forms/form_desc.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "archive/form_desc_model.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

namespace vimo {

FormDesc::FormDesc(FormDescModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(4680, 1140));

    textDesc_ = new QLineEdit(this);
    textDesc_->setObjectName(QStringLiteral("textDesc"));
    textDesc_->setAccessibleName(QStringLiteral("Description"));
    textDesc_->setGeometry(TwipsRect(120, 180, 4485, 315));
    textDesc_->setText(model.textDesc());

    const auto makeButton = [this](const QString& text, const char* name, int left) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(TwipsRect(left, 630, 1035, 405));
        button->setAutoDefault(false);
        return button;
    };
    buttonOk_ = makeButton(QStringLiteral("OK"), "buttonOK", 600);
    buttonOk_->setDefault(true);
    buttonCancel_ = makeButton(QStringLiteral("Cancel"), "buttonCancel", 1800);
    buttonStop_ = makeButton(QStringLiteral("Stop"), "buttonStop", 3000);
    // Visibility is read once here, while reject() asks the model again at each Esc.
    buttonStop_->setVisible(model.stopVisible());

    connect(buttonOk_, &QPushButton::clicked, this, [this] { press(&FormDescModel::Ok); });
    connect(buttonCancel_, &QPushButton::clicked, this, [this] { press(&FormDescModel::Cancel); });
    connect(buttonStop_, &QPushButton::clicked, this, [this] { press(&FormDescModel::Stop); });
    textDesc_->setFocus();
}

// The text is stored for Cancel and Stop too, so after either of them the model holds what was
// typed and not what it started with. Storing it before the call lets Ok() judge the current text.
// Only Ok gives Accepted; Cancel and Stop both give Rejected, so a caller must ask the model to
// tell them apart.
void FormDesc::press(void (FormDescModel::*button)()) {
    model_.setTextDesc(textDesc_->text());
    (model_.*button)(); // a refused text shows its error box and leaves the model shown
    if (!model_.shown())
        done(button == &FormDescModel::Ok ? QDialog::Accepted : QDialog::Rejected);
}

void FormDesc::reject() {
    // Esc is Stop's key; with Stop hidden (the member search) it cancels, so a caller that
    // only tests for Cancel never goes on with a text the user backed out of.
    press(model_.stopVisible() ? &FormDescModel::Stop : &FormDescModel::Cancel);
}

void FormDesc::closeEvent(QCloseEvent* event) {
    model_.setTextDesc(textDesc_->text());
    CloseBoxThroughModel(*this, model_, event);
}

void RegisterFormDesc(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formDesc"), [](DialogModel& model, QWidget* parent) {
        auto* form = dynamic_cast<FormDescModel*>(&model);
        // Null for a model of another type, so no dialog is made for it.
        return form ? static_cast<QDialog*>(new FormDesc(*form, parent)) : nullptr;
    });
}

} // namespace vimo
