// The two password dialogs: their fields, masking and limits, and how their buttons, keys and
// close box reach the dialog models, alone and through the Qt Ui.

#include "app/forms/form_get.h"
#include "app/forms/form_password.h"
#include "app/forms/qt_ui.h"
#include "archive/password_dialogs.h"
#include "tests/support/modal_dialog.h"
#include "tests/support/scripted_ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <functional>

using vimo::FormGet;
using vimo::FormGetModel;
using vimo::FormPassword;
using vimo::FormPasswordModel;
using vimo::WhenModal;

namespace {

// Activates the window and waits for it, so that focus and keys behave as for a user. Returns
// false if the window is not active before Qt's time-out, which is why callers wrap it in QVERIFY.
bool ShowActive(QWidget& widget) {
    widget.show();
    QApplication::setActiveWindow(&widget);
    return QTest::qWaitForWindowActive(&widget);
}

// How a dialog is left: 0 OK button, 1 Enter key, 2 Cancel button, 3 Esc key, 4 close box.
enum Way { OkButton, EnterKey, CancelButton, EscKey, CloseBox };

// `focus` is the field that receives the keys; Return and Esc pass from it to the dialog, which
// presses the default button or rejects. `way` is an int because it comes from a data table; a
// value outside Way does nothing.
void Leave(QDialog& dialog, QPushButton* ok, QPushButton* cancel, QWidget* focus, int way) {
    switch (way) {
    case OkButton:
        ok->click();
        break;
    case EnterKey:
        QTest::keyClick(focus, Qt::Key_Return);
        break;
    case CancelButton:
        cancel->click();
        break;
    case EscKey:
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    case CloseBox:
        dialog.close();
        break;
    }
}

} // namespace

// Most tests make their own model and dialog on the stack and drive them directly, while
// shownThroughQtUi() goes through showModal(). state_ and ui_ are shared by all tests and rows, so
// each test sets or clears what it checks.
class PasswordDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void formGetWays_data();
    void formGetWays();
    void formPasswordRules_data();
    void formPasswordRules();
    void formPasswordCancelKeepsTexts();
    void shownThroughQtUi();

private:
    vimo::AppState state_;
    vimo::ScriptedUi ui_;
    // Takes the two members above it, so it must be declared after them.
    vimo::CommandHelpers helpers_{state_, ui_};
};

void PasswordDialogsTest::fields_data() {
    QTest::addColumn<bool>("get"); // formGet, else formPassword
    QTest::newRow("formGet") << true;
    QTest::newRow("formPassword") << false;
}

void PasswordDialogsTest::fields() {
    QFETCH(bool, get);
    // Both models are declared before the dialog and so are destroyed after it, which keeps the
    // one it was built on alive for as long as it needs it.
    FormGetModel getModel(state_);
    FormPasswordModel passwordModel(state_, helpers_);
    std::unique_ptr<QDialog> dialog;
    if (get)
        dialog = std::make_unique<FormGet>(getModel);
    else
        dialog = std::make_unique<FormPassword>(passwordModel);

    QCOMPARE(dialog->windowTitle(), QString("Enter Password for Archive"));
    QCOMPARE(dialog->objectName(), QString(get ? "formGet" : "formPassword"));
    // Entry i here belongs to entry i of `labels`, which serves both as the visible caption and as
    // the field's accessible name.
    const QStringList names =
        get ? QStringList{"textPassword"} : QStringList{"textPassword", "textVerify"};
    const QStringList labels = get ? QStringList{"Password"} : QStringList{"Password", "Verify"};
    QStringList shownLabels;
    // The labels come in the order they were added to the dialog, so Password must precede Verify.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        shownLabels << label->text();
    QCOMPARE(shownLabels, labels);
    for (int i = 0; i < names.size(); ++i) {
        auto* field = dialog->findChild<QLineEdit*>(names[i]);
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->maxLength(), 8);
        QCOMPARE(field->accessibleName(), labels[i]);
        // Ten characters are typed and the last two dropped.
        QTest::keyClicks(field, "abcdefghij");
        QCOMPARE(field->text(), QString("abcdefgh"));
        // displayText() is what the user sees, whereas text() returns the real characters.
        QCOMPARE(field->displayText(), QString("********"));
    }
    auto* ok = dialog->findChild<QPushButton*>("buttonOK");
    auto* cancel = dialog->findChild<QPushButton*>("buttonCancel");
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QString("OK"));
    QCOMPARE(cancel->text(), QString("Cancel"));
    QVERIFY(ok->isDefault());
}

