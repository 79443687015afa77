// The Qt Ui: each box style's buttons, icon and answers; input boxes; the busy pointer; and
// the status line and progress panel reaching the main window; the printer dialog and the
// run's printer; the save-file dialog with a type.

#include "app/forms/form_main.h"
#include "app/forms/qt_ui.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeF>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using vimo::BoxStyle;
using vimo::QtUi;
using vimo::WhenModal;

// Declared at global scope and ahead of the first table, because QTest keeps each cell as a
// QVariant and needs BoxStyle known as a metatype. Without this line addColumn<BoxStyle> would not
// compile for a type that Qt does not know.
Q_DECLARE_METATYPE(vimo::BoxStyle)

class QtUiTest : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void inputBox_data();
    void inputBox();
    void busyPointer_data();
    void busyPointer();
    void statusAndProgress();
    void printerSetupAndDevice();
    void saveFileDialog_data();
    void saveFileDialog();
};

void QtUiTest::boxes_data() {
    using MB = QMessageBox;
    // Column names and types are a contract with the QFETCH lines in boxes(). They are matched by
    // string and type while the test runs, so a renamed or retyped column is not caught when
    // compiling.
    QTest::addColumn<BoxStyle>("style");
    QTest::addColumn<MB::StandardButtons>("buttons");
    QTest::addColumn<MB::Icon>("icon");
    QTest::addColumn<int>("press"); // a standard button, or 0 for the Esc key
    // What ui.box must return, which is not Qt's own button value: the rows expect 1 for OK, 2 for
    // Cancel, 6 for Yes and 7 for No.
    QTest::addColumn<int>("answer");

    // A single button is wrapped in StandardButtons because each streamed value must have exactly
    // its column's type. MB::Yes | MB::No in the rows below is already of that type.
    QTest::newRow("error OK") << BoxStyle::Error << MB::StandardButtons(MB::Ok) << MB::Critical
                              << int(MB::Ok) << 1;
    QTest::newRow("question Yes") << BoxStyle::Question << (MB::Yes | MB::No) << MB::Question
                                  << int(MB::Yes) << 6;
    QTest::newRow("question No") << BoxStyle::Question << (MB::Yes | MB::No) << MB::Question
                                 << int(MB::No) << 7;
    QTest::newRow("information OK") << BoxStyle::Information << MB::StandardButtons(MB::Ok)
                                    << MB::Information << int(MB::Ok) << 1;
    QTest::newRow("plain OK") << BoxStyle::Plain << MB::StandardButtons(MB::Ok) << MB::NoIcon
                              << int(MB::Ok) << 1;
    // Same buttons and answers as Question. Only the critical icon tells this style apart, so the
    // icon column carries the difference.
    QTest::newRow("overwrite Yes")
        << BoxStyle::Overwrite << (MB::Yes | MB::No) << MB::Critical << int(MB::Yes) << 6;
    QTest::newRow("overwrite No") << BoxStyle::Overwrite << (MB::Yes | MB::No) << MB::Critical
                                  << int(MB::No) << 7;
    QTest::newRow("warning Yes") << BoxStyle::Warning << (MB::Yes | MB::No) << MB::Warning
                                 << int(MB::Yes) << 6;
    QTest::newRow("warning No") << BoxStyle::Warning << (MB::Yes | MB::No) << MB::Warning
                                << int(MB::No) << 7;
    QTest::newRow("three-way Yes")
        << BoxStyle::ThreeWay << (MB::Yes | MB::No | MB::Cancel) << MB::NoIcon << int(MB::Yes) << 6;
    QTest::newRow("three-way No") << BoxStyle::ThreeWay << (MB::Yes | MB::No | MB::Cancel)
                                  << MB::NoIcon << int(MB::No) << 7;
    QTest::newRow("three-way Cancel") << BoxStyle::ThreeWay << (MB::Yes | MB::No | MB::Cancel)
                                      << MB::NoIcon << int(MB::Cancel) << 2;
    // Esc on the three-way box must count as Cancel, 2, and not as No, 7, so a caller can tell
    // "don't" from "stop".
    QTest::newRow("three-way Esc")
        << BoxStyle::ThreeWay << (MB::Yes | MB::No | MB::Cancel) << MB::NoIcon << 0 << 2;
    // With OK as the only button, Esc gives the same answer as pressing it, 1. An error box
    // therefore has no separate cancelled result.
    QTest::newRow("error Esc") << BoxStyle::Error << MB::StandardButtons(MB::Ok) << MB::Critical
                               << 0 << 1;
}

