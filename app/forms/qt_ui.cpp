#include "app/forms/qt_ui.h"
#include "app/forms/form_main.h"

#include "core/dialog_model.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace vimo {

namespace {

struct BoxLayout {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
};

BoxLayout LayoutOf(BoxStyle style) {
    using MB = QMessageBox;
    switch (style) {
    case BoxStyle::Error:
        return {MB::Ok, MB::Ok, MB::Critical};
    case BoxStyle::Question:
        return {MB::Yes | MB::No, MB::Yes, MB::Question};
    case BoxStyle::Information:
        return {MB::Ok, MB::Ok, MB::Information};
    case BoxStyle::Plain:
        return {MB::Ok, MB::Ok, MB::NoIcon};
    case BoxStyle::Overwrite:
        return {MB::Yes | MB::No, MB::Yes, MB::Critical};
    case BoxStyle::Warning:
        return {MB::Yes | MB::No, MB::Yes, MB::Warning};
    case BoxStyle::ThreeWay:
        return {MB::Yes | MB::No | MB::Cancel, MB::Yes, MB::NoIcon};
    }
    return {MB::Ok, MB::Ok, MB::NoIcon};
}

int AnswerOf(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    case QMessageBox::Ok:
        return AnswerOk;
    default:
        return AnswerCancel;
    }
}

} // namespace

QtUi::QtUi(FormMain* window) : main_(window) {}

QtUi::~QtUi() {
    busy(false);
}

void QtUi::setMainWindow(FormMain* window) {
    main_ = window;
}

QWidget* QtUi::dialogParent() const {
    // Over a modal window (the image window, a dialog) when one is up, else the main window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return main_.data();
}

int QtUi::box(BoxStyle style, const QString& text, const QString& caption) {
    const BoxLayout layout = LayoutOf(style);
    QMessageBox box(layout.icon, caption, text, layout.buttons, dialogParent());
    // Texts carry file and archive names: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(layout.defaultButton);
    return AnswerOf(box.exec());
}

std::optional<QString> QtUi::inputBox(const QString& prompt, const QString& caption,
                                      const QString& preset) {
    QInputDialog dialog(dialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(preset);
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void QtUi::registerDialog(const QString& formName, DialogFactory factory) {
    dialogs_[formName] = std::move(factory);
}

void QtUi::showModal(DialogModel& model) {
    model.Show();
    const auto it = dialogs_.find(model.formName());
    if (it != dialogs_.end()) {
        QDialog* dialog = it->second(model, dialogParent());
        if (dialog) {
            dialog->exec();
            delete dialog;
        }
    }
    // Closed by the window's close box (or no dialog could be made).
    if (model.shown())
        model.CloseBox();
    model.Hide();
}

void QtUi::busy(bool on) {
    if (on == busy_)
        return;
    busy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtUi::status(const QString& text) {
    if (main_)
        main_->setStatusText(text);
}

void QtUi::progress(std::optional<double> percent) {
    if (main_)
        main_->setProgress(percent);
}

void QtUi::beep() {
    QApplication::beep();
}

void QtUi::pendingEvents() {
    QCoreApplication::processEvents();
}

} // namespace vimo
