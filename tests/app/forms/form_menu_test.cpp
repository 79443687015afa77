// The pop-up menu form: captions, order, separators, sub-menus and object names of every
// item of the five pop-up menus, and which items its states turn off; and "Add Folder to
// Archive", from the file pane and from the folder pane, in the running program's assembly.

#include "app/forms/form_menu.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using vimo::FormMenu;
using Popup = vimo::FormMenu::Popup;

// Compares the menus of a FormMenu with written-out lists and then looks up and switches their
// items by object name. Flatten turns a menu with its sub-menus into lines of text, so that
// captions, order and nesting are checked in a single comparison. One FormMenu serves all the
// tests, and QtTest runs them in the order of their declaration, so a change made by one is seen
// by those after it. The macro lets the Popup enum travel in a data column.
Q_DECLARE_METATYPE(vimo::FormMenu::Popup)

namespace {

// One line per entry: "Caption=objectName", "-" for a separator, sub-menu entries indented.
void Flatten(const QMenu* menu, const QString& indent, QStringList& lines) {
    // Walks the items in menu order and calls itself for a sub-menu right after the line of the
    // item that opens it. Each level adds two blanks: "File=menuFile" is followed by "
    // Print=menuFilePrint".
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            // The separator keeps the indent, so "  -" belongs to a sub-menu and "-" to the menu
            // itself.
            lines << indent + "-";
            continue;
        }
        lines << indent + action->text() + "=" + action->objectName();
        if (action->menu())
            Flatten(action->menu(), indent + "  ", lines);
    }
}

// What a screen reader finds walking down from `at` through shown objects: the first object
// of that role and name, or null.
QAccessibleInterface* FindShown(QAccessibleInterface* at, QAccessible::Role role,
                                const QString& name, int depth = 0) {
    if (!at || depth > 40 || at->state().invisible)
        return nullptr;
    if (at->role() == role && at->text(QAccessible::Name) == name)
        return at;
    for (int i = 0; i < at->childCount(); ++i)
        if (QAccessibleInterface* found = FindShown(at->child(i), role, name, depth + 1))
            return found;
    return nullptr;
}

} // namespace

// A new database in the window's folder, open, with one archive "Cats" (number 1) listed.
bool OpenNewDatabaseWithArchiveCats(vimo::AssembledWindow& window) {
    vimo::ArchiveManager& manager = *window.manager;
    const QString db = window.path("vimo20.mdb");
    QString error;
    if (!vimo::CreateEmptyDatabase(db, &error) || manager.db.OpenArchiveDatabase(db) != 0 ||
        !manager.db.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'Cats')"))
        return false;
    manager.catalogue.FillArchiveList();
    return true;
}

// Presses the item as a screen reader does and answers the message box the command ends with;
// the box's text, or empty when none came within five seconds.
QString PressForTheBoxText(QAccessibleInterface* item) {
    QString said;
    vimo::WhenModal<QMessageBox>([&said](QMessageBox* box) {
        said = box->text();
        box->accept();
    });
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    for (QDeadlineTimer deadline(5000); said.isEmpty() && !deadline.hasExpired();)
        QTest::qWait(10);
    return said;
}

// "NAME=SIZE" of each member of archive 1, by name.
QStringList MembersOfFirstArchive(vimo::ArchiveDatabase& db) {
    QStringList members;
    db.ForEachRow("SELECT Name, FileSize FROM Graphics WHERE ArchiveNumber=1 ORDER BY Name", {},
                  [&members](const vimo::ResultRow& row) {
                      members << row.Text(0) + "=" + QString::number(row.Int64(1));
                  });
    return members;
}

class FormMenuTest : public QObject {
    Q_OBJECT

private slots:
    void popups_data();
    void popups();
    void everyItemIsFoundByName();
    void onlyUndoStartsDisabled();
    void statesTurnOffOnlyTheirItems();
    void formIsHiddenMenuForm();
    void addFolderItemAddsTheFolderTree();
    void folderPanePopupAddsTheTreeOfAFolderOfFolders();

private:
    // Shared by all slots and built with the test object, at which time QTEST_MAIN has already
    // created the QApplication that widgets need.
    FormMenu form_;
};

