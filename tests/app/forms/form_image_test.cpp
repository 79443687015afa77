// formImage in the running program's assembly (main window, Qt Ui, manager): opened by a
// double click in the file pane and on the preview box, its look, keys that scroll what it
// shows, the right button's pop-up with the entries' states, entries that change the image,
// and leaving by Esc, by "Cancel" and by the window manager's close. Pictures are made by
// ImageMagick.

#include "app/forms/archive_panes.h"
#include "app/forms/disk_panes_binding.h"
#include "app/forms/form_image.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_print.h"
#include "app/forms/member_view_binding.h"
#include "app/forms/picture_box.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using vimo::FormImage;
using vimo::WhenModal;
using vimo::WhyNotOnTheBus;

namespace {

// Starts the program directly, without a shell, so names and colours need no quoting. False if it
// can't be started, takes over 30 seconds or exits with a code other than 0; init then fails, and
// with it each test.
bool Convert(const QStringList& arguments) {
    QProcess process;
    process.start("convert", arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Answers the next message box with the button.
void Answer(QMessageBox::StandardButton button) {
    // Arm it before the action that asks, since that action waits for the answer. The box must
    // offer the button, because button() gives null for one it doesn't have.
    WhenModal<QMessageBox>([button](QMessageBox* box) { box->button(button)->click(); });
}

// Enter pops up "Image Commands" over the window; the named entry is chosen from it.
void Choose(FormImage* window, vimo::FormMenu* menu, const char* name) {
    // The timer is set before the key press because the pop-up runs its own loop and keyClick
    // returns only when that ends. The pop-up is closed first and the entry triggered directly, so
    // submenus need not be walked. When Choose returns, the entry's work is done and the image can
    // be checked.
    QTimer::singleShot(10, [menu, name] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        menu->action(name)->trigger();
    });
    QTest::keyClick(window, Qt::Key_Return);
}

} // namespace

// Opening an image window blocks until it is closed, whichever way it is opened. Each test
// therefore arms a WhenModal handler first, does its work inside it and must end it by closing the
// window; what follows the opening call sees the state after leaving.
class FormImageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void doubleClickInTheFilePaneOpensAScrollingWindow();
    void rightButtonPopsUpTheEntriesWithTheirStates();
    void entriesChangeTheImageAndLeavingAsks();
    void printEntryPrintsOntoTheRunsPrinter();
    void previewBoxDoubleClickOpensThePreviewedImage();
    void memberLineDoubleClickOpensTheMemberAndShowInfoDescribesIt();

private:
    QString path(const QString& name) const { return dir_->path() + '/' + name; }
    // Takes the first exact match in the file pane, or null if the file isn't listed; callers
    // check before using it.
    QListWidgetItem* fileItem(const QString& name) const {
        const auto items = form_->listFile()->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    // The window as the logic opens it for the file.
    void open(const QString& name) {
        // Returns after the window has closed, so the handler has to be armed beforehand.
        manager_->imageWindow.OpenImageWindow(path(name), path(name));
    }
    // The RGB of the working image at a point (24-bit).
    QRgb workPixel(int x, int y) const {
        // Rows are stride bytes apart, which may be more than three times the width, and a pixel
        // is three bytes, red first: (202, 100) is at 100 * stride + 606. The point must lie
        // inside the image, and the call belongs inside a handler, as the work slot is freed on
        // leaving.
        const imglib::ImageDescriptor& work = manager_->images.WorkImage();
        const uint8_t* p = work.pixels + size_t(y) * work.stride + size_t(x) * 3;
        return qRgb(p[0], p[1], p[2]);
    }

    // Declared in the order init builds them; cleanup resets them in exactly the reverse order.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<vimo::FormMain> form_;
    std::unique_ptr<vimo::QtUi> ui_;
    std::unique_ptr<vimo::PreviewBox> previewBox_;
    std::unique_ptr<vimo::ArchiveManager> manager_;
    std::unique_ptr<vimo::DiskPanesBinding> panes_;
    std::unique_ptr<QObject> window_;
};

// Builds the program by hand for each test, with a folder holding just two pictures, one larger
// than the window and one that fits into it.
void FormImageTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A horizontal gradient, so that scrolling across changes what the corner shows.
    QVERIFY(Convert({"-size", "800x1000", "gradient:red-blue", "-rotate", "90", "-type",
                     "TrueColor", path("BIG.BMP")}));
    QVERIFY(Convert(
        {"-size", "60x40", "gradient:white-green", "-type", "TrueColor", path("SMALL.BMP")}));
    form_ = std::make_unique<vimo::FormMain>();
    ui_ = std::make_unique<vimo::QtUi>(form_.get());
    previewBox_ = std::make_unique<vimo::PreviewBox>(*form_);
    // A fixed list with one volume keeps the drive pane independent of what the machine has
    // mounted, and the temporary folder is the one the file pane lists.
    manager_ = std::make_unique<vimo::ArchiveManager>(
        *ui_, *previewBox_,
        [] {
            return std::vector<vimo::Volume>{{"/", "", "ext4"}};
        },
        dir_->path());
    manager_->TakeStartValues();
    vimo::AppState& state = manager_->state;
    // Set after TakeStartValues, so these hold whatever it puts there. They fix the window's size
    // on any screen: 800 - 2 * 1 = 798 wide and 600 - 2 * 4 - 18 = 574 high.
    state.screenWidthPx = 800;
    state.screenHeightPx = 600;
    state.borderWidthPx = 1;
    state.frameHeightPx = 4;
    state.captionHeightPx = 18;
    panes_ = vimo::BindDiskPanes(*form_, manager_->panes);
    previewBox_->Connect(manager_->preview);
    window_ = vimo::InstallImageWindow(*form_, *manager_);
    form_->show();
}

