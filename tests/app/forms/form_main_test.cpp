// The main window: its controls at their design places, fonts and names; its menu bar; and
// the events it hands on (quit, close, Options items, pop-up menus, F1, focus).

#include "app/forms/form_main.h"
#include "app/forms/picture_box.h"
#include "tests/support/accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using vimo::FormMain;
using vimo::FormMenu;
using vimo::OptionItem;

// Makes the enum usable as a test table column: optionToggle_data() streams it in and
// optionToggle() fetches it. The macro has to stand at global scope with the qualified name, ahead
// of the first addColumn<OptionItem>().
Q_DECLARE_METATYPE(vimo::OptionItem)

namespace {

using vimo::AccessibleName;

// Shows the window as the active one, so that its keys and focus work as for a user.
bool ShowActive(FormMain& form) {
    // The order matters: a window has to be shown before it can be activated. The result is false
    // if it is not active before Qt's wait times out, so callers wrap the call in QVERIFY to stop
    // there rather than fail later on focus.
    form.show();
    QApplication::setActiveWindow(&form);
    return QTest::qWaitForWindowActive(&form);
}

// "Caption=objectName" per entry, "-" for a separator, "[check]" after a checkable item.
QStringList Entries(const QMenu* menu) {
    // The menu is dereferenced unchecked, so a caller has to rule out null first, as menuBar()
    // does. A checkable item gives, for example, "Thumbnails=menuOptionsThumbnails[check]".
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            lines << "-";
        else
            lines << action->text() + "=" + action->objectName() +
                         (action->isCheckable() ? "[check]" : "");
    }
    return lines;
}

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once per row. init() and cleanup() surround each of these
// runs, so rows share no window state.
class FormMainTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void fonts_data();
    void fonts();
    void initialState();
    void largerWindowGrowsTheListsAndKeepsTheArrangement_data();
    void largerWindowGrowsTheListsAndKeepsTheArrangement();
    void menuBar_data();
    void menuBar();

    void quitPaths_data();
    void quitPaths();
    void closeBox_data();
    void closeBox();
    void endProgramDoesNotAskAgain();
    void optionToggle_data();
    void optionToggle();
    void popups_data();
    void popups();
    void helpAndFocusHooks();
    void statusAndProgress();
    void mainView();

private:
    // Owned by the fixture and replaced for every run, so a child pointer taken from it is good
    // only within the current row.
    std::unique_ptr<FormMain> form_;
};

void FormMainTest::init() {
    form_ = std::make_unique<FormMain>();
}

void FormMainTest::cleanup() {
    form_.reset();
}

void FormMainTest::controls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips"); // left, top, width, height; null: no fixed place
    QTest::addColumn<QString>("accessible");

    // The row name doubles as the control's object name: controls() looks the widget up by the
    // current data tag. Renaming a row therefore changes which control is tested.
    auto row = [](const char* name, const char* parent, QRect twips, const char* accessible) {
        QTest::newRow(name) << QString(parent) << twips << QString(accessible);
    };
    // At 15 twips to the pixel this is 639 by 439 pixels, from 9585 / 15 and 6585 / 15.
    row("panel", "", QRect(0, 0, 9585, 6585), "");
    row("drivelist", "panel", QRect(150, 90, 2205, 315), "Drives");
    row("dirlist", "panel", QRect(120, 480, 2205, 1155), "Folders");
    row("listFile", "panel", QRect(2400, 120, 2205, 2010), "Graphic Files");
    row("Panel3D2", "panel", QRect(4935, 150, 2895, 2250), "");
    // Places are relative to the parent named in the row, so this one counts from the corner of
    // Panel3D2 and not from that of the panel.
    row("pictureboxPreview", "Panel3D2", QRect(120, 120, 2655, 2010), "Preview");
    row("buttonQuit", "panel", QRect(8490, 150, 945, 465), "Quit");
    row("listArchives", "panel", QRect(120, 1680, 2205, 1425), "Archives");
    row("buttonRefresh", "panel", QRect(3420, 2190, 1215, 315), "Refresh");
    row("Label1", "panel", QRect(2370, 2520, 2205, 195), "Graphic Files");
    row("buttonClear", "panel", QRect(6090, 2670, 735, 345), "Clear");
    row("Label3", "panel", QRect(2760, 2820, 1305, 255), "Archive Files");
    row("listFiles", "panel", QRect(120, 3390, 9345, 1110), "Archive Files");
    row("labelArchive", "panel", QRect(120, 4590, 9345, 195), "No Archive Chosen");
    // A child of the client area rather than of the panel. As the panel starts at (0, 0), its
    // coordinates can still be read on the same scale as those of the panel's children.
    row("buttonSearch", "", QRect(4380, 4920, 885, 345), "Search");
    row("panelMessage", "panel", QRect(2670, 5340, 4395, 345), "Status");
    row("panelPercent", "panel", QRect(2670, 5760, 4395, 345), "Progress");
    // An empty QRect is null, which makes controls() skip the geometry check and test only the
    // parent and the accessible name.
    row("Line1", "panel", QRect(), "");
    row("Line2", "", QRect(), "");
    row("Line3", "panel", QRect(), "");
}

