// formHelp in the running program's assembly: its look, F1 in the main window showing the
// text of the control that last got the focus (Quit keeps the one before it), F1 on the amount
// dialog's slider and on the resize dialog's controls, and the image window not reacting to F1.

#include "app/forms/form_amount.h"
#include "app/forms/form_help.h"
#include "app/forms/form_image.h"
#include "app/forms/form_resize.h"
#include "app/forms/form_twips.h"
#include "app/shell/about_box.h"
#include "app/shell/context_help.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

using vimo::FormAmount;
using vimo::FormHelp;
using vimo::FormImage;
using vimo::FormResize;
using vimo::HelpText;
using vimo::WhenModal;

namespace {

using vimo::AccessibleName;

// Watches for formHelp to come up modally while it lives: takes its text and closes it with
// "Done" (or Esc). `opened` counts the showings.
class HelpReader {
public:
    // Polls from a timer because the key press that opens the help doesn't return until it is
    // closed; the timer still fires inside that modal loop. The slot holds `this`, so the reader
    // must stay where it was built. The connection ends with timer_, its sender, when the reader
    // goes out of scope.
    explicit HelpReader(bool byEsc = false) {
        QObject::connect(&timer_, &QTimer::timeout, [this, byEsc] {
            // Other modal windows fail the cast and are left alone, so a reader can live alongside
            // a WhenModal handler for the amount or resize dialog.
            auto* help = qobject_cast<FormHelp*>(QApplication::activeModalWidget());
            if (!help)
                return;
            // Counted on each tick that finds the help up, so a count of 1 also shows that the
            // first attempt closed it.
            ++opened;
            text = help->textHelp()->toPlainText();
            caption = help->windowTitle();
            if (byEsc)
                QTest::keyClick(help, Qt::Key_Escape);
            else
                help->buttonDone()->click();
        });
        timer_.start(5);
    }

    // Adds up over the reader's whole life, while text and caption hold the latest showing only.
    int opened = 0;
    QString text;
    QString caption;

private:
    QTimer timer_;
};

} // namespace

// Each test gets its own assembled program. Most follow one pattern: activate the window, create a
// reader, press F1, then check at once, because the press returns only after the reader has closed
// the help.
class FormHelpTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looks();
    void f1InTheMainWindowShowsTheFocusedControlsText_data();
    void f1InTheMainWindowShowsTheFocusedControlsText();
    void tabbingOnToQuitKeepsTheSearchText();
    void f1OnTheAmountDialogsSliderShowsTheEffectsText();
    void f1InTheResizeDialog_data();
    void f1InTheResizeDialog();
    void imageWindowIgnoresF1();

private:
    // Looks the form up by object name among the main window's descendants; null if there is none,
    // which looks() checks first.
    FormHelp* formHelp() const { return window_->form->findChild<FormHelp*>("formHelp"); }

    std::unique_ptr<vimo::AssembledWindow> window_;
};

// Builds the program without activating it; tests that need the focus call ShowActive themselves.
void FormHelpTest::init() {
    window_ = std::make_unique<vimo::AssembledWindow>();
}

void FormHelpTest::cleanup() {
    window_.reset();
}

void FormHelpTest::looks() {
    FormHelp* help = formHelp();
    QVERIFY(help);
    QVERIFY(!help->isVisible()); // loaded hidden
    QCOMPARE(help->windowTitle(), QString("Help for Vimo 2.0"));
    // With no close button in the title bar, "Done" and Esc are the ways out that the reader uses.
    QVERIFY(!(help->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                     Qt::WindowMaximizeButtonHint)));
    QVERIFY(help->textHelp()->isReadOnly());
    QCOMPARE(help->textHelp()->geometry(), vimo::TwipsRect(30, 30, 5085, 2055));
    QCOMPARE(help->buttonDone()->text(), QString("Done"));
    QCOMPARE(help->buttonDone()->geometry(), vimo::TwipsRect(2250, 2190, 885, 465));
    // Direct children only, so inner parts such as the text's viewport and scroll bars need no
    // name. A failure prints the object name of the control without one.
    for (QWidget* control : help->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(!AccessibleName(control).isEmpty(), qPrintable(control->objectName()));
}

// The first row focuses nothing further and expects the text for -1. Closing by Esc and by "Done"
// is spread over the rows so that both are covered.
void FormHelpTest::f1InTheMainWindowShowsTheFocusedControlsText_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("context");
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("no control yet") << QString() << -1 << false;
    QTest::newRow("drive pane") << QString("drivelist") << 0 << true;
    QTest::newRow("archive list") << QString("listArchives") << 2 << false;
    QTest::newRow("member list") << QString("listFiles") << 3 << true;
    QTest::newRow("file pane") << QString("listFile") << 4 << false;
    QTest::newRow("preview box") << QString("pictureboxPreview") << 6 << false;
    QTest::newRow("clear") << QString("buttonClear") << 7 << true;
    QTest::newRow("search") << QString("buttonSearch") << 8 << false;
}