void FormMenuTest::popups_data() {
    QTest::addColumn<Popup>("popup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("file pane") << Popup::FileCommands << "File Commands"
                               << "menuMain"
                               << QStringList{"Preview=menuPreview",
                                              "Add to Archive=menuAdd",
                                              "Copy=menuCopy",
                                              "Delete=menuDelete",
                                              "Move=menuMove",
                                              "Move to Archive=menuMoveToArchive",
                                              "Rename=menuRename",
                                              "Show Info=menuFileShowInfo",
                                              "Add Folder to Archive=menuAddFolder"};
    QTest::newRow("member list") << Popup::MemberCommands << "File Commands2"
                                 << "menuArchiveFile"
                                 << QStringList{"Preview=menuFilePreview", "Delete=menuDelete2",
                                                "Describe=menuDescribe", "Extract=menuExtract",
                                                "Show Info=menuShowInfo"};
    QTest::newRow("archive list") << Popup::ArchiveCommands << "Archive Commands"
                                  << "menuArchive"
                                  << QStringList{"Create New Archive=menuCreateArchive",
                                                 "Delete=menuDeleteArchive",
                                                 "Export List=menuExportList"};
    QTest::newRow("image window") << Popup::ImageCommands << "Image Commands"
                                  << "menuImage"
                                  << QStringList{"File=menuFile",
                                                 "  Print=menuFilePrint",
                                                 "  -",
                                                 "  Save=menuFileSave",
                                                 "  -",
                                                 "  Save As BMP=menuFileSaveAsBMP",
                                                 "  Save As GIF=menuFileSaveAsGIF",
                                                 "  Save As Transparent GIF=menuSaveAsTransGIF",
                                                 "  Save As JPG=menuFileSaveAsJPG",
                                                 "  Save As PCX=menuFileSaveAsPCX",
                                                 "  Save As TGA=menuFileSaveAsTGA",
                                                 "  Save As TIF=menuFileSaveAsTIF",
                                                 "  Save As PNG=menuFileSaveAsPNG",
                                                 "  Save As WebP=menuFileSaveAsWebP",
                                                 "  Save As...=menuFileSaveAsDialog",
                                                 "Edit=menuFileEdit",
                                                 "  Undo=menuEditUndo",
                                                 "Reduce Color=menuReduceColor",
                                                 "  8-bit color=menuColorReduce28",
                                                 "  Grayscale=menuReduce2gray",
                                                 "Effects=menuEffects",
                                                 "  Blur=menuEffectsBlur",
                                                 "  Brightness=menuEffectsBrightness",
                                                 "  Contrast=menuEffectsContrast",
                                                 "  Flip=menuEffectsFlip",
                                                 "  Gamma Correction=menuEffectsGamma",
                                                 "  Kodalith=menuEffectsKodalith",
                                                 "  Mirror=menuEffectsMirror",
                                                 "  Negative=menuEffectsNegative",
                                                 "  Pixellize=menuEffectsPixellize",
                                                 "  Remove Noise=menuEffectsNoNoise",
                                                 "  Resize=menuEffectsReduce",
                                                 "  Sharpen=menuEffectsSharpen",
                                                 "  Sharpen Slightly=menuSharpenSlightly",
                                                 "Cancel=menuCancel"};
    QTest::newRow("folder pane") << Popup::FolderCommands << "Folder Commands"
                                 << "menuFolder"
                                 << QStringList{"Add Folder to Archive=menuAddFolderFromFolders"};
}

void FormMenuTest::popups() {
    QFETCH(Popup, popup);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QStringList, items);

    const QMenu* menu = form_.menu(popup);
    QVERIFY(menu);
    QCOMPARE(menu->title(), title);
    QCOMPARE(menu->objectName(), name);
    QStringList lines;
    Flatten(menu, QString(), lines);
    QCOMPARE(lines, items);
}

void FormMenuTest::everyItemIsFoundByName() {
    int items = 0;
    for (Popup popup : {Popup::FileCommands, Popup::MemberCommands, Popup::ArchiveCommands,
                        Popup::ImageCommands, Popup::FolderCommands}) {
        QStringList lines;
        Flatten(form_.menu(popup), QString(), lines);
        for (const QString& line : lines) {
            if (line.trimmed() == "-")
                continue;
            const QString name = line.section('=', 1);
            const QAction* found = form_.action(name);
            QVERIFY2(found, qPrintable(name));
            QCOMPARE(found->text(), line.section('=', 0, 0).trimmed());
            ++items;
        }
    }
    QVERIFY(items > 0);
    QCOMPARE(form_.action("noSuchItem"), nullptr);
    // Names shared by two menus would make a lookup ambiguous.
    for (QAction* action : form_.findChildren<QAction*>())
        if (!action->objectName().isEmpty())
            QCOMPARE(form_.findChildren<QAction*>(action->objectName()).size(), 1);
}