void FormMainTest::controls() {
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, accessible);

    // Shown first, because child geometry is settled only once the window's layout has been
    // applied.
    form_->show();
    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control);
    // "" names the client area, on which the panel and the controls above it lie.
    QWidget* expectedParent =
        parent.isEmpty() ? form_->centralWidget() : form_->findChild<QWidget*>(parent);
    QCOMPARE(control->parentWidget(), expectedParent);
    if (!twips.isNull()) {
        // Guards the table itself: integer division would silently round a mistyped value to a
        // neighbouring pixel. Every number has to be a whole number of pixels, as 8490 / 15 = 566
        // is.
        for (int t : {twips.x(), twips.y(), twips.width(), twips.height()})
            QCOMPARE(t % 15, 0);
        // Worked for listFile: (2400, 120, 2205, 2010) twips becomes (160, 8, 147, 134) pixels.
        QCOMPARE(control->geometry(),
                 QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    }
    QCOMPARE(AccessibleName(control), accessible);
}

void FormMainTest::fonts_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("italic");

    // No column for bold, because fonts() demands it of every row.
    for (const char* name : {"buttonSearch", "buttonRefresh", "buttonClear"})
        QTest::newRow(name) << "Arial" << 9.0 << false;
    QTest::newRow("buttonQuit") << "Arial" << 9.75 << true;
    QTest::newRow("listFiles") << "Courier New" << 8.25 << false;
    for (const char* name : {"drivelist", "dirlist", "listFile", "listArchives", "Label1", "Label3",
                             "labelArchive", "panelMessage", "panelPercent"})
        QTest::newRow(name) << "MS Sans Serif" << 8.25 << false;
}

void FormMainTest::fonts() {
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, italic);

    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control);
    const QFont font = control->font();
    // QFont reports the family that was asked for, not the one the system found to draw with, so
    // this holds on a machine without these fonts.
    QCOMPARE(font.family(), family);
    // The fractional size is needed, since pointSize() gives a whole number and could not tell
    // 8.25 from 8.
    QCOMPARE(font.pointSizeF(), points);
    QVERIFY(font.bold());
    QCOMPARE(font.italic(), italic);
}

void FormMainTest::initialState() {
    QCOMPARE(form_->objectName(), QString("formMain"));
    QCOMPARE(form_->windowTitle(), QString(" "));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // A child of a hidden window always counts as not visible, so the progress bar check below
    // would mean nothing before this call.
    form_->show();
    QVERIFY(!form_->findChild<QProgressBar*>("panelPercent")->isVisible());
    QCOMPARE(form_->statusText(), QString());
    QCOMPARE(form_->labelArchive()->text(), QString("No Archive Chosen"));
    QCOMPARE(form_->labelArchive()->alignment(), Qt::AlignCenter);
    QVERIFY(!form_->labelArchive()->autoFillBackground());
    QVERIFY(form_->listArchives()->isSortingEnabled());
    for (QListWidget* list : {form_->listFile(), form_->listArchives(), form_->listFiles()})
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto colour = [this](const char* name) {
        return form_->findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
    };
    QCOMPARE(colour("Label1"), QColor(Qt::blue));
    // Accepts any strength of pure green, so both (0, 128, 0) and (0, 255, 0) pass, while a trace
    // of red or blue fails.
    QCOMPARE(colour("Label3").green() > 0 && colour("Label3").red() == 0 &&
                 colour("Label3").blue() == 0,
             true);
    // The pop-up form is never shown.
    QVERIFY(!form_->formMenu()->isVisible());
    QCOMPARE(form_->formMenu()->windowTitle(), QString("Menu Form"));

    // The list boxes with a sort order sort what they are given.
    form_->listArchives()->addItems({"Dogs", "Cats"});
    QCOMPARE(form_->listArchives()->item(0)->text(), QString("Cats"));
}