void FormHelpTest::f1InTheMainWindowShowsTheFocusedControlsText() {
    QFETCH(QString, control);
    QFETCH(int, context);
    QFETCH(bool, byEsc);
    QVERIFY(window_->ShowActive());
    // Quit has no help text of its own: from there, as start-up leaves the number.
    QWidget* target = window_->form->buttonQuit();
    // Focus is parked on Quit first so that moving to the row's control is a real change of focus.
    // The number is reset only once the focus has arrived; done earlier, a late focus change could
    // overwrite it.
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    window_->manager->state.helpContext = -1;
    if (!control.isEmpty()) {
        target = window_->form->findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
    }
    // Created after the focus has settled and before the key, which would otherwise open a help
    // window with nothing to close it.
    HelpReader reader(byEsc);
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(reader.opened, 1);
    QCOMPARE(reader.caption, QString("Help for Vimo 2.0"));
    QCOMPARE(reader.text, HelpText(context));
    // Showing the help must leave the number alone, so that a second F1 gives the same text.
    QCOMPARE(int(window_->manager->state.helpContext), context);
    QVERIFY(!formHelp()->isVisible());
}

void FormHelpTest::tabbingOnToQuitKeepsTheSearchText() {
    QVERIFY(window_->ShowActive());
    // Starts one stop before Search, so Search gets the focus by a real Tab; the test relies on
    // the order member list, Search, Quit.
    window_->form->listFiles()->setFocus();
    QTRY_VERIFY(window_->form->listFiles()->hasFocus());
    QTest::keyClick(window_->form->listFiles(), Qt::Key_Tab);
    QTRY_VERIFY(window_->form->buttonSearch()->hasFocus());
    HelpReader reader;
    QTest::keyClick(window_->form->buttonSearch(), Qt::Key_F1);
    QCOMPARE(reader.text, HelpText(8));
    // The window manager gives the main window back its activation when the help hides.
    QVERIFY(window_->ShowActive());
    // The focus has to be back on Search before the next Tab, or the key would not lead to Quit.
    QTRY_VERIFY(window_->form->buttonSearch()->hasFocus());
    QTest::keyClick(window_->form->buttonSearch(), Qt::Key_Tab);
    QTRY_VERIFY(window_->form->buttonQuit()->hasFocus());
    QTest::keyClick(window_->form->buttonQuit(), Qt::Key_F1);
    // One reader serves both showings, hence 2. Its text was read again from the second one, so
    // the match with 8 is not left over from the first.
    QCOMPARE(reader.opened, 2);
    QCOMPARE(reader.text, HelpText(8));
}

void FormHelpTest::f1OnTheAmountDialogsSliderShowsTheEffectsText() {
    QVERIFY(window_->ShowActive());
    // Must exist before Blur(), which returns only after the amount dialog has closed; its timer
    // runs inside that dialog's loop.
    HelpReader reader;
    bool shown = false;
    WhenModal<FormAmount>([&](FormAmount* dialog) {
        shown = true;
        dialog->scroll1(0)->setFocus();
        // Opens the help on top of the amount dialog. The call comes back once the reader has
        // closed the help, and only then is the dialog itself ended.
        QTest::keyClick(dialog->scroll1(0), Qt::Key_F1);
        dialog->buttonDone()->click();
    });
    window_->manager->imageCommands.Blur();
    // Without this, a dialog that never came up would be reported only as a missing help window.
    QVERIFY(shown);
    QCOMPARE(reader.opened, 1);
    QCOMPARE(reader.text, HelpText(10));
}

// The three controls share one text, number 16, so the rows carry no context column.
void FormHelpTest::f1InTheResizeDialog_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("proportional") << QString("checkboxProportional");
    QTest::newRow("width") << QString("textRwidth");
    QTest::newRow("height") << QString("textRHeight");
}

void FormHelpTest::f1InTheResizeDialog() {
    QFETCH(QString, control);
    QVERIFY(window_->ShowActive());
    HelpReader reader;
    bool shown = false;
    // Capturing locals by reference works because Resize() doesn't return until the dialog is
    // closed, so they outlive the handler.
    WhenModal<FormResize>([&](FormResize* dialog) {
        shown = true;
        QWidget* target = dialog->findChild<QWidget*>(control);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F1);
        dialog->buttonCancel()->click();
    });
    window_->manager->imageCommands.Resize();
    QVERIFY(shown);
    QCOMPARE(reader.opened, 1);
    QCOMPARE(reader.text, HelpText(16));
}

void FormHelpTest::imageWindowIgnoresF1() {
    QVERIFY(window_->ShowActive());
    const QString picture = window_->path("frame.bmp");
    // Works on a copy in the test's own folder, leaving the art directory untouched.
    QVERIFY(QFile::copy(vimo::AnimationFramePath(VIMO_ART_DIR, 0), picture));
    HelpReader reader;
    bool shown = false;
    WhenModal<FormImage>([&](FormImage* image) {
        shown = true;
        QTest::keyClick(image, Qt::Key_F1);
        QTest::qWait(50); // time for a help window to come up, were one asked for
        QTest::keyClick(image, Qt::Key_Escape);
    });
    window_->manager->imageWindow.OpenImageWindow(picture, picture);
    QVERIFY(shown);
    // A help window would have been modal, so the reader would have counted it during the wait.
    QCOMPARE(reader.opened, 0);
}

QTEST_MAIN(FormHelpTest)
#include "form_help_test.moc"
