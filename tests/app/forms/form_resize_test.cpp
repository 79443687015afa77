// formResize through the Qt Ui: its boxes, check box and buttons, the typing limit, the
// proportional height and the refused sizes' messages (recorded, not shown), the ways out and
// what the dialog keeps from one use to the next.

#include "app/forms/form_resize.h"
#include "app/forms/qt_ui.h"
#include "core/command_helpers.h"
#include "image/form_resize_model.h"
#include "image/image_engine.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"
#include "tests/support/scripted_ui.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using vimo::FormResize;
using vimo::FormResizeModel;
using vimo::WhenModal;

namespace {

using vimo::AccessibleName;

// The values go through the data table of leaving() as int and are matched there by the switch, so
// a new way out needs an enumerator, a row and a case.
enum Way { OkButton, EnterKey, CancelButton, EscKey, CloseBox };

} // namespace

// Qt Test runs init() before and cleanup() after every test function and every table row. The
// model and the Ui are therefore new each time, while state_, scripted_ and image_ live as long as
// the test object and are put back by hand in init().
class FormResizeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looks();
    void boxesTakeFourCharacters();
    void ok_data();
    void ok();
    void leaving_data();
    void leaving();
    void keptBetweenUses();

private:
    // Shows the dialog through the Qt Ui; `act` runs on it, and it is closed afterwards should
    // a failed check have left it open.
    void show(std::function<void(FormResize*)> act) {
        // The callback has to be set up before showModal(), which does not return while the dialog
        // is open; `act` runs from inside that wait.
        WhenModal<FormResize>([act](FormResize* dialog) {
            // `act` may close the dialog, and QPointer turns null if the dialog is deleted by
            // then, so the check below never touches a dead object.
            const QPointer<FormResize> guard(dialog);
            act(dialog);
            // A failed QCOMPARE only returns from `act`, skipping the click that would have closed
            // the dialog. Without this fallback showModal() would wait on and the test run would
            // hang.
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
        ui_->showModal(*model_);
    }

    vimo::AppState state_;
    vimo::ScriptedUi scripted_; // records the error boxes
    // Built from the two members above it. Members are initialised in declaration order, so this
    // one must stay below them.
    vimo::CommandHelpers helpers_{state_, scripted_};
    vimo::ImageInfo image_;
    std::unique_ptr<vimo::QtUi> ui_;
    // Each show() within a test uses this same model, which is what lets keptBetweenUses() look
    // for texts left by an earlier use.
    std::unique_ptr<FormResizeModel> model_;
};

// The start value -1 is neither the 0 of an accepted dialog nor the 1 of a cancelled one, so a
// test that finds 0 or 1 knows the dialog wrote it.
void FormResizeTest::init() {
    scripted_.boxes.clear();
    state_.lastResult = -1;
    // Restores the sizes that ok() and keptBetweenUses() overwrite. With 640 by 480, a width of
    // 320 gives a proportional height of 320 * 480 / 640 = 240.
    image_ = vimo::ImageInfo{QStringLiteral("/pics/cat.bmp"), 24, 640, 480};
    ui_ = std::make_unique<vimo::QtUi>();
    // The registration is made on this one QtUi object, so a new Ui needs it again before the
    // first show().
    vimo::RegisterFormResize(*ui_);
    model_ = std::make_unique<FormResizeModel>(state_, helpers_, image_);
}

// Runs after a failed test too. The model goes first and the Ui second, the reverse of the order
// in which init() made them.
void FormResizeTest::cleanup() {
    model_.reset();
    ui_.reset();
}

void FormResizeTest::looks() {
    show([](FormResize* dialog) {
        QCOMPARE(dialog->objectName(), QString("formResize"));
        QCOMPARE(dialog->windowTitle(), QString("Resize Image"));
        // The masked value is nonzero if either hint is set, so one check rules out both buttons.
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->font().family(), QString("MS Sans Serif"));
        QVERIFY(dialog->font().bold());
        QStringList labels;
        // findChildren() lists children in the order they were added to the parent, so this
        // comparison also fixes that order: Width before Height.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        QCOMPARE(labels, QStringList({"Width", "Height"}));
        QCOMPARE(dialog->textRwidth()->objectName(), QString("textRwidth"));
        QCOMPARE(dialog->textRHeight()->objectName(), QString("textRHeight"));
        QVERIFY(dialog->textRwidth()->text().isEmpty() && dialog->textRHeight()->text().isEmpty());
        QCOMPARE(dialog->checkboxProportional()->text(), QString("Proportional"));
        QVERIFY(dialog->checkboxProportional()->isChecked()); // checked at first
        QCOMPARE(dialog->buttonOk()->text(), QString("OK"));
        QCOMPARE(dialog->buttonCancel()->text(), QString("Cancel"));
        QVERIFY(dialog->buttonOk()->isDefault());
        QCOMPARE(dialog->focusWidget(), dialog->textRwidth());
        // Runs parallel to `names` below: entry i of one belongs to entry i of the other, so both
        // lists must change together.
        const QList<QWidget*> controls{dialog->textRwidth(), dialog->textRHeight(),
                                       dialog->checkboxProportional(), dialog->buttonOk(),
                                       dialog->buttonCancel()};
        const QStringList names{"Width", "Height", "Proportional", "OK", "Cancel"};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(AccessibleName(controls[i]), names[i]);
        dialog->buttonCancel()->click();
    });
}