void FormMainTest::largerWindowGrowsTheListsAndKeepsTheArrangement_data() {
    // Sizes of the whole window, menu bar included; the client area the controls live in is
    // smaller.
    QTest::addColumn<QSize>("window");
    QTest::newRow("a little larger") << QSize(700, 520);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
    QTest::newRow("3840 x 2160") << QSize(3840, 2160);
    QTest::newRow("wide and low") << QSize(1900, 520);
}

// Records every control's place at the design size, enlarges the window, compares places pair by
// pair, then shrinks back and expects the recorded places. The recording has to come before the
// first resize.
void FormMainTest::largerWindowGrowsTheListsAndKeepsTheArrangement() {
    QFETCH(QSize, window);
    form_->show();
    QWidget* client = form_->centralWidget();
    QWidget* panel = form_->findChild<QWidget*>("panel");
    // Every control of the window but the panel and what lies inside the preview frame.
    QList<QWidget*> controls;
    // findChildren() searches all levels, so the parent test keeps out the inner parts of lists
    // and of the preview frame. Widgets without an object name are left out too.
    for (QWidget* w : client->findChildren<QWidget*>()) {
        if (w != panel && !w->objectName().isEmpty() &&
            (w->parentWidget() == panel || w->parentWidget() == client))
            controls << w;
    }
    // The 20 rows of controls_data() less the panel and pictureboxPreview. A control added to the
    // window has to be counted here, or it would go unnoticed by the checks below.
    QCOMPARE(controls.size(), 18);
    // The row height below can be measured only on a list that has a row; an empty one would give
    // -1 and spoil the division.
    form_->listFile()->addItems(QStringList(500, "picture.gif"));
    const int rowHeight = form_->listFile()->sizeHintForRow(0);
    const int designRows = form_->listFile()->viewport()->height() / rowHeight;
    QMap<QWidget*, QRect> design;
    for (QWidget* w : controls)
        design[w] = w->geometry();
    const QSize designClient = client->size();

    form_->resize(window);
    // The resize may take effect only after some events, so this keeps the event loop running
    // until the panel fills the client area again.
    QTRY_COMPARE(panel->size(), client->size());
    const QRect area(QPoint(0, 0), client->size());
    // The wait above could also be met before anything had changed size; this makes sure that the
    // window really grew.
    QVERIFY(area.width() > designClient.width() && area.height() >= designClient.height());
    for (QWidget* a : controls) {
        const QRect was = design[a], now = a->geometry();
        QVERIFY2(area.contains(now), qPrintable(a->objectName()));
        const bool grows =
            QStringList{"dirlist", "listArchives", "listFile", "Panel3D2", "listFiles"}.contains(
                a->objectName());
        // Growth is asked for in both directions at once, so it is checked only when the client
        // area gained height.
        if (grows && area.height() > designClient.height()) {
            QVERIFY2(now.width() > was.width() && now.height() > was.height(),
                     qPrintable(a->objectName()));
        } else if (a->inherits("QPushButton")) {
            QCOMPARE(now.size(), was.size());
        }
        // What stood beside a control on its left, or above it, still does; nothing overlaps.
        for (QWidget* b : controls) {
            // Both orders of every pair come by, so looking only to the left and above is enough:
            // right and below are covered when a and b change places.
            if (a == b)
                continue;
            const QRect wasB = design[b], nowB = b->geometry();
            const QString pair = a->objectName() + " / " + b->objectName();
            QVERIFY2(!now.intersects(nowB), qPrintable(pair));
            // True when the two shared at least one pixel row at the design size. drivelist covers
            // rows 6 to 26 and listFile 8 to 141, so they do; drivelist ends at column 156 and
            // listFile begins at 160, so drivelist has to stay on its left.
            const bool sideBySide = was.top() <= wasB.bottom() && wasB.top() <= was.bottom();
            // The same for pixel columns. drivelist covers 10 to 156 and dirlist 8 to 154, and
            // drivelist's last row 26 lies before dirlist's first row 32, so it has to stay above.
            const bool stacked = was.left() <= wasB.right() && wasB.left() <= was.right();
            if (sideBySide && was.right() < wasB.left())
                QVERIFY2(now.right() < nowB.left(), qPrintable(pair));
            if (stacked && was.bottom() < wasB.top())
                QVERIFY2(now.bottom() < nowB.top(), qPrintable(pair));
        }
    }
    // The lines still join the captions to their lists.
    auto at = [this](const char* name) { return form_->findChild<QWidget*>(name)->geometry(); };
    // QRect::bottom() and right() name the last pixel inside, hence the + 1 for touching edges: a
    // list at top 8 with height 134 ends at 141, and what touches it begins at 142.
    QCOMPARE(at("Line1").top(), at("listFile").bottom() + 1);
    QCOMPARE(at("Line1").bottom() + 1, at("Label1").top());
    QCOMPARE(at("Line3").bottom() + 1, at("listFiles").top());
    // Line2 is a child of the client area and the others of the panel. Their coordinates can be
    // compared because the panel covers the client area from its origin.
    QCOMPARE(at("Line2").left(), at("listArchives").right() + 1);
    QCOMPARE(at("Line2").right() + 1, at("Label3").left());
    // The status panels stay at the bottom, the member list across the whole window.
    QCOMPARE(area.bottom() - at("panelPercent").bottom(),
             designClient.height() - 1 -
                 design[form_->findChild<QWidget*>("panelPercent")].bottom());
    // Equal margins left and right. At the design size the list spans columns 8 to 630 of 0 to
    // 638, which leaves 8 on either side.
    QCOMPARE(area.right() - at("listFiles").right(), at("listFiles").left());
    // A large screen shows more entries.
    if (area.height() > 2 * designClient.height())
        QVERIFY(form_->listFile()->viewport()->height() / rowHeight >= 2 * designRows);

    // Back at the design size, everything is at its design place again.
    form_->resize(form_->minimumSizeHint());
    // minimumSizeHint() has to lead to exactly the design client size, not just near it, or the
    // comparison of places that follows cannot hold.
    QTRY_COMPARE(client->size(), designClient);
    for (QWidget* w : controls)
        QCOMPARE(w->geometry(), design[w]);
}

