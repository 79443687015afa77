// "Thumbnails" in the running program's assembly: the member list becomes a grid of the
// members' stored previews and back, previews arrive for the members on screen only (sealed
// ones of a protected archive too, damaged ones as a placeholder, new ones from another
// program as well), and the member commands, Search and screen readers find the same member
// lines as on the list.

#include "app/forms/form_menu.h"
#include "app/forms/member_grid.h"
#include "app/shell/user_settings.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/archive/sealed_values.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using vimo::MemberGrid;
using vimo::WhenModal;

namespace {

const QColor kRed(230, 20, 20);
const QColor kGreen(20, 200, 40);

QByteArray Jpeg(const QColor& colour) {
    QImage image(177, 134, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
           std::abs(a.blue() - b.blue()) < 16;
}

} // namespace

class MemberGridTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void thumbnailsItemSwitchesTheListToAGridAndBack();
    void previewsArriveForTheMembersOnScreenOnly();
    void damagedAndSealedPreviewsShow();
    void commandsAndSearchActAsOnTheList();
    void membersAddedElsewhereArriveWithTheirPreview();

private:
    vimo::ArchiveManager& manager() { return *window_->manager; }
    QListWidget* list() const { return window_->form->listFiles(); }
    MemberGrid* grid() const { return window_->binding->findChild<MemberGrid*>("memberGrid"); }
    QString line(int row) const { return list()->item(row)->text(); }
    // A member of `archive` with `preview` stored as it is given (sealed with key_ for Vault).
    void put(vimo::ArchiveDatabase& db, int archive, const QString& name, const QByteArray& preview,
             const QString& description = {});
    void openArchive(const QString& name);
    void showThumbnails(bool on);
    // The colour in the middle of a row's icon, as the list draws it now.
    QColor iconColour(int row);

    std::unique_ptr<vimo::AssembledWindow> window_;
    QTemporaryDir config_;
    QByteArray previousConfig_;
    QString before_;
    vimo::ArchiveKey key_{2, vimo::keys::DataKey::Random(), vimo::keys::NewRecordId()};
};

void MemberGridTest::init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    window_ = std::make_unique<vimo::AssembledWindow>();
    before_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(window_->dir.path()));
    const QString path = window_->path("vimo20.mdb");
    QString error;
    QVERIFY2(vimo::CreateEmptyDatabase(path, &error), qPrintable(error));
    vimo::ArchiveDatabase& db = manager().db;
    QCOMPARE(db.OpenArchiveDatabase(path), int16_t(0));
    QVERIFY(db.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'Cats'), (2, 'Vault')"));
    put(db, 1, "a-red.jpg", Jpeg(kRed), "our cat");
    put(db, 1, "b-broken.jpg", "this is no JPEG");
    for (int i = 0; i < 38; ++i)
        put(db, 1, QString("c-green-%1.jpg").arg(i, 2, 10, QChar('0')), Jpeg(kGreen),
            i == 7 ? "a cat too" : "");
    put(db, 2, "sealed.jpg", Jpeg(kRed));
    manager().catalogue.FillArchiveList();
    // The offscreen screen's size: the member list shows one row of cells and a bit of the next.
    window_->form->resize(800, 600);
    QVERIFY(window_->ShowActive());
    QVERIFY(grid());
}

void MemberGridTest::cleanup() {
    window_.reset();
    QDir::setCurrent(before_);
    qputenv("XDG_CONFIG_HOME", previousConfig_);
}

void MemberGridTest::put(vimo::ArchiveDatabase& db, int archive, const QString& name,
                         const QByteArray& preview, const QString& description) {
    const QByteArray stored =
        archive == 2 ? vimo::testing::SealValue(
                           *key_.key, vimo::keys::Binding(key_.id, name, "PreviewStuff"), preview)
                     : preview;
    db.OpenSlot("Graphics", 0);
    vimo::Recordset* rs = db.Slot(0);
    QVERIFY(rs && rs->AddNew() && rs->SetField("ArchiveNumber", archive) &&
            rs->SetField("Name", name) && rs->SetField("FileSize", 10) &&
            rs->SetField("PreviewSize", static_cast<int>(preview.size())) &&
            rs->SetField("Description", description.isEmpty() ? QVariant() : description) &&
            rs->ReserveLong("PreviewStuff", stored.size()) &&
            rs->AppendChunk("PreviewStuff", stored) && rs->Update());
    db.CloseSlot(0);
}

