// formImage in the running program's assembly (main window, Qt Ui, manager): opened by a
// double click in the file pane and on the preview box, its look as a window of its own, keys
// that scroll and zoom what it shows, the scroll bars, dragging, resizing, the next picture,
// the right button's pop-up with the entries' states, entries that change the image, and
// leaving by Esc, by "Cancel" and by the window manager's close. Pictures are made by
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
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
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

// The image window: a top-level window of its own, not a child of the main window.
FormImage* ImageWindowOf() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FormImage*>(widget))
            return window;
    return nullptr;
}

// A mouse event at a point of the window, in its logical pixels.
void SendMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), window->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

class FormImageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void doubleClickInTheFilePaneOpensAScrollingWindow();
    void windowResizesAndItsDrawingAndScrollBarsFollow();
    void zoomKeysWheelAndDraggingChangeWhatItShows();
    void ctrlRightOpensTheNextPictureInTheSameWindow();
    void rightButtonPopsUpTheEntriesWithTheirStates();
    void entriesChangeTheImageAndLeavingAsks();
    void printEntryPrintsOntoTheRunsPrinter();
    void previewBoxDoubleClickOpensThePreviewedImage();
    void memberLineDoubleClickOpensTheMemberAndShowInfoDescribesIt();
    void ctrlRightOnAMemberOpensTheNextMemberLine();
    void saveAsDialogWritesTheTypeChosenAndRefreshesTheFilePane();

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

void FormImageTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A horizontal gradient, so that scrolling across changes what the corner shows.
    QVERIFY(Convert({"-size", "1000x1000", "gradient:red-blue", "-rotate", "90", "-type",
                     "TrueColor", path("BIG.BMP")}));
    QVERIFY(Convert(
        {"-size", "60x40", "gradient:white-green", "-type", "TrueColor", path("SMALL.BMP")}));
    form_ = std::make_unique<vimo::FormMain>();
    ui_ = std::make_unique<vimo::QtUi>(form_.get());
    previewBox_ = std::make_unique<vimo::PreviewBox>(*form_);
    manager_ = std::make_unique<vimo::ArchiveManager>(
        *ui_, *previewBox_,
        [] {
            return std::vector<vimo::Volume>{{"/", "", "ext4"}};
        },
        dir_->path());
    manager_->TakeStartValues();
    vimo::AppState& state = manager_->state;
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
    bool checked = false;
    WhenModal<FormImage>([&](FormImage* window) {
        QCOMPARE(window->objectName(), QString("formImage"));
        QCOMPARE(window->windowTitle(), QString("BIG.BMP (1000 x 1000 x 24)"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window)->text(QAccessible::Name),
                 window->windowTitle());
        // The picture and its frame, at most the screen's available area, less the borders
        // and the caption bar, at the area's top-left corner.
        const QRect room = window->screen()->availableGeometry();
        QVERIFY(room.width() < 1002 && room.height() < 1026);
        const QSize client(room.width() - 2, room.height() - 26);
        QCOMPARE(window->size(), client);
        QCOMPARE(window->pos(), room.topLeft());
        // A window of its own that the window manager moves, resizes and maximises, modal for
        // the whole program.
        QVERIFY(window->isWindow());
        QVERIFY(!window->parentWidget());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QVERIFY(window->isModal());
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window->minimumSize() != window->maximumSize());
        // Both scroll bars show, named; the view is what they leave.
        QScrollBar* across = window->horizontalBar();
        QScrollBar* down = window->verticalBar();
        QVERIFY(across->isVisible() && down->isVisible());
        QCOMPARE(across->accessibleName(), QString("Horizontal position"));
        QCOMPARE(down->accessibleName(), QString("Vertical position"));
        const int bar = down->width();
        const QSize view = client - QSize(bar, bar);
        QCOMPARE(window->drawing().size(), view);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(0, 0));
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        const int farthest = 1000 - view.width();
        QVERIFY(farthest < 300);
        QCOMPARE(manager_->imageWindow.scroll().OffsetX, farthest);
        QCOMPARE(manager_->imageWindow.scroll().OffsetY, 100);
        QCOMPARE(across->value(), farthest);
        QCOMPARE(down->value(), 100);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(farthest, 100));
        QCOMPARE(window->grab().toImage().pixel(0, 0), workPixel(farthest, 100));
        QVERIFY(workPixel(farthest, 100) != workPixel(0, 0));
        // The last column shows beside the bar.
        QCOMPARE(window->drawing().pixel(view.width() - 1, 0), workPixel(999, 100));
        // Moving a bar moves the view.
        across->setValue(50);
        QCOMPARE(manager_->imageWindow.scroll().OffsetX, 50);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(50, 100));
        // The wheel scrolls too; Home goes back.
        QWheelEvent wheel(QPointF(5, 5), window->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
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
    emit form_->listFile()->itemDoubleClicked(big);
    QVERIFY(checked);
    QCOMPARE(manager_->state.inCommand, uint8_t{0});
    QCOMPARE(manager_->images.SlotAllocated(vimo::Slot::Work), uint8_t{0});
    FormImage* window = ImageWindowOf();
    QVERIFY(window && !window->isVisible());
    QVERIFY(window->drawing().isNull());
}