void FormMainTest::menuBar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");

    // The row name is the title on the bar, by which menuBar() finds the menu, and the first
    // column is the object name.
    QTest::newRow("File") << "menuFile"
                          << QStringList{"Open New Database=menuFileOpen",
                                         "Copy Database=menuFileCopy",
                                         "Compact Database=menuFileCompact",
                                         "-",
                                         "Printer Setup=menuPrinterSetup",
                                         "-",
                                         "Exit=menuFileExit"};
    QTest::newRow("Options") << "menuOptions"
                             << QStringList{"About Box Animation=menuOptionsAnimation[check]",
                                            "Delete Verification=menuOptionsDeleteVerify[check]",
                                            "Automatic Preview=menuOptionsAutoPreview[check]",
                                            "Thumbnails=menuOptionsThumbnails[check]",
                                            "Fit Large Pictures=menuOptionsFitLarge[check]"};
    // An empty entry list tells menuBar() to expect a plain action with no menu below it.
    QTest::newRow("About") << "menuAbout" << QStringList{};
}

void FormMainTest::menuBar() {
    QFETCH(QString, name);
    QFETCH(QStringList, entries);

    const QList<QAction*> bar = form_->menuBar()->actions();
    QStringList titles;
    for (const QAction* action : bar)
        titles << action->text();
    QCOMPARE(titles, (QStringList{"File", "Options", "About"}));

    // The comparison above has to come first: with a title missing, indexOf() would give -1 and
    // at() would be out of range.
    const QAction* top = bar.at(titles.indexOf(QTest::currentDataTag()));
    if (entries.isEmpty()) {
        // "About" is a command on the bar itself.
        QVERIFY(!top->menu());
        QCOMPARE(top->objectName(), name);
        QCOMPARE(form_->menuItem(name), top);
        return;
    }
    // Stops the run before the menu is dereferenced here and in Entries().
    QVERIFY(top->menu());
    QCOMPARE(top->menu()->objectName(), name);
    QCOMPARE(Entries(top->menu()), entries);
    // Each item also has to be reachable by name through menuItem(). The name is what follows the
    // "=", less the mark: "Thumbnails=menuOptionsThumbnails[check]" gives "menuOptionsThumbnails".
    for (const QString& entry : entries)
        if (entry != "-")
            QVERIFY(form_->menuItem(entry.section('=', 1).remove("[check]")));
}