void QtUiTest::boxes() {
    QFETCH(BoxStyle, style);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(int, press);
    QFETCH(int, answer);

    // The tags and the apostrophe are there on purpose: under Qt::AutoText this string would be
    // taken for rich text and "cats" shown in bold with its tags gone.
    const QString text = "Can't open <b>cats</b>.mdb.";
    // What the box showed, read before it is answered (so a mismatch cannot leave it open).
    QMessageBox::StandardButtons shownButtons;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QString shownCaption, shownText;
    Qt::TextFormat shownFormat = Qt::AutoText;
    // Starts as something other than the empty string that means success, so the last comparison
    // fails if the handler below never ran.
    QString reachable = "not asked";
    // Must be arranged before ui.box, which returns only once the box is answered. The handler
    // writes into this function's locals by reference, and they outlive the call.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shownButtons = box->standardButtons();
        shownIcon = box->icon();
        shownCaption = box->windowTitle();
        shownText = box->text();
        shownFormat = box->textFormat();
        reachable = vimo::WhyNotOnTheBus(box);
        // 0 can stand for Esc because it is QMessageBox::NoButton, which no real button uses. The
        // key goes to the box itself, so Qt's own choice of escape button is what gets tested.
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    QtUi ui;
    QCOMPARE(ui.box(style, text, "Vimo 2.0"), answer);
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownCaption, QString("Vimo 2.0"));
    QCOMPARE(shownText, text);
    QCOMPARE(shownFormat, Qt::PlainText); // names are never read as markup
    QCOMPARE(reachable, QString());       // a screen reader finds the shown box
}

void QtUiTest::inputBox_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("typed"); // null: leave the preset
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("expected"); // null: cancelled

    // The preset is empty but not null. The table relies on that difference: a null "typed" leaves
    // the field alone, whereas an empty one would clear it.
    QTest::newRow("typed and accepted") << ""
                                        << "Cats" << true << "Cats";
    QTest::newRow("preset accepted") << "*.mdb" << QString() << true << "*.mdb";
    // Text is typed before the cancel, so the row shows that neither the preset "x" nor the typed
    // "Cats" leaks out as a result.
    QTest::newRow("cancelled") << "x"
                               << "Cats" << false << QString();
}

void QtUiTest::inputBox() {
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, expected);

    const QString prompt = "Name of the <i>new</i> archive";
    QString shownCaption, shownPrompt;
    Qt::TextFormat shownFormat = Qt::AutoText;
    WhenModal<QInputDialog>([&](QInputDialog* dialog) {
        shownCaption = dialog->windowTitle();
        shownPrompt = dialog->labelText();
        // The prompt's label is found by type, since the text format is a property of the label
        // and the dialog offers no getter for it.
        shownFormat = dialog->findChild<QLabel*>()->textFormat();
        if (!typed.isNull())
            dialog->findChild<QLineEdit*>()->setText(typed);
        accept ? dialog->accept() : dialog->reject();
    });
    QtUi ui;
    const std::optional<QString> result = ui.inputBox(prompt, "Vimo 2.0", preset);
    QCOMPARE(shownCaption, QString("Vimo 2.0"));
    QCOMPARE(shownPrompt, prompt);
    QCOMPARE(shownFormat, Qt::PlainText);
    // Cancelling gives an empty optional rather than an empty string, so whether there is a value
    // is checked first and the text is compared only if there is one.
    QCOMPARE(result.has_value(), !expected.isNull());
    if (result)
        QCOMPARE(*result, expected);
}

void QtUiTest::busyPointer_data() {
    QTest::addColumn<QList<bool>>("steps");
    QTest::addColumn<bool>("busy");

    QTest::newRow("on") << QList<bool>{true} << true;
    QTest::newRow("on, off") << QList<bool>{true, false} << false;
    // Requests are not counted: two calls with true are undone by one with false. A caller that
    // sets the pointer twice needs only one call to clear it.
    QTest::newRow("on twice, off once") << QList<bool>{true, true, false} << false;
    // Turning off a pointer that was never on must do nothing. An unmatched restore would take
    // away the cross pointer that the test sets first.
    QTest::newRow("off while not on") << QList<bool>{false} << false;
    QTest::newRow("off twice, on") << QList<bool>{false, false, true} << true;
}

// Qt keeps override cursors on a stack, and the top one is shown. The cross pointer is pushed
// first, so one restore too many or too few by QtUi shows up as a wrong shape or as a leftover
// entry.
void QtUiTest::busyPointer() {
    QFETCH(QList<bool>, steps);
    QFETCH(bool, busy);

    // Someone else's pointer must survive whatever the port does.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    {
        // Lives in an inner block so that its destructor runs before the later checks. In the "on"
        // row the pointer is still busy at that point and the destructor has to undo it.
        QtUi ui;
        for (bool on : steps)
            ui.busy(on);
        QCOMPARE(ui.isBusy(), busy);
        // overrideCursor() is null when the stack is empty, so it is checked before the shape is
        // read through it.
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), busy ? Qt::WaitCursor : Qt::CrossCursor);
    }
    // A port that goes away leaves the pointer as it found it.
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    // One restore removes the test's own cross pointer. An empty stack after it shows that QtUi
    // left no wait cursor buried underneath.
    QVERIFY(!QApplication::overrideCursor());
}