void FormImageTest::windowResizesAndItsDrawingAndScrollBarsFollow() {
    WhenModal<FormImage>([&](FormImage* window) {
        // SMALL.BMP fits: no bars, the drawing is the picture.
        QCOMPARE(window->size(), QSize(60, 40));
        QVERIFY(!window->horizontalBar()->isVisible() && !window->verticalBar()->isVisible());
        QVERIFY(!manager_->imageWindow.ImageScrollable());
        // Smaller than the picture: both bars, and the keys scroll.
        window->resize(40, 30);
        const int bar = window->verticalBar()->width();
        QVERIFY(window->horizontalBar()->isVisible() && window->verticalBar()->isVisible());
        QCOMPARE(window->drawing().size(), QSize(40 - bar, 30 - bar));
        QVERIFY(manager_->imageWindow.ImageScrollable());
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(manager_->imageWindow.scroll().OffsetX, 10);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(10, 0));
        // Larger again: the bars go, the picture is back at the corner, white beside it.
        window->resize(300, 200);
        QVERIFY(!window->horizontalBar()->isVisible() && !window->verticalBar()->isVisible());
        QCOMPARE(window->drawing().size(), QSize(300, 200));
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(0, 0));
        QCOMPARE(window->drawing().pixel(200, 100), qRgb(255, 255, 255));
        QCOMPARE(window->grab().toImage().pixel(200, 100), qRgb(255, 255, 255));
        // Maximised, it takes the available area.
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized() && window->width() > 300);
        QCOMPARE(window->drawing().size(), window->size());
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("SMALL.BMP");
    // The next window opens at the picture's size again.
    WhenModal<FormImage>([&](FormImage* window) {
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->size(), QSize(60, 40));
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("SMALL.BMP");
}