void FormMainTest::quitPaths_data() {
    QTest::addColumn<QString>("how");
    // Used by the "esc" rows only; it names the control that has the focus when the key is
    // pressed.
    QTest::addColumn<QString>("focus");

    QTest::newRow("Quit clicked") << "click"
                                  << "";
    QTest::newRow("Exit chosen") << "exit"
                                 << "";
    for (const char* focus : {"drivelist", "dirlist", "listFile", "listArchives", "listFiles",
                              "buttonSearch", "buttonQuit", "pictureboxPreview"})
        QTest::newRow(qPrintable(QString("Esc in ") + focus)) << "esc" << focus;
}

void FormMainTest::quitPaths() {
    QFETCH(QString, how);
    QFETCH(QString, focus);

    // The window has to be active, or the control in the Esc rows would not get the focus.
    QVERIFY(ShowActive(*form_));
    QSignalSpy quit(form_.get(), &FormMain::quitRequested);
    QSignalSpy close(form_.get(), &FormMain::closeRequested);
    if (how == "click") {
        QTest::mouseClick(form_->buttonQuit(), Qt::LeftButton);
    } else if (how == "exit") {
        form_->menuItem("menuFileExit")->trigger();
    } else {
        auto* target = form_->findChild<QWidget*>(focus);
        target->setFocus();
        // Focus may arrive only after some events, and a key sent earlier would not test the case
        // the row names.
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
    }
    // Exactly one request: a key answered by the control and again by the window would give two.
    // The close signal stays silent, since quitting and closing are asked for separately.
    QCOMPARE(quit.count(), 1);
    QCOMPARE(close.count(), 0);
    // The form itself does not end anything; the receiver decides.
    QVERIFY(form_->isVisible());
}

void FormMainTest::closeBox_data() {
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<bool>("closes");

    QTest::newRow("nobody listens") << "none" << true;
    QTest::newRow("receiver ends the program") << "ends" << true;
    QTest::newRow("receiver does not end it") << "stays" << false;
}

void FormMainTest::closeBox() {
    QFETCH(QString, receiver);
    QFETCH(bool, closes);

    form_->show();
    int asked = 0;
    // In the "none" row nothing is connected, and the form then closes without asking anyone.
    if (receiver != "none") {
        connect(form_.get(), &FormMain::closeRequested, form_.get(), [&] {
            ++asked;
            // Runs inside the form's own close(). endProgram() must not raise closeRequested a
            // second time there, which the count of 1 below confirms. In the "stays" row the
            // receiver only counts and the window remains.
            if (receiver == "ends")
                form_->endProgram();
        });
    }
    form_->close();
    QCOMPARE(form_->isVisible(), !closes);
    QCOMPARE(asked, receiver == "none" ? 0 : 1);
    // Closing and ending are separate states: with nobody listening the window goes away, yet
    // isEnding() is false.
    QCOMPARE(form_->isEnding(), receiver == "ends");
}

void FormMainTest::endProgramDoesNotAskAgain() {
    form_->show();
    // Connected before endProgram(), so the final count covers both the closing it does itself and
    // the explicit close() after it.
    QSignalSpy close(form_.get(), &FormMain::closeRequested);
    form_->endProgram();
    QVERIFY(form_->isEnding());
    QVERIFY(!form_->isVisible());
    form_->close();
    QCOMPARE(close.count(), 0);
}

void FormMainTest::optionToggle_data() {
    QTest::addColumn<OptionItem>("item");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("inCommand");
    QTest::addColumn<bool>("after");

    const struct {
        const char* tag;
        OptionItem item;
        const char* action;
    } items[] = {{"animation", OptionItem::AboutAnimation, "menuOptionsAnimation"},
                 {"delete verify", OptionItem::DeleteVerify, "menuOptionsDeleteVerify"},
                 {"auto preview", OptionItem::AutoPreview, "menuOptionsAutoPreview"},
                 {"thumbnails", OptionItem::Thumbnails, "menuOptionsThumbnails"},
                 {"fit large", OptionItem::FitLargePictures, "menuOptionsFitLarge"}};
    // Four rows per item. The mark afterwards is the opposite of the one before, or the same one
    // if a command is running.
    for (const auto& i : items) {
        const QString tag = i.tag;
        QTest::newRow(qPrintable(tag + " on")) << i.item << i.action << false << false << true;
        QTest::newRow(qPrintable(tag + " off")) << i.item << i.action << true << false << false;
        QTest::newRow(qPrintable(tag + " refused while a command runs, unchecked"))
            << i.item << i.action << false << true << false;
        QTest::newRow(qPrintable(tag + " refused while a command runs, checked"))
            << i.item << i.action << true << true << true;
    }
}