void QtUiTest::statusAndProgress() {
    QtUi ui;
    // Without a window both are ignored.
    ui.status("Adding cat.gif...");
    ui.progress(50.0);

    auto window = std::make_unique<vimo::FormMain>();
    // A child counts as visible only when its window is shown, so without this call every later
    // isVisible() check on the bar would be false.
    window->show();
    ui.setMainWindow(window.get());
    auto* bar = window->findChild<QProgressBar*>("panelPercent");
    QCOMPARE(window->statusText(), QString());
    QVERIFY(!bar->isVisible());

    // Whole numbers, so that int(percent) loses nothing: 25 must read "25%". Status and progress
    // are sent together on each round, and the panel has to stay up throughout.
    const double percents[] = {25, 50, 75, 100};
    for (double percent : percents) {
        ui.status("Adding cat.gif...");
        ui.progress(percent);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QString::number(int(percent)) + "%");
    }
    QCOMPARE(window->statusText(), QString("Adding cat.gif..."));
    // An empty optional takes the panel down, which is different from 0 percent. An empty string
    // clears the status line in the same way.
    ui.progress(std::nullopt);
    ui.status(QString());
    QVERIFY(!bar->isVisible());
    QCOMPARE(window->statusText(), QString());

    // The window may go before the port does.
    window.reset();
    // Nothing is compared after the window is gone. The calls only have to return, so QtUi must
    // not keep using the pointer given to setMainWindow; "bar" has died with the window too.
    ui.status("x");
    ui.progress(10.0);
}

void QtUiTest::printerSetupAndDevice() {
    QtUi ui;
    // The dialog works on the run's printer, every control named.
    QStringList unnamed;
    bool onRunsPrinter = false;
    WhenModal<QPrintDialog>([&](QPrintDialog* dialog) {
        // Compares addresses, because a copy with equal settings would not do: what the user picks
        // in the dialog has to land in the printer that printDevice hands out later.
        onRunsPrinter = dialog->printer() == &ui.printer();
        QCOMPARE(dialog->objectName(), QString("CommonDialog1"));
        QCOMPARE(dialog->windowTitle(), QString("Printer Setup"));
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            // Only controls that can take the focus need a name for a screen reader. Class and
            // object name are collected, so a failure lists the offenders instead of stopping at
            // the first.
            if (widget->focusPolicy() != Qt::NoFocus && widget->accessibleName().isEmpty())
                unnamed << widget->metaObject()->className() + QString(" ") + widget->objectName();
        }
        dialog->reject();
    });
    ui.printerSetup();
    QVERIFY(onRunsPrinter);
    QCOMPARE(unnamed, QStringList());

    // A printer that would write a PDF file without a name is nowhere to print. Qt keeps that
    // state only where the system has no printer; with one, it goes back to that printer.
    ui.printer().setOutputFormat(QPrinter::PdfFormat);
    ui.printer().setOutputFileName(QString());
    // The format is read back rather than assumed, since Qt may have refused it. Still PDF with no
    // file name must give null; otherwise the run's own printer must come back.
    if (ui.printer().outputFormat() == QPrinter::PdfFormat)
        QCOMPARE(ui.printDevice(QSizeF(2, 3), "x.bmp"), nullptr);
    else
        QCOMPARE(ui.printDevice(QSizeF(2, 3), "x.bmp"),
                 static_cast<QPagedPaintDevice*>(&ui.printer()));
    // With a file name there is somewhere to print, so the device is expected on every system. The
    // test only asks for the device and never paints on it.
    ui.printer().setOutputFileName(QDir::temp().filePath("vimo-never-written.pdf"));
    QCOMPARE(ui.printDevice(QSizeF(2, 3), "x.bmp"), static_cast<QPagedPaintDevice*>(&ui.printer()));
    // The title passed to printDevice becomes the document name of the print job.
    QCOMPARE(ui.printer().docName(), QString("x.bmp"));
}