void PasswordDialogsTest::formGetWays_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("lastResult");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << int(OkButton) << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter") << int(EnterKey) << 0 << int(QDialog::Accepted);
    QTest::newRow("Cancel button") << int(CancelButton) << 1 << int(QDialog::Rejected);
    QTest::newRow("Esc") << int(EscKey) << 1 << int(QDialog::Rejected);
    QTest::newRow("close box") << int(CloseBox) << 1 << int(QDialog::Rejected);
}

void PasswordDialogsTest::formGetWays() {
    QFETCH(int, way);
    QFETCH(int, lastResult);
    QFETCH(int, result);
    FormGetModel model(state_);
    // No Ui is involved here, so the test itself puts the model into the shown state that leaving
    // has to end.
    model.Show();
    // Neither 0 nor 1, and set after Show(), so the value checked below can only come from the way
    // the dialog was left.
    state_.lastResult = 9;
    FormGet dialog(model);
    QVERIFY(ShowActive(dialog));
    QTest::keyClicks(dialog.textPassword(), "secret");
    Leave(dialog, dialog.buttonOk(), dialog.buttonCancel(), dialog.textPassword(), way);
    QCOMPARE(int(state_.lastResult), lastResult);
    QVERIFY(!model.shown());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    // The text is checked only for the accepted ways; this test says nothing about it after a
    // cancel.
    if (lastResult == 0)
        QCOMPARE(model.textPassword(), QString("secret"));
}

void PasswordDialogsTest::formPasswordRules_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("match, OK") << "abc"
                               << "abc" << int(OkButton) << "";
    QTest::newRow("match, Enter") << "abc"
                                  << "abc" << int(EnterKey) << "";
    // Differs in the last character only, so the whole text has to be compared.
    QTest::newRow("differ") << "abc"
                            << "abd" << int(OkButton)
                            << "Your verification doesn't match your password!";
    // The comparison is case-sensitive, and Enter is refused just as the OK button is.
    QTest::newRow("differ by case, Enter")
        << "abc"
        << "ABC" << int(EnterKey) << "Your verification doesn't match your password!";
    // The two empty texts match, so this row shows that an empty password has a rule and a message
    // of its own.
    QTest::newRow("empty") << ""
                           << "" << int(OkButton) << "You need to enter a password.";
}

void PasswordDialogsTest::formPasswordRules() {
    QFETCH(QString, password);
    QFETCH(QString, verify);
    QFETCH(int, way);
    QFETCH(QString, error);
    // ui_ outlives the rows, so a box from the previous row would spoil the count.
    ui_.boxes.clear();
    FormPasswordModel model(state_, helpers_);
    model.Show();
    state_.lastResult = 9;
    FormPassword dialog(model);
    QVERIFY(ShowActive(dialog));
    QTest::keyClicks(dialog.textPassword(), password);
    QTest::keyClicks(dialog.textVerify(), verify);
    // Enter is sent to the verify field, where the user's typing ends.
    Leave(dialog, dialog.buttonOk(), dialog.buttonCancel(), dialog.textVerify(), way);
    if (error.isEmpty()) {
        QVERIFY(ui_.boxes.empty());
        QVERIFY(!dialog.isVisible());
        QVERIFY(!model.shown());
        QCOMPARE(int(state_.lastResult), 0);
        QCOMPARE(model.textPassword(), password);
    } else {
        QCOMPARE(int(ui_.boxes.size()), 1);
        QCOMPARE(ui_.boxes[0].text, error);
        // A refusal leaves everything open for another try: dialog and model are still shown, and
        // lastResult keeps the 9 set above.
        QVERIFY(dialog.isVisible());
        QVERIFY(model.shown());
        QCOMPARE(int(state_.lastResult), 9);
    }
}