void FormMenuTest::onlyUndoStartsDisabled() {
    for (QAction* action : form_.findChildren<QAction*>()) {
        if (action->isSeparator())
            continue;
        // The expected value comes from the name, so every item but Undo must be on. Actions
        // without a name are held to this too, since an empty name differs from Undo's.
        QCOMPARE(action->isEnabled(), action->objectName() != "menuEditUndo");
    }
}

void FormMenuTest::statesTurnOffOnlyTheirItems() {
    form_.action("menuCopy")->setEnabled(false); // an item no state names comes back on
    vimo::MenuStates states;
    states.addToArchive = false;
    states.memberItems = false;
    states.undo = true;
    form_.updateActions(states);
    const QStringList off{"menuAdd",         "menuAddFolder", "menuAddFolderFromFolders",
                          "menuFilePreview", "menuDelete2",   "menuDescribe",
                          "menuExtract",     "menuShowInfo"};
    for (QAction* action : form_.findChildren<QAction*>()) {
        if (!action->isSeparator())
            QCOMPARE(action->isEnabled(), !off.contains(action->objectName()));
    }
    // A binding changes its own part of the kept states and leaves the others as they are.
    QVERIFY(!form_.states().addToArchive && !form_.states().memberItems && form_.states().undo);
}

void FormMenuTest::formIsHiddenMenuForm() {
    QCOMPARE(form_.objectName(), QString("formMenu"));
    QCOMPARE(form_.windowTitle(), QString("Menu Form"));
    // None of the tests shows the form; it only holds the menus.
    QVERIFY(!form_.isVisible());
}