void FormMainTest::optionToggle() {
    QFETCH(OptionItem, item);
    QFETCH(QString, action);
    QFETCH(bool, before);
    QFETCH(bool, inCommand);
    QFETCH(bool, after);

    // A stand-in for the shell: refuses while a command runs, else flips its flag and sets
    // the mark back through the view.
    bool flag = before;
    QList<OptionItem> asked;
    connect(form_.get(), &FormMain::optionToggled, form_.get(), [&](OptionItem which) {
        asked << which;
        if (inCommand)
            return;
        flag = !flag;
        form_->setOptionChecked(which, flag);
    });
    // Set before the optionShown connection below, so that the starting mark is not recorded as a
    // change.
    form_->setOptionChecked(item, before);
    // What follows an option (the member grid) hears the mark the receiver set, once, and
    // never the flip a click makes before the receiver decides.
    QList<std::pair<OptionItem, bool>> shown;
    connect(form_.get(), &FormMain::optionShown, form_.get(), [&](OptionItem which, bool checked) {
        shown.append({which, checked});
    });

    QAction* menuItem = form_->menuItem(action);
    QVERIFY(menuItem);
    // Triggering a checkable action flips its mark before the receiver has its say. In a refused
    // row that starts checked the mark goes off, the receiver returns without setting it, and the
    // form has to have it on again by the next check.
    menuItem->trigger();
    QCOMPARE(asked, QList<OptionItem>{item});
    QCOMPARE(menuItem->isChecked(), after);
    QCOMPARE(flag, after);
    // One report with the new mark if the receiver accepted, none if it refused. A refused flip
    // and its undoing must both stay unreported.
    const QList<std::pair<OptionItem, bool>> expected =
        inCommand ? QList<std::pair<OptionItem, bool>>{} : QList{std::pair{item, after}};
    QVERIFY(shown == expected);
}

void FormMainTest::popups_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<QString>("opens"); // title of the menu that opens; "" for none

    // The file pane is the one list here that needs a current entry for its menu; the member,
    // archive and folder lists open theirs without one.
    QTest::newRow("file pane, no current entry") << "listFile" << false << "";
    QTest::newRow("file pane, current entry") << "listFile" << true << "File Commands";
    QTest::newRow("member list, empty") << "listFiles" << false << "File Commands2";
    QTest::newRow("member list, entry") << "listFiles" << true << "File Commands2";
    QTest::newRow("archive list, empty") << "listArchives" << false << "Archive Commands";
    // It acts on the folder the file pane shows, not on an entry of its own.
    QTest::newRow("folder pane, no current entry") << "dirlist" << false << "Folder Commands";
}

void FormMainTest::popups() {
    QFETCH(QString, list);
    QFETCH(bool, withEntry);
    QFETCH(QString, opens);

    QVERIFY(ShowActive(*form_));
    auto* target = form_->findChild<QListWidget*>(list);
    if (withEntry) {
        target->addItem("cat.gif");
        target->setCurrentRow(0);
    }
    const QPoint pos(10, 10);
    // Addressed to the viewport, the part of a scrolling list that receives mouse events. The
    // global position is worked out from the same point so that the two agree.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->viewport()->mapToGlobal(pos));
    // sendEvent() returns only when the event has been handled, so the menu has to open without
    // waiting for a choice, or the checks below would not be reached.
    QApplication::sendEvent(target->viewport(), &event);

    FormMenu* menus = form_->formMenu();
    QStringList open;
    // All five menus are looked at, including the image menu that no row expects, so a wrong or an
    // additional menu shows up in the comparison.
    for (QMenu* menu : {menus->fileCommands(), menus->memberCommands(), menus->archiveCommands(),
                        menus->imageCommands(), menus->folderCommands()}) {
        if (menu->isVisible())
            open << menu->title();
    }
    QCOMPARE(open, opens.isEmpty() ? QStringList{} : QStringList{opens});
    // A screen reader reaches the shown pop-up and its items through the window.
    for (QMenu* menu : {menus->fileCommands(), menus->memberCommands(), menus->archiveCommands(),
                        menus->folderCommands()}) {
        if (!menu->isVisible())
            continue;
        // An empty answer means that there is no obstacle; otherwise the failure message shows the
        // reason itself.
        QCOMPARE(vimo::WhyNotOnTheBus(menu), QString());
        QStringList items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        // Compares order as well as names. Separators are left out of the expected list, so they
        // must not appear among the named children either.
        QCOMPARE(vimo::AccessibleChildNames(menu), items);
    }
    // Has to put away an open pop-up too, not just registered windows.
    form_->unloadSecondaryWindows();
    for (QMenu* menu : {menus->fileCommands(), menus->memberCommands(), menus->archiveCommands(),
                        menus->folderCommands()})
        QVERIFY(!menu->isVisible());
}