// Bindings go before the manager they call into, and the manager before the Ui and preview box it
// was built with. The folder goes last, when nothing can still have a file of it open.
void FormImageTest::cleanup() {
    window_.reset();
    panes_.reset();
    manager_.reset();
    previewBox_.reset();
    ui_.reset();
    form_.reset();
    dir_.reset();
}

void FormImageTest::doubleClickInTheFilePaneOpensAScrollingWindow() {
    QListWidgetItem* big = fileItem("BIG.BMP");
    QVERIFY(big);
    big->setSelected(true);
    // Set after the handler's last check. A failing check inside the lambda returns from the
    // lambda alone, so the outer test needs this to know that all of them ran.
    bool checked = false;
    WhenModal<FormImage>([&](FormImage* window) {
        QCOMPARE(window->objectName(), QString("formImage"));
        QCOMPARE(window->windowTitle(), QString("BIG.BMP (1000 x 800 x 24)"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window)->text(QAccessible::Name),
                 window->windowTitle());
        // The screen less the borders and caption bar; fixed, without window buttons.
        QCOMPARE(window->size(), QSize(798, 574));
        // Equal minimum and maximum sizes mean that the window can't be resized.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(
            !(window->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint)));
        QVERIFY(window->isModal());
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(0, 0));
        // More presses than needed, to run into the edge: the image is 1000 wide and the window
        // 798, so the offset stops at 202. Down with Shift moves 100, still short of the vertical
        // limit of 800 - 574 = 226.
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(manager_->imageWindow.scroll().OffsetX, 202);
        QCOMPARE(manager_->imageWindow.scroll().OffsetY, 100);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(202, 100));
        // drawing() is the picture prepared for the window, grab() what the widget really paints;
        // both have to follow the scrolling.
        QCOMPARE(window->grab().toImage().pixel(0, 0), workPixel(202, 100));
        // Guards the comparisons above: were the two points alike, they would pass without any
        // scrolling.
        QVERIFY(workPixel(202, 100) != workPixel(0, 0));
        // The wheel scrolls too; Home goes back.
        QWheelEvent wheel(QPointF(5, 5), window->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A delta of -120 is one notch of an ordinary wheel towards the user. It moves 60 down,
        // from 100 to 160, again below the limit of 226.
        QApplication::sendEvent(window, &wheel);
        QCOMPARE(manager_->imageWindow.scroll().OffsetY, 100 + 60);
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(0, 0));
        // F1 and Esc with Shift leave it open.
        QTest::keyClick(window, Qt::Key_F1);
        QTest::keyClick(window, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(window->isVisible());
        checked = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    // Emitting the list's signal stands for the double click. The call returns when the window has
    // been left, so the checks below see the state after that.
    emit form_->listFile()->itemDoubleClicked(big);
    QVERIFY(checked);
    QCOMPARE(manager_->state.inCommand, uint8_t{0});
    QCOMPARE(manager_->images.SlotAllocated(vimo::Slot::Work), uint8_t{0});
    // Leaving hides the form but keeps it as a child of the main window, ready for the next image;
    // its drawing is dropped along with the work slot.
    FormImage* window = form_->findChild<FormImage*>();
    QVERIFY(window && !window->isVisible());
    QVERIFY(window->drawing().isNull());
}