// In the program: greyed with "Add to Archive" until an archive is chosen; then found by a
// screen reader as the pop-up's last item and pressed, it adds the pictures of the current
// folder and of the folder below it (not only the selected file) and says what it did.
void FormMenuTest::addFolderItemAddsTheFolderTree() {
    vimo::AssembledWindow window;
    vimo::ArchiveManager& manager = *window.manager;
    QVERIFY(OpenNewDatabaseWithArchiveCats(window));

    const QString pics = window.path("pics");
    QVERIFY(QDir().mkpath(pics + "/sub"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(pics + "/tom.bmp"));
    QVERIFY(picture.save(pics + "/sub/kit.png"));
    QFile notes(pics + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a picture") > 0);
    notes.close();
    QVERIFY(manager.panes.SetFolderPanePath(pics));
    QVERIFY(window.ShowActive());

    FormMenu* menus = window.form->formMenu();
    QMenu* menu = menus->fileCommands();
    QAction* add = menus->action("menuAdd");
    QAction* addFolder = menus->action("menuAddFolder");
    QListWidget* files = window.form->listFile();
    QVERIFY(files->count() > 0);
    files->setCurrentRow(0);
    const auto rightClick = [files] {
        const QPoint pos(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, files->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(files->viewport(), &event);
    };

    rightClick();
    QVERIFY(menu->isVisible());
    QVERIFY(!add->isEnabled());
    QVERIFY(!addFolder->isEnabled());
    menu->hide();

    manager.catalogue.archiveList().setCurrent(0);
    manager.catalogue.OpenArchive();
    QCOMPARE(manager.state.currentArchiveName, QString("Cats"));
    rightClick();
    QVERIFY(menu->isVisible());
    QVERIFY(add->isEnabled());
    QVERIFY(addFolder->isEnabled());

    QCOMPARE(vimo::WhyNotOnTheBus(menu), QString());
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(popup && popup->childCount() > 0);
    QAccessibleInterface* item = popup->child(popup->childCount() - 1);
    QVERIFY(item && item->actionInterface());
    QCOMPARE(item->object(), addFolder);
    QCOMPARE(item->text(QAccessible::Name), QString("Add Folder to Archive"));
    const QString said = PressForTheBoxText(item);
    QVERIFY(!said.isEmpty());
    QVERIFY(!menu->isVisible());
    const QStringList members = MembersOfFirstArchive(manager.db);
    QCOMPARE(members,
             (QStringList{"kit.png=" + QString::number(QFileInfo(pics + "/sub/kit.png").size()),
                          "tom.bmp=" + QString::number(QFileInfo(pics + "/tom.bmp").size())}));
    QVERIFY2(said.startsWith("Added 2 pictures"), qPrintable(said));
}

// A camera card's DCIM holds only a folder of pictures, so the file pane has no entry and its
// pop-up does not open. The folder pane's pop-up does: greyed without an archive, closed while a
// command runs, and once an archive is open its item, found by name by a screen reader walking
// down from the window and pressed, adds the tree of the folder the file pane shows, though the
// right click was on another entry (the card, whose own picture stays out).
void FormMenuTest::folderPanePopupAddsTheTreeOfAFolderOfFolders() {
    vimo::AssembledWindow window;
    vimo::ArchiveManager& manager = *window.manager;
    QVERIFY(OpenNewDatabaseWithArchiveCats(window));

    const QString card = window.path("card");
    const QString dcim = card + "/DCIM";
    QVERIFY(QDir().mkpath(dcim + "/100CAM"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(dcim + "/100CAM/tom.bmp"));
    QVERIFY(picture.save(dcim + "/100CAM/kit.png"));
    QVERIFY(picture.save(card + "/loose.bmp"));
    QVERIFY(manager.panes.SetFolderPanePath(dcim));
    QCOMPARE(manager.state.currentFolder, dcim + "/");
    QVERIFY(window.ShowActive());

    FormMenu* menus = window.form->formMenu();
    QMenu* menu = menus->folderCommands();
    QAction* addFolder = menus->action("menuAddFolderFromFolders");
    QListWidget* files = window.form->listFile();
    QListWidget* folders = window.form->dirlist();
    QCOMPARE(files->count(), 0);
    const int dcimRow = folders->currentRow();
    QCOMPARE(folders->item(dcimRow)->data(Qt::UserRole).toString(), dcim);
    QListWidgetItem* cardEntry = folders->item(dcimRow - 1);
    QCOMPARE(cardEntry->data(Qt::UserRole).toString(), card);

    // The right button through the window, as the window system delivers it: the press goes to
    // the entry under the pointer and the pop-up request follows it.
    const auto rightClick = [&window, folders](QListWidgetItem* entry) {
        const QPoint at =
            folders->viewport()->mapTo(window.form.get(), folders->visualItemRect(entry).center());
        QTest::mousePress(window.form->windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(window.form->windowHandle(), Qt::RightButton, {}, at);
    };
    QContextMenuEvent onFiles(QContextMenuEvent::Mouse, QPoint(10, 10),
                              files->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(files->viewport(), &onFiles);
    QVERIFY(!menus->fileCommands()->isVisible());

    rightClick(cardEntry);
    QVERIFY(menu->isVisible());
    QVERIFY(!addFolder->isEnabled());
    QAccessibleInterface* greyed =
        FindShown(QAccessible::queryAccessibleInterface(window.form.get()), QAccessible::MenuItem,
                  "Add Folder to Archive");
    QVERIFY(greyed && greyed->actionInterface());
    QCOMPARE(greyed->object(), addFolder);
    QVERIFY(greyed->state().disabled);
    QCOMPARE(greyed->actionInterface()->actionNames(), QStringList{});
    menu->hide();

    manager.catalogue.archiveList().setCurrent(0);
    manager.catalogue.OpenArchive();
    QCOMPARE(manager.state.currentArchiveName, QString("Cats"));

    manager.state.inCommand = 1;
    rightClick(cardEntry);
    QVERIFY(!menu->isVisible());
    folders->setFocus();
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            folders->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(folders, &byKey);
    QVERIFY(!menu->isVisible());
    manager.state.inCommand = 0;
    QApplication::sendEvent(folders, &byKey);
    QVERIFY(menu->isVisible());
    menu->hide();

    rightClick(cardEntry);
    QVERIFY(menu->isVisible());
    QVERIFY(addFolder->isEnabled());
    // Nothing was made current: the pane still marks the folder that will be added.
    QCOMPARE(folders->currentRow(), dcimRow);
    QCOMPARE(manager.state.currentFolder, dcim + "/");

    QCOMPARE(vimo::WhyNotOnTheBus(menu), QString());
    QAccessibleInterface* popup =
        FindShown(QAccessible::queryAccessibleInterface(window.form.get()), QAccessible::PopupMenu,
                  "Folder Commands");
    QVERIFY(popup);
    QCOMPARE(popup->object(), menu);
    QAccessibleInterface* item = FindShown(popup, QAccessible::MenuItem, "Add Folder to Archive");
    QVERIFY(item && item->actionInterface());
    QCOMPARE(item->object(), addFolder);
    const QString said = PressForTheBoxText(item);
    QVERIFY(!said.isEmpty());
    QVERIFY(!menu->isVisible());
    const QStringList members = MembersOfFirstArchive(manager.db);
    QCOMPARE(
        members,
        (QStringList{"kit.png=" + QString::number(QFileInfo(dcim + "/100CAM/kit.png").size()),
                     "tom.bmp=" + QString::number(QFileInfo(dcim + "/100CAM/tom.bmp").size())}));
    QVERIFY2(said.startsWith("Added 2 pictures"), qPrintable(said));
}

QTEST_MAIN(FormMenuTest)
#include "form_menu_test.moc"