void FormImageTest::zoomKeysWheelAndDraggingChangeWhatItShows() {
    WhenModal<FormImage>([&](FormImage* window) {
        const vimo::ImageWindow& logic = manager_->imageWindow;
        // "F": the whole picture in the window, no bars, averaged.
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(logic.zoom().zoom() < 1);
        QVERIFY(!window->horizontalBar()->isVisible() && !window->verticalBar()->isVisible());
        QCOMPARE(window->drawing().size(), window->size());
        // "=" and "+" zoom in, "-" out, "1" is one to one at the corner.
        const double fitted = logic.zoom().zoom();
        QTest::keyClick(window, Qt::Key_Equal);
        QVERIFY(logic.zoom().zoom() > fitted);
        QTest::keyClick(window, Qt::Key_1);
        QCOMPARE(logic.zoom().zoom(), 1.0);
        QTest::keyClick(window, Qt::Key_Plus, Qt::ShiftModifier);
        QCOMPARE(logic.zoom().zoom(), 1.5);
        QTest::keyClick(window, Qt::Key_Minus);
        QCOMPARE(logic.zoom().zoom(), 1.0);
        QTest::keyClick(window, Qt::Key_Plus);
        QTest::keyClick(window, Qt::Key_1);
        QCOMPARE(logic.zoom().zoom(), 1.0);
        QCOMPARE(logic.scroll().OffsetX, 0);
        // Ctrl and the wheel zoom about the pointer.
        QWheelEvent wheel(QPointF(100, 100), window->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(window, &wheel);
        QCOMPARE(logic.zoom().zoom(), 1.5);
        QTest::keyClick(window, Qt::Key_1);
        // Dragging with the left button: the picture follows the pointer.
        SendMouse(window, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
        SendMouse(window, QEvent::MouseMove, {270, 280}, Qt::NoButton, Qt::LeftButton);
        SendMouse(window, QEvent::MouseButtonRelease, {270, 280}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(logic.scroll().OffsetX, 30);
        QCOMPARE(logic.scroll().OffsetY, 20);
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(30, 20));
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("BIG.BMP");
}

void FormImageTest::ctrlRightOpensTheNextPictureInTheSameWindow() {
    QListWidgetItem* big = fileItem("BIG.BMP");
    QVERIFY(big);
    big->setSelected(true);
    QStringList titles;
    int windows = 0;
    WhenModal<FormImage>([&](FormImage* window) {
        ++windows;
        titles << window->windowTitle();
        window->resize(500, 400);
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        titles << window->windowTitle();
        // The same window, with the size the user gave it.
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(500, 400));
        QCOMPARE(window->drawing().pixel(0, 0), workPixel(0, 0));
        QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
        titles << window->windowTitle();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    emit form_->listFile()->itemDoubleClicked(big);
    QCOMPARE(windows, 1);
    QCOMPARE(titles, QStringList({"BIG.BMP (1000 x 1000 x 24)", "SMALL.BMP (60 x 40 x 24)",
                                  "BIG.BMP (1000 x 1000 x 24)"}));
    QCOMPARE(manager_->images.SlotAllocated(vimo::Slot::Work), uint8_t{0});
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
    const QByteArray before = [&] {
        QFile file(path("SMALL.BMP"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    WhenModal<FormImage>([&](FormImage* window) {
        const QRgb original = window->drawing().pixel(0, 0);
        Choose(window, menu, "menuEffectsNegative");
        QCOMPARE(window->drawing().pixel(0, 0),
                 qRgb(255 - qRed(original), 255 - qGreen(original), 255 - qBlue(original)));
        QCOMPARE(manager_->imageCommands.ChangeCount(), int16_t{1});
        Choose(window, menu, "menuEditUndo");
        QCOMPARE(window->drawing().pixel(0, 0), original);
        // The window manager's close asks as Esc does; Cancel keeps the window.
        Answer(QMessageBox::Cancel);
        window->close();
        QVERIFY(window->isVisible());
        // "Cancel" of the pop-up, answered No: closed without saving.
        Answer(QMessageBox::No);
        Choose(window, menu, "menuCancel");
    });
    open("SMALL.BMP");
    FormImage* window = ImageWindowOf();
    QVERIFY(window && !window->isVisible());
    QFile file(path("SMALL.BMP"));
    QVERIFY(file.open(QIODevice::ReadOnly));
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
    QVERIFY(vimo::CreateEmptyDatabase(db, &error));
    QVERIFY(manager_->db.OpenArchiveDatabase(db) == 0);
    QFile small(path("SMALL.BMP"));
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray bytes = small.readAll();
    QVERIFY(manager_->db.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'pics')"));
    QVERIFY(manager_->db.Execute(
        "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, Description, "
        "PreviewStuff, FileStuff) VALUES (1, 'kept.bmp', ?, 0, '', x'', ?)",
        {bytes.size(), bytes}));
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
    bool saveAsDialogOn = false;
    WhenModal<FormImage>([&](FormImage* window) {
        title = window->windowTitle();
        QTimer::singleShot(10, [&] {
            vimo::FormMenu* menu = form_->formMenu();
            saveOff = !menu->action("menuFileSave")->isEnabled() &&
                      !menu->action("menuSaveAsTransGIF")->isEnabled();
            // The member's picture can still be saved to disk through the file dialog.
            saveAsDialogOn = menu->action("menuFileSaveAsDialog")->isEnabled();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QTest::keyClick(window, Qt::Key_Return);
    });
    emit form_->listFiles()->itemDoubleClicked(member);
    QCOMPARE(title, QString("kept.bmp (60 x 40 x 24)"));
    QVERIFY(saveOff);
    QVERIFY(saveAsDialogOn);

    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->windowTitle() + '|' + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    form_->formMenu()->action("menuShowInfo")->trigger();
    QString size = QString::number(bytes.size());
    for (qsizetype at = size.size() - 3; at > 0; at -= 3)
        size.insert(at, QLocale().groupSeparator());
    QCOMPARE(text, "kept.bmp|Dimensions: 60 x 40; Size: " + size + " bytes;   Bits/Pixels: 24");
    // Only the database and the pictures are left in the folder: no temporary file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList({"BIG.BMP", "SMALL.BMP", "vimo20.mdb"}));
}

// "Save As..." opens the file dialog over the window on the picture's folder and name; another
// filter puts its type in the name, and the file written shows in the file pane.
void FormImageTest::saveAsDialogWritesTheTypeChosenAndRefreshesTheFilePane() {
    QString shownFolder, shownName, shownFilter, nameAfter;
    bool stillOpen = false;
    WhenModal<FormImage>([&](FormImage* window) {
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            shownFolder = dialog->directory().absolutePath();
            shownFilter = dialog->selectedNameFilter();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            shownName = name->text();
            QTest::keyClick(dialog->findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
            nameAfter = name->text();
            dialog->findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Save)
                ->click();
        });
        Choose(window, form_->formMenu(), "menuFileSaveAsDialog");
        stillOpen = window->isVisible();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("SMALL.BMP");
    QCOMPARE(shownFolder, QDir(dir_->path()).absolutePath());
    QCOMPARE(shownName, QString("SMALL.BMP"));
    QCOMPARE(shownFilter, QString("BMP (*.bmp)"));
    QCOMPARE(nameAfter, QString("SMALL.GIF"));
    QVERIFY(stillOpen);
    QVERIFY(QFileInfo(path("SMALL.GIF")).size() > 0);
    QVERIFY(fileItem("SMALL.GIF"));
    QCOMPARE(manager_->images.SlotAllocated(vimo::Slot::Work), uint8_t{0});
}

void FormImageTest::ctrlRightOnAMemberOpensTheNextMemberLine() {
    QString error;
    const QString db = path("vimo20.mdb");
    QVERIFY(vimo::CreateEmptyDatabase(db, &error));
    QVERIFY(manager_->db.OpenArchiveDatabase(db) == 0);
    QFile small(path("SMALL.BMP"));
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray bytes = small.readAll();
    QVERIFY(manager_->db.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'pics')"));
    for (const char* name : {"first.bmp", "second.bmp"})
        QVERIFY(manager_->db.Execute(
            "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, Description, "
            "PreviewStuff, FileStuff) VALUES (1, ?, ?, 0, '', x'', ?)",
            {QString::fromLatin1(name), bytes.size(), bytes}));
    const auto archivePanes = vimo::InstallArchivePanes(*form_, *ui_, manager_->catalogue);
    const auto viewing = vimo::BindMemberViewing(*form_, *manager_);
    manager_->state.currentArchiveName = "pics";
    manager_->state.currentArchiveNumber = 1;
    manager_->catalogue.ListMembers();
    QCOMPARE(form_->listFiles()->count(), 2);
    QListWidgetItem* first = form_->listFiles()->item(0);
    form_->listFiles()->setCurrentItem(first);

    QStringList titles;
    int currentRow = -1;
    WhenModal<FormImage>([&](FormImage* window) {
        titles << window->windowTitle();
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        titles << window->windowTitle();
        currentRow = form_->listFiles()->currentRow();
        // The last member: nothing more opens.
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        titles << window->windowTitle();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    emit form_->listFiles()->itemDoubleClicked(first);
    QCOMPARE(titles, QStringList({"first.bmp (60 x 40 x 24)", "second.bmp (60 x 40 x 24)",
                                  "second.bmp (60 x 40 x 24)"}));
    // The member list shows where the window was; no temporary file is left.
    QCOMPARE(currentRow, 1);
    QCOMPARE(form_->listFiles()->selectedItems(),
             QList<QListWidgetItem*>({form_->listFiles()->item(1)}));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList({"BIG.BMP", "SMALL.BMP", "vimo20.mdb"}));
    QCOMPARE(manager_->state.inCommand, uint8_t{0});
}

QTEST_MAIN(FormImageTest)
#include "form_image_test.moc"