void QtUiTest::saveFileDialog_data() {
    QTest::addColumn<QString>("typed");  // null: the preset name stays
    QTest::addColumn<int>("filterDown"); // filters moved down in the type list
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("hookGot"); // the field's text the rewrite was given; null: none
    QTest::addColumn<QString>("path");    // in the folder; null: cancelled
    QTest::addColumn<int>("filter");

    QTest::newRow("preset accepted") << QString() << 0 << true << QString() << "CAT.BMP" << 1;
    // The rewrite sees the field as the user left it, not as Qt changed it for the filter.
    QTest::newRow("another filter") << QString() << 1 << true << "CAT.BMP"
                                    << "CAT.2" << 2;
    // The list starts at index 1, so one step down gives index 2. The rewrite gets "dog.v1", keeps
    // the part before the first dot and adds the index, which makes "dog.2".
    QTest::newRow("typed, another filter") << "dog.v1" << 1 << true << "dog.v1"
                                           << "dog.2" << 2;
    // An existing file: the dialog does not ask, the caller does.
    QTest::newRow("existing file") << "old.bmp" << 0 << true << QString() << "old.bmp" << 1;
    // The filter changes before the cancel, so the rewrite is called with "x.bmp", yet no choice
    // comes back. The 0 in the last column is never compared.
    QTest::newRow("cancelled") << "x.bmp" << 1 << false << "x.bmp" << QString() << 0;
}

void QtUiTest::saveFileDialog() {
    QFETCH(QString, typed);
    QFETCH(int, filterDown);
    QFETCH(bool, accept);
    QFETCH(QString, hookGot);
    QFETCH(QString, path);
    QFETCH(int, filter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile old(dir.filePath("old.bmp"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    vimo::SaveDialogRequest request;
    request.folder = dir.path() + "/";
    request.name = "CAT.BMP";
    request.filters = QStringList{"GIF (*.gif)", "BMP (*.bmp)", "JPG (*.jpg *.jpeg)"};
    request.filter = 1;
    QString given;
    request.nameForFilter = [&given](const QString& text, int index) {
        given = text;
        return text.section('.', 0, 0) + "." + QString::number(index);
    };

    QStringList unnamed;
    QString shownName, shownFilter, shownFolder, fieldAfter;
    bool ownQuestionOff = false;
    int questions = 0;
    // Qt's own overwrite question would be a message box over the dialog: counted, declined,
    // and the dialog it leaves open cancelled.
    QTimer questionWatch;
    connect(&questionWatch, &QTimer::timeout, [&questions] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++questions;
            box->button(QMessageBox::No)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && questions > 0) {
            dialog->reject();
        }
    });
    // Started before the dialog opens. The timer fires inside the dialog's own event loop, so an
    // unexpected question is answered and the test fails on its count instead of hanging.
    questionWatch.start(5);
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        QCOMPARE(dialog->objectName(), QString("CommonDialog1"));
        QCOMPARE(dialog->windowTitle(), QString("Save As"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Needed by the lookups below: a native dialog would not have the child widgets
        // "fileNameEdit", "fileTypeCombo" and "buttonBox".
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        ownQuestionOff = dialog->testOption(QFileDialog::DontConfirmOverwrite);
        QCOMPARE(dialog->nameFilters(), request.filters);
        shownFilter = dialog->selectedNameFilter();
        shownFolder = dialog->directory().absolutePath();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(name && types);
        shownName = name->text();
        for (QWidget* widget : dialog->findChildren<QWidget*>())
            if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
                widget->accessibleName().isEmpty())
                unnamed << widget->objectName() + "(" + widget->metaObject()->className() + ")";
        if (!typed.isNull())
            name->setText(typed);
        // Real key presses make the combo box report a choice by the user. Setting its index from
        // code would not send the same signals, and the rewrite might not run.
        for (int i = 0; i < filterDown; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        // Read while the dialog is still open, to check later that the rewritten name was visible
        // in the field and not just returned.
        fieldAfter = name->text();
        if (!accept) {
            dialog->reject();
            return;
        }
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
    });
    QtUi ui;
    const std::optional<vimo::SaveDialogChoice> choice = ui.saveFileDialog(request);

    QCOMPARE(shownName, QString("CAT.BMP"));
    QCOMPARE(shownFilter, QString("BMP (*.bmp)"));
    QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
    QVERIFY(ownQuestionOff);
    QCOMPARE(questions, 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(' ')));
    QCOMPARE(given, hookGot.isNull() ? QString() : hookGot);
    if (!hookGot.isNull() && accept)
        QCOMPARE(fieldAfter, path);
    QCOMPARE(choice.has_value(), !path.isNull());
    if (choice) {
        // The result is a full path, folder and name joined, together with the zero-based index of
        // the filter in force when Save was pressed.
        QCOMPARE(choice->path, dir.filePath(path));
        QCOMPARE(choice->filter, filter);
    }
}

// Supplies main() with a QApplication, which widgets need. The .moc include below it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(QtUiTest)
#include "qt_ui_test.moc"