void FormResizeTest::boxesTakeFourCharacters() {
    show([this](FormResize* dialog) {
        // Typed key by key, so the limit acts as it does for a user: "1234" is taken, and "5" and
        // "6" are dropped.
        QTest::keyClicks(dialog->textRwidth(), "123456");
        QTest::keyClicks(dialog->textRHeight(), "98765");
        QCOMPARE(dialog->textRwidth()->text(), QString("1234"));
        QCOMPARE(dialog->textRHeight()->text(), QString("9876"));
        // Read while the dialog is still open and before any button is pressed: the model follows
        // the boxes as they are typed in.
        QCOMPARE(model_->textRwidth(), QString("1234"));
        QCOMPARE(model_->textRHeight(), QString("9876"));
        dialog->buttonCancel()->click();
    });
    QCOMPARE(int(state_.lastResult), 1);
}

void FormResizeTest::ok_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("proportional");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("shownHeight"); // the height box after OK
    QTest::addColumn<QString>("message");     // empty: accepted
    const QSize cat(640, 480);
    // A very flat image, chosen so that small widths give heights around and below 1.
    const QSize strip(100, 3);
    QTest::newRow("proportional") << cat << true << "320"
                                  << ""
                                  << "240"
                                  << "";
    QTest::newRow("proportional, typed height replaced") << cat << true << "320"
                                                         << "999"
                                                         << "240"
                                                         << "";
    // 50 * 3 / 100 = 1.5, which must come out as 2; cutting off the fraction would give 1.
    QTest::newRow("proportional, half to even") << strip << true << "50"
                                                << ""
                                                << "2"
                                                << "";
    // 10 * 3 / 100 = 0.3 rounds to 0. The computed 0 is written to the box and then refused like a
    // typed one.
    QTest::newRow("proportional, height 0") << strip << true << "10"
                                            << ""
                                            << "0"
                                            << "Invalid height entered!";
    // 5000 * 300 / 100 = 15000 has five digits. The four-character limit holds for typing, not for
    // a height the dialog works out itself.
    QTest::newRow("proportional, past the box's limit") << QSize(100, 300) << true << "5000"
                                                        << ""
                                                        << "15000"
                                                        << "";
    QTest::newRow("free height") << cat << false << "320"
                                 << "17"
                                 << "17"
                                 << "";
    QTest::newRow("free height 0") << cat << false << "320"
                                   << "0"
                                   << "0"
                                   << "Invalid height entered!";
    // The width is judged first: the height box stays empty, and only the width is complained
    // about.
    QTest::newRow("no width") << cat << true << ""
                              << ""
                              << ""
                              << "Invalid width entered!";
    // The box lets letters in, so it is OK that refuses them; the typed height of 12 is left
    // alone.
    QTest::newRow("width without a number") << cat << false << "abc"
                                            << "12"
                                            << "12"
                                            << "Invalid width entered!";
}

void FormResizeTest::ok() {
    QFETCH(QSize, image);
    QFETCH(bool, proportional);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, shownHeight);
    QFETCH(QString, message);
    // The model was already built from image_ in init(). The expected heights come out only
    // because it sees these later changes.
    image_.Width = image.width();
    image_.Height = image.height();
    bool stayed = false;
    QString heightAfterOk;
    show([&](FormResize* dialog) {
        // The check box starts checked, so it is clicked only for rows that want a free height.
        if (dialog->checkboxProportional()->isChecked() != proportional)
            QTest::mouseClick(dialog->checkboxProportional(), Qt::LeftButton);
        QTest::keyClicks(dialog->textRwidth(), width);
        QTest::keyClicks(dialog->textRHeight(), height);
        QTest::mouseClick(dialog->buttonOk(), Qt::LeftButton);
        // Both values are read inside the callback, while the dialog still exists, and compared
        // after show() has returned.
        heightAfterOk = dialog->textRHeight()->text();
        stayed = dialog->isVisible();
        // A refused size leaves the dialog open, and Cancel is then the way to end the wait.
        if (stayed)
            QTest::mouseClick(dialog->buttonCancel(), Qt::LeftButton);
    });
    QCOMPARE(model_->checkboxProportional(), proportional);
    QCOMPARE(heightAfterOk, shownHeight);
    QCOMPARE(model_->textRHeight(), shownHeight);
    QCOMPARE(stayed, !message.isEmpty());
    // The 1 of a refused row comes from the Cancel click above, not from OK.
    QCOMPARE(int(state_.lastResult), message.isEmpty() ? 0 : 1);
    if (message.isEmpty()) {
        QVERIFY(scripted_.boxes.empty());
    } else {
        // The message reaches scripted_ through helpers_, so no real box opens over the dialog and
        // blocks the callback.
        QCOMPARE(scripted_.boxes.size(), size_t(1));
        QCOMPARE(scripted_.boxes[0].text, message);
    }
}