void FormMainTest::helpAndFocusHooks() {
    QVERIFY(ShowActive(*form_));
    // The spies start after the window is active, so focus moves made while it was being shown are
    // not recorded.
    QSignalSpy help(form_.get(), &FormMain::helpRequested);
    QSignalSpy focused(form_.get(), &FormMain::controlFocused);
    form_->listArchives()->setFocus();
    QTRY_VERIFY(form_->listArchives()->hasFocus());
    QVERIFY(!focused.isEmpty());
    // The signal's first argument is the object name of the control that got the focus. Only the
    // latest report is compared, so others before it do no harm.
    QCOMPARE(focused.last().at(0).toString(), QString("listArchives"));
    QTest::keyClick(form_->listArchives(), Qt::Key_F1);
    QCOMPARE(help.count(), 1);
}

void FormMainTest::statusAndProgress() {
    form_->show();
    auto* bar = form_->findChild<QProgressBar*>("panelPercent");

    // Giving a value is also what brings the hidden bar into view; the form was shown above
    // because the bar could not be visible otherwise.
    form_->setProgress(25.0);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(), QString("25%"));
    form_->setProgress(100.0 / 3);
    // The bar counts in tenths of a percent: 100 / 3 is 33.33..., which is kept as 333.
    QCOMPARE(bar->value(), 333);
    form_->setProgress(250.0); // never overfilled
    QCOMPARE(bar->text(), QString("100%"));
    // No value means that no work is under way and hides the bar, unlike 0, which is a value like
    // any other.
    form_->setProgress(std::nullopt);
    QVERIFY(!bar->isVisible());

    // File names are shown as they are, never as markup.
    const QString text = "Adding <b>cat</b>.gif...";
    form_->setStatusText(text);
    QCOMPARE(form_->statusText(), text);
    QCOMPARE(form_->findChild<QLabel*>("panelMessage")->textFormat(), Qt::PlainText);
    form_->setStatusText(QString());
    QCOMPARE(form_->statusText(), QString());
}

void FormMainTest::mainView() {
    // Calls made through this reference use the MainView interface, while the results are read
    // from the form.
    vimo::MainView& view = *form_;
    view.setCaption("Vimo 2.0 >>>vimo20.mdb");
    QCOMPARE(form_->windowTitle(), QString("Vimo 2.0 >>>vimo20.mdb"));
    view.setFilePattern("*.gif;*.bmp;*.tga;*.jpg;*.tif;*.pcx");
    QCOMPARE(form_->filePattern(), QString("*.gif;*.bmp;*.tga;*.jpg;*.tif;*.pcx"));
    // No folder has been chosen yet, so the pane stands at the working directory of the process.
    QCOMPARE(view.folderPanePath(), QDir::currentPath());
    QVERIFY(!view.currentDrive().isEmpty());

    QWidget dialog;
    // Registering is what puts the dialog within reach of unloadSecondaryWindows() below; it has
    // no parent to tie it to the form.
    form_->registerSecondaryWindow(&dialog);
    dialog.show();
    view.showMaximisedAtOrigin();
    QVERIFY(form_->isMaximized());
    // It fills the screen even where nothing maximises a window without a maximise button.
    QTRY_COMPARE(form_->frameGeometry().size().expandedTo(form_->size()),
                 form_->screen()->availableGeometry().size());
    view.unloadSecondaryWindows();
    QVERIFY(!dialog.isVisible());
    // Unloading is limited to secondary windows; the main one stays open.
    QVERIFY(form_->isVisible());
}

// Supplies main() with a QApplication, which widgets need before they can be created. The moc file
// is included after it because a Q_OBJECT class defined in a source file needs its generated code
// in the same translation unit.
QTEST_MAIN(FormMainTest)
#include "form_main_test.moc"