void MemberGridTest::openArchive(const QString& name) {
    vimo::EntryList& archives = manager().catalogue.archiveList();
    if (name == "Vault") {
        // As after its password: the key held, the archive current, its members listed.
        manager().db.SetArchiveKey(key_);
        manager().state.currentArchiveName = name;
        manager().state.currentArchiveNumber = 2;
        manager().catalogue.ListMembers();
        return;
    }
    archives.setCurrent(archives.indexOf(name));
    manager().catalogue.OpenArchive();
    QCOMPARE(manager().state.currentArchiveName, name);
}

void MemberGridTest::showThumbnails(bool on) {
    if (window_->form->menuItem("menuOptionsThumbnails")->isChecked() != on)
        window_->form->menuItem("menuOptionsThumbnails")->trigger();
    QCOMPARE(grid()->isShown(), on);
}

QColor MemberGridTest::iconColour(int row) {
    const QRect cell = list()->visualItemRect(list()->item(row));
    const QImage drawn = list()->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    // The icon stands at the top of its cell, above the name.
    const QPoint at(cell.center().x(), cell.top() + 40);
    return drawn.pixelColor(QPointF(at * ratio).toPoint());
}

void MemberGridTest::thumbnailsItemSwitchesTheListToAGridAndBack() {
    openArchive("Cats");
    QAbstractItemDelegate* listDelegate = list()->itemDelegate();
    vimo::EntryList& members = manager().catalogue.memberList();
    members.setSelected(0, true);
    members.setSelected(2, true);
    members.setCurrent(2);
    const QStringList lines = members.texts();

    showThumbnails(true);
    QCOMPARE(list()->viewMode(), QListView::IconMode);
    QCOMPARE(list()->movement(), QListView::Static);
    QVERIFY(list()->itemDelegate() != listDelegate);
    QVERIFY(vimo::ReadUserSettings().thumbnails);
    QCOMPARE(list()->selectedItems().size(), 2);
    QVERIFY(list()->item(0)->isSelected() && list()->item(2)->isSelected());
    QCOMPARE(list()->currentRow(), 2);
    // The items stay the member lines, so screen readers read what they read on the list.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list());
    QVERIFY(reader);
    for (int row = 0; row < list()->count(); ++row) {
        QCOMPARE(list()->item(row)->text(), lines[row]);
        QAccessibleInterface* cell = reader->child(row);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), lines[row]);
    }
    QVERIFY(lines[0].startsWith("a-red.jpg"));
    // Under the preview only the name is shown.
    QCOMPARE(grid()->NameOf(lines[0]), QString("a-red.jpg"));

    showThumbnails(false);
    QCOMPARE(list()->viewMode(), QListView::ListMode);
    QCOMPARE(list()->itemDelegate(), listDelegate);
    QCOMPARE(list()->iconSize(), QSize());
    QCOMPARE(list()->gridSize(), QSize());
    QVERIFY(!vimo::ReadUserSettings().thumbnails);
    QCOMPARE(list()->selectedItems().size(), 2);
    QCOMPARE(list()->currentRow(), 2);
    // The list holds no previews.
    QCOMPARE(grid()->held(lines[0]), MemberGrid::Held::Nothing);

    // Refused while a command runs, like the other options.
    {
        vimo::CommandGuard running(manager().state);
        window_->form->menuItem("menuOptionsThumbnails")->trigger();
    }
    QVERIFY(!grid()->isShown());
    QVERIFY(!window_->form->menuItem("menuOptionsThumbnails")->isChecked());
}

void MemberGridTest::previewsArriveForTheMembersOnScreenOnly() {
    showThumbnails(true);
    openArchive("Cats");
    auto [first, last] = grid()->VisibleRows();
    QCOMPARE(first, 0);
    QVERIFY(last >= 0);
    QVERIFY2(last < list()->count() / 2, "the window shows only the first rows of them");
    for (int row = first; row <= last; ++row)
        QTRY_VERIFY(grid()->held(line(row)) != MemberGrid::Held::Nothing);
    QTest::qWait(100);
    for (int row = last + 1; row < list()->count(); ++row)
        QCOMPARE(grid()->held(line(row)), MemberGrid::Held::Nothing);
    QTRY_VERIFY(Near(iconColour(0), kRed));

    // Scrolled to the end, the last members' previews come.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    QTRY_COMPARE(grid()->held(line(list()->count() - 1)), MemberGrid::Held::Thumbnail);
    std::tie(first, last) = grid()->VisibleRows();
    QCOMPARE(last, list()->count() - 1);
    QTRY_VERIFY(Near(iconColour(last), kGreen));

    // Another archive drops what was held for this one.
    const QString red = line(0);
    openArchive("Vault");
    QTRY_COMPARE(grid()->held(line(0)), MemberGrid::Held::Thumbnail);
    QCOMPARE(grid()->held(red), MemberGrid::Held::Nothing);
}