void FormImageTest::rightButtonPopsUpTheEntriesWithTheirStates() {
    vimo::FormMenu* menu = form_->formMenu();
    bool popped = false;
    // An empty string means reachable, so the starting value must be something else, or the test
    // would pass without having asked.
    QString reachable = "not asked";
    QStringList names;
    WhenModal<FormImage>([&](FormImage* window) {
        // Set before the right click, which doesn't return while the pop-up is open. For the same
        // reason the lambda may hold `window` by reference.
        QTimer::singleShot(20, [&] {
            QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            popped = popup == menu->imageCommands();
            QVERIFY(menu->action("menuFileSave")->isEnabled());
            // For an image that came from a BMP file this entry is off, while the other formats
            // are on.
            QVERIFY(!menu->action("menuFileSaveAsBMP")->isEnabled());
            for (const char* name : {"menuFileSaveAsGIF", "menuSaveAsTransGIF", "menuFileSaveAsJPG",
                                     "menuFileSaveAsPCX", "menuFileSaveAsTGA", "menuFileSaveAsTIF",
                                     "menuFileSaveAsPNG", "menuFileSaveAsWebP"})
                QVERIFY2(menu->action(name)->isEnabled(), name);
            // Nothing has been changed yet, so there is nothing to undo.
            QVERIFY(!menu->action("menuEditUndo")->isEnabled());
            // A screen reader reaches it and its entries through the image window.
            reachable = WhyNotOnTheBus(menu->imageCommands());
            names = vimo::AccessibleChildNames(menu->imageCommands());
            // The pop-up has to go first; then Esc goes to the image window and ends the outer
            // loop.
            if (popup)
                popup->close();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(10, 10));
    });
    open("SMALL.BMP");
    QVERIFY(popped);
    QCOMPARE(reachable, QString());
    const QStringList entries{"File", "Edit", "Reduce Color", "Effects", "Cancel"};
    QCOMPARE(names, entries);

    QStringList shown;
    // Compares the menu's own entries with the list the screen reader got. A separator would add
    // an empty text, so equality also shows that there is none.
    for (QAction* action : menu->imageCommands()->actions())
        shown << action->text();
    QCOMPARE(shown, entries);
}

void FormImageTest::entriesChangeTheImageAndLeavingAsks() {
    vimo::FormMenu* menu = form_->formMenu();
    // The file's bytes before the window opens. An unreadable file gives an empty array, which
    // would fail the comparison at the end.
    const QByteArray before = [&] {
        QFile file(path("SMALL.BMP"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    WhenModal<FormImage>([&](FormImage* window) {
        const QRgb original = window->drawing().pixel(0, 0);
        Choose(window, menu, "menuEffectsNegative");
        // Each channel becomes 255 minus its value, so the white at the top of the gradient, (255,
        // 255, 255), turns to black, (0, 0, 0).
        QCOMPARE(window->drawing().pixel(0, 0),
                 qRgb(255 - qRed(original), 255 - qGreen(original), 255 - qBlue(original)));
        QCOMPARE(manager_->imageCommands.ChangeCount(), int16_t{1});
        Choose(window, menu, "menuEditUndo");
        QCOMPARE(window->drawing().pixel(0, 0), original);
        // The window manager's close asks as Esc does; Cancel keeps the window.
        Answer(QMessageBox::Cancel);
        // Leaving asks even though the one change was undone: without the question, Cancel could
        // not have kept the window open.
        window->close();
        QVERIFY(window->isVisible());
        // "Cancel" of the pop-up, answered No: closed without saving.
        Answer(QMessageBox::No);
        Choose(window, menu, "menuCancel");
    });
    open("SMALL.BMP");
    FormImage* window = form_->findChild<FormImage*>();
    QVERIFY(window && !window->isVisible());
    QFile file(path("SMALL.BMP"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Equal bytes show that neither the changes nor the answer No wrote to the file.
    QCOMPARE(file.readAll(), before);
}

void FormImageTest::printEntryPrintsOntoTheRunsPrinter() {
    // Only this test needs the print dialog, so init leaves it out. It must be registered before
    // the print entry is chosen.
    vimo::RegisterFormPrint(*ui_);
    // The run's printer writes a PDF file, as "Print to File" of the printer dialog makes it.
    const QString pdf = path("printout.pdf");
    // Set on the Ui's own printer object, so the print entry uses it without a printer on the
    // machine.
    ui_->printer().setOutputFormat(QPrinter::PdfFormat);
    ui_->printer().setOutputFileName(pdf);
    QString width;
    WhenModal<FormImage>([&](FormImage* window) {
        const QRgb before = window->drawing().pixel(0, 0);
        // Armed inside the image window's handler and before Choose, which comes back only after
        // the print dialog has closed.
        WhenModal<vimo::FormPrint>([&](vimo::FormPrint* dialog) {
            // Read before typing, to show that the field starts empty; the typed "2" is then the
            // whole value and not added to an older one.
            width = dialog->textPrintWidth()->text();
            QTest::keyClicks(dialog->textPrintWidth(), "2");
            QTest::keyClicks(dialog->textPrintHeight(), "1");
            dialog->buttonOk()->click();
        });
        Choose(window, form_->formMenu(), "menuFilePrint");
        // The window stays open with its image as it was.
        QVERIFY(window->isVisible());
        QCOMPARE(window->drawing().pixel(0, 0), before);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("SMALL.BMP");
    QVERIFY(width.isEmpty());
    // QFileInfo reports size 0 for a missing file, so this covers both no file and an empty one.
    QVERIFY(QFileInfo(pdf).size() > 0);
    // Printing must not leave this slot allocated once the window is closed.
    QCOMPARE(manager_->images.SlotAllocated(vimo::Slot::EightBit), uint8_t{0});
}

void FormImageTest::previewBoxDoubleClickOpensThePreviewedImage() {
    QListWidgetItem* small = fileItem("SMALL.BMP");
    QVERIFY(small);
    small->setSelected(true);
    // Loads the selected file into the preview box; without a loaded preview the double click
    // would have no image to open.
    form_->formMenu()->action("menuPreview")->trigger();
    QVERIFY(manager_->state.previewLoaded);
    QString title;
    WhenModal<FormImage>([&](FormImage* window) {
        title = window->windowTitle();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    emit form_->pictureboxPreview()->doubleClicked();
    QCOMPARE(title, QString("SMALL.BMP (60 x 40 x 24)"));
    // Opening the image from the preview uses the preview up: the picture is gone from the box and
    // the flag is cleared.
    QVERIFY(!form_->pictureboxPreview()->hasPicture());
    QVERIFY(!manager_->state.previewLoaded);
}

void FormImageTest::memberLineDoubleClickOpensTheMemberAndShowInfoDescribesIt() {
    QString error;
    const QString db = path("vimo20.mdb");
    // The database lies in the same folder as the pictures, which is why the listing at the end
    // has three names.
    QVERIFY(vimo::CreateEmptyDatabase(db, &error));
    QVERIFY(manager_->db.OpenArchiveDatabase(db) == 0);
    QFile small(path("SMALL.BMP"));
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray bytes = small.readAll();
    QVERIFY(manager_->db.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'pics')"));
    // Stores the picture's bytes as the member's content, with FileSize set to their real count
    // because the info text is checked against it. The preview is left empty: size 0 and an empty
    // blob.
    QVERIFY(manager_->db.Execute(
        "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, Description, "
        "PreviewStuff, FileStuff) VALUES (1, 'kept.bmp', ?, 0, '', x'', ?)",
        {bytes.size(), bytes}));
    // These two bindings are locals, so they are gone before cleanup resets the manager and the
    // form they were built on. They must be in place before ListMembers fills the list.
    const auto archivePanes = vimo::InstallArchivePanes(*form_, *ui_, manager_->catalogue);
    const auto viewing = vimo::BindMemberViewing(*form_, *manager_);
    manager_->state.currentArchiveName = "pics";
    manager_->state.currentArchiveNumber = 1;
    manager_->catalogue.ListMembers();
    QCOMPARE(form_->listFiles()->count(), 1);
    QListWidgetItem* member = form_->listFiles()->item(0);
    form_->listFiles()->setCurrentItem(member);

    QString title;
    bool saveOff = false;
    WhenModal<FormImage>([&](FormImage* window) {
        title = window->windowTitle();
        // Queued before Return is pressed, since the pop-up blocks. For an image opened from an
        // archive, saving in place and saving as transparent GIF are both off.
        QTimer::singleShot(10, [&] {
            vimo::FormMenu* menu = form_->formMenu();
            saveOff = !menu->action("menuFileSave")->isEnabled() &&
                      !menu->action("menuSaveAsTransGIF")->isEnabled();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QTest::keyClick(window, Qt::Key_Return);
    });
    emit form_->listFiles()->itemDoubleClicked(member);
    QCOMPARE(title, QString("kept.bmp (60 x 40 x 24)"));
    QVERIFY(saveOff);

    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        // Joins title and text so that one comparison checks both.
        text = box->windowTitle() + '|' + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    form_->formMenu()->action("menuShowInfo")->trigger();
    QString size = QString::number(bytes.size());
    // Puts in the group separators from the right: "1234567" becomes "1234,567" at 4 and
    // "1,234,567" at 1 with a comma as separator. Working leftwards keeps the remaining positions
    // valid, and stopping at 0 avoids a leading separator for three digits.
    for (qsizetype at = size.size() - 3; at > 0; at -= 3)
        size.insert(at, QLocale().groupSeparator());
    QCOMPARE(text, "kept.bmp|Dimensions: 60 x 40; Size: " + size + " bytes;   Bits/Pixels: 24");
    // Only the database and the pictures are left in the folder: no temporary file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList({"BIG.BMP", "SMALL.BMP", "vimo20.mdb"}));
}

QTEST_MAIN(FormImageTest)
#include "form_image_test.moc"