void PasswordDialogsTest::formPasswordCancelKeepsTexts() {
    FormPasswordModel model(state_, helpers_);
    // The texts are set on the model before any dialog exists, so each dialog has to fetch them
    // when it is built.
    model.setTextPassword("first");
    model.setTextVerify("first");
    // One model serves all three rounds, so the second and third also prove that the cancel before
    // them left the texts alone.
    for (int way : {int(CancelButton), int(EscKey), int(CloseBox)}) {
        // Needed in each round, since leaving the dialog ended the shown state.
        model.Show();
        FormPassword dialog(model);
        QVERIFY(ShowActive(dialog));
        QCOMPARE(dialog.textPassword()->text(), QString("first"));
        QCOMPARE(dialog.textVerify()->text(), QString("first"));
        Leave(dialog, dialog.buttonOk(), dialog.buttonCancel(), dialog.textPassword(), way);
        QCOMPARE(int(state_.lastResult), 1);
        QVERIFY(!model.shown());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(model.textPassword(), QString("first"));
    }
}

void PasswordDialogsTest::shownThroughQtUi() {
    vimo::QtUi qtUi;
    vimo::RegisterFormGet(qtUi);
    vimo::RegisterFormPassword(qtUi);

    FormGetModel get(state_);
    // Set up first, because showModal() returns only after the dialog has closed.
    WhenModal<FormGet>([](FormGet* dialog) {
        QTest::keyClicks(dialog->textPassword(), "pw");
        QTest::keyClick(dialog->textPassword(), Qt::Key_Return);
    });
    qtUi.showModal(get);
    QCOMPARE(int(state_.lastResult), 0);
    QCOMPARE(get.textPassword(), QString("pw"));
    QVERIFY(!get.shown());

    // The refusal's box appears over the dialog, which stays up until OK is accepted.
    vimo::CommandHelpers qtHelpers(state_, qtUi);
    // Uses helpers that talk to qtUi, so the refusal opens a real message box instead of being
    // recorded by ui_.
    FormPasswordModel password(state_, qtHelpers);
    QString refusal;
    WhenModal<FormPassword>([&refusal](FormPassword* dialog) {
        // Only the password is typed. "pw" against an empty verify field is a mismatch, which
        // brings up the refusal.
        QTest::keyClicks(dialog->textPassword(), "pw");
        // Has to be waiting before the OK click below, because that click does not return while
        // the message box is open.
        WhenModal<QMessageBox>([&refusal](QMessageBox* box) {
            refusal = box->text();
            box->accept();
            // Back in the dialog, still open: verify and OK again.
            WhenModal<FormPassword>([](FormPassword* again) {
                // The password field still holds "pw", so filling in the verify field is enough
                // for OK to succeed.
                QTest::keyClicks(again->textVerify(), "pw");
                again->buttonOk()->click();
            });
        });
        dialog->buttonOk()->click();
    });
    qtUi.showModal(password);
    QCOMPARE(refusal, QString("Your verification doesn't match your password!"));
    QCOMPARE(int(state_.lastResult), 0);
    QCOMPARE(password.textVerify(), QString("pw"));

    // A dialog closed by its close box is cancelled.
    WhenModal<FormGet>([](FormGet* dialog) { dialog->close(); });
    // The second use of `get`. lastResult is 0 from the password dialog, so the 1 checked next
    // must come from this close.
    qtUi.showModal(get);
    QCOMPARE(int(state_.lastResult), 1);
}

QTEST_MAIN(PasswordDialogsTest)
#include "password_dialogs_test.moc"