void MemberGridTest::damagedAndSealedPreviewsShow() {
    openArchive("Cats");
    showThumbnails(true);
    QCOMPARE(grid()->NameOf(line(1)), QString("b-broken.jpg"));
    QTRY_COMPARE(grid()->held(line(1)), MemberGrid::Held::Placeholder);
    QTRY_VERIFY(Near(iconColour(1), list()->palette().color(QPalette::Midlight)));

    // A protected archive's previews are sealed; the grid opens them with the archive's key.
    openArchive("Vault");
    QTRY_COMPARE(grid()->held(line(0)), MemberGrid::Held::Thumbnail);
    QTRY_VERIFY(Near(iconColour(0), kRed));
}

void MemberGridTest::commandsAndSearchActAsOnTheList() {
    openArchive("Cats");
    showThumbnails(true);
    vimo::EntryList& members = manager().catalogue.memberList();

    // Selecting all with the keyboard reaches the member list's model.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(members.selectedIndexes().size(), members.count());

    // The Delete key asks about the selected members by name.
    list()->clearSelection();
    list()->item(0)->setSelected(true);
    list()->item(1)->setSelected(true);
    QString asked;
    WhenModal<QMessageBox>([&asked](QMessageBox* box) {
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(list(), Qt::Key_Delete);
    QTRY_VERIFY(!asked.isEmpty());
    QCOMPARE(asked, QString("Do you really want to delete 'a-red.jpg, b-broken.jpg' from the "
                            "archive?"));
    QCOMPARE(members.count(), 40);

    // A double click on a cell opens that member (its file bytes are missing here: the
    // message names it).
    QString said;
    WhenModal<QMessageBox>([&said](QMessageBox* box) {
        said = box->text();
        box->accept();
    });
    const QPoint at = list()->visualItemRect(list()->item(2)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!said.isEmpty());
    QVERIFY2(said.contains("'c-green-00.jpg'"), qPrintable(said));

    // The pop-up over a cell is the member list's.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &menu);
    QTRY_VERIFY(window_->form->formMenu()->memberCommands()->isVisible());
    window_->form->unloadSecondaryWindows();

    // Search selects the matching lines.
    WhenModal<QDialog>([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("textDesc")->setText("CAT");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QString found;
    QTimer::singleShot(0, [&found] {
        WhenModal<QMessageBox>([&found](QMessageBox* box) {
            found = box->text();
            box->accept();
        });
    });
    QTest::mouseClick(window_->form->buttonSearch(), Qt::LeftButton);
    QTRY_VERIFY(!found.isEmpty());
    QCOMPARE(list()->selectedItems().size(), 2);
    QVERIFY(list()->item(0)->isSelected());
    QVERIFY(list()->item(9)->isSelected()); // c-green-07.jpg, "a cat too"
}

void MemberGridTest::membersAddedElsewhereArriveWithTheirPreview() {
    openArchive("Cats");
    showThumbnails(true);
    QTRY_COMPARE(grid()->held(line(0)), MemberGrid::Held::Thumbnail);
    manager().db.ChangedElsewhere(); // where this program starts counting

    vimo::ArchiveDatabase other;
    QCOMPARE(other.OpenArchiveDatabase(window_->path("vimo20.mdb")), int16_t(0));
    put(other, 1, "0-new.jpg", Jpeg(kGreen));
    other.Close();
    // The idle timer's work: the new member stands first, and its preview comes.
    QTRY_VERIFY_WITH_TIMEOUT(
        (manager().FollowOtherPrograms(), list()->count() == 41 && line(0).startsWith("0-new")),
        5000);
    QTRY_COMPARE(grid()->held(line(0)), MemberGrid::Held::Thumbnail);
    QTRY_VERIFY(Near(iconColour(0), kGreen));
    QCOMPARE(grid()->held(line(1)), MemberGrid::Held::Thumbnail); // the others stay held
}

QTEST_MAIN(MemberGridTest)
#include "member_grid_test.moc"