void FormResizeTest::leaving_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << int(OkButton) << 0;
    QTest::newRow("Enter") << int(EnterKey) << 0;
    QTest::newRow("Cancel") << int(CancelButton) << 1;
    QTest::newRow("Esc") << int(EscKey) << 1;
    QTest::newRow("close box") << int(CloseBox) << 1;
}

void FormResizeTest::leaving() {
    QFETCH(int, way);
    QFETCH(int, result);
    bool closed = false;
    show([&](FormResize* dialog) {
        // A width that OK accepts, so that all five ways can close the dialog.
        QTest::keyClicks(dialog->textRwidth(), "320");
        switch (way) {
        case OkButton:
            dialog->buttonOk()->click();
            break;
        case EnterKey:
            // The key is sent to the line edit and passes on to the dialog, where Return presses
            // the default button.
            QTest::keyClick(dialog->textRwidth(), Qt::Key_Return);
            break;
        case CancelButton:
            dialog->buttonCancel()->click();
            break;
        case EscKey:
            QTest::keyClick(dialog->textRwidth(), Qt::Key_Escape);
            break;
        case CloseBox:
            // Closing a visible QDialog rejects it, hence the same result as Cancel.
            dialog->close();
            break;
        }
        // Must be read here: afterwards show() closes a dialog left open, which would hide a
        // failure.
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!model_->shown());
    QCOMPARE(int(state_.lastResult), result);
    // Holds for the cancelled rows as well, because cancelling does not take back what was typed.
    QCOMPARE(model_->Width(), 320);
    QVERIFY(scripted_.boxes.empty());
}

void FormResizeTest::keptBetweenUses() {
    show([](FormResize* dialog) {
        QTest::mouseClick(dialog->checkboxProportional(), Qt::LeftButton);
        QTest::keyClicks(dialog->textRwidth(), "800");
        QTest::keyClicks(dialog->textRHeight(), "600");
        dialog->buttonCancel()->click();
    });
    QString width;
    QString height;
    bool proportional = true;
    // The second use of the same model; it must open with the cancelled texts and the unchecked
    // box.
    show([&](FormResize* dialog) {
        width = dialog->textRwidth()->text();
        height = dialog->textRHeight()->text();
        proportional = dialog->checkboxProportional()->isChecked();
        dialog->buttonCancel()->click();
    });
    QCOMPARE(width, QString("800"));
    QCOMPARE(height, QString("600"));
    QVERIFY(!proportional);

    // A proportional height past the typing limit is shown whole the next time; typing then
    // takes the box back within the limit.
    image_.Width = 100;
    image_.Height = 300;
    show([](FormResize* dialog) {
        QTest::mouseClick(dialog->checkboxProportional(), Qt::LeftButton);
        // The box still holds "800" from the first use, which would leave room for only one more
        // character.
        dialog->textRwidth()->clear();
        QTest::keyClicks(dialog->textRwidth(), "5000");
        dialog->buttonOk()->click();
    });
    QCOMPARE(int(state_.lastResult), 0);
    QString edited;
    show([&](FormResize* dialog) {
        height = dialog->textRHeight()->text();
        dialog->textRHeight()->setFocus();
        // Puts the cursor at the end without selecting, so that Backspace removes one character
        // and not the whole text.
        dialog->textRHeight()->end(false);
        QTest::keyClick(dialog->textRHeight(), Qt::Key_Backspace);
        QTest::keyClicks(dialog->textRHeight(), "7");
        edited = dialog->textRHeight()->text();
        dialog->buttonCancel()->click();
    });
    QCOMPARE(height, QString("15000"));
    // Backspace turns "15000" into "1500"; the box is then full at four characters and drops the
    // "7".
    QCOMPARE(edited, QString("1500"));
    // The shortened text has replaced 15000 in the model, although this use ended with Cancel.
    QCOMPARE(model_->textRHeight(), QString("1500"));
}

// Supplies main() with the application object that widgets need. The .moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(FormResizeTest)
#include "form_resize_test.moc"
