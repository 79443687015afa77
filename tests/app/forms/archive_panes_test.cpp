// The catalogue's part of the main window: the archive list, member list and label mirror
// the catalogue's models both ways, and the user's double click, Delete key and "Archive
// Commands" items reach the catalogue's commands.

#include "app/forms/archive_panes.h"
#include "app/forms/form_main.h"
#include "archive/catalogue.h"
#include "tests/support/scripted_ui.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each test gets a new database, catalogue and main window, joined by ArchivePanes, then acts on
// one side and checks the other. Edits to an EntryList must appear in its QListWidget, while
// clicks and keys on the widget must appear in the model or run a catalogue command. Archives are
// inserted with SQL first and shown by FillArchiveList afterwards. Commands that ask something
// take their replies from ScriptedUi, so a test queues those before it starts the command.
QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Scans by row, so the result is ascending whatever order the rows were selected in and can be
// compared with a literal list.
QList<int> SelectedRows(const QListWidget* list) {
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows << i;
    return rows;
}

} // namespace

class ArchivePanesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsMirrorTheModels();
    void userSelectionReachesTheModel();
    void doubleClickOpensTheArchive();
    void createAndDeleteItems();
    void deleteKey();
    void labelIsPlainText();

private:
    QListWidget* archives() const { return form_->listArchives(); }
    QListWidget* members() const { return form_->listFiles(); }
    // Writes to the table only; the caller runs FillArchiveList afterwards to bring the row into
    // the lists. A failed QVERIFY marks the test as failed but returns from this helper alone.
    void addArchive(int number, const QString& name) {
        QVERIFY(db_->Execute("INSERT INTO Archives (Number, Name) VALUES (?, ?)", {number, name}));
    }
    // The archive argument is the Number stored in Archives, not a row of the list: in a list of
    // Cats (1) and Dogs (2), Dogs is row 1 but takes members under 2.
    void addMember(int archive, const QString& name, int size) {
        QVERIFY(db_->Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize) "
                             "VALUES (?, ?, ?, 0)",
                             {archive, name, size}));
    }
    // The row must exist in the list. visualItemRect gives viewport coordinates, so the events go
    // to the viewport and not to the list itself.
    void doubleClick(int row) {
        QListWidget* list = archives();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        // An item view accepts a double click only on the row that was last pressed, so a plain
        // click comes first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Declared so that each part follows those it is built from; cleanup() releases them in
    // exactly the reverse order.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<vimo::ScriptedUi> ui_;
    std::unique_ptr<vimo::AppState> state_;
    std::unique_ptr<vimo::CommandHelpers> helpers_;
    std::unique_ptr<vimo::ArchiveDatabase> db_;
    std::unique_ptr<vimo::Catalogue> catalogue_;
    std::unique_ptr<vimo::FormMain> form_;
    std::unique_ptr<vimo::ArchivePanes> panes_;
};

void ArchivePanesTest::init() {
    // Fixes the thousands separator that the member lines are compared with: 12345 must read
    // "12,345" on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    dir_ = std::make_unique<QTemporaryDir>();
    const QString path = dir_->filePath("vimo20.mdb");
    QVERIFY(vimo::CreateEmptyDatabase(path, nullptr));
    ui_ = std::make_unique<vimo::ScriptedUi>();
    state_ = std::make_unique<vimo::AppState>();
    db_ = std::make_unique<vimo::ArchiveDatabase>();
    // Zero is the success result, so the file has to be created before this call.
    QCOMPARE(db_->OpenArchiveDatabase(path), 0);
    helpers_ = std::make_unique<vimo::CommandHelpers>(*state_, *ui_);
    catalogue_ = std::make_unique<vimo::Catalogue>(*state_, *helpers_, *db_);
    form_ = std::make_unique<vimo::FormMain>();
    panes_ = std::make_unique<vimo::ArchivePanes>(*form_, *catalogue_);
    form_->show();
    QApplication::setActiveWindow(form_.get());
    // Keyboard focus takes effect only in the active window, and the key tests depend on it.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// The panes go first because they were built on the form and the catalogue, and the folder goes
// last, after the database object that uses the file in it.
void ArchivePanesTest::cleanup() {
    panes_.reset();
    form_.reset();
    catalogue_.reset();
    db_.reset();
    helpers_.reset();
    state_.reset();
    ui_.reset();
    dir_.reset();
}

void ArchivePanesTest::listsMirrorTheModels() {
    vimo::EntryList& list = catalogue_->archiveList();
    for (const char* name : {"beta", "Alpha", "alpha"})
        addArchive(list.count() + 1, name);
    catalogue_->FillArchiveList();
    // The model decides the order. A widget that sorted by itself would put rows at other indexes
    // than the model's entries.
    QVERIFY(!archives()->isSortingEnabled());
    QCOMPARE(Texts(archives()), (QStringList{"Alpha", "alpha", "beta"}));

    list.add("Zeta");
    list.add("Beta");
    QCOMPARE(Texts(archives()), list.texts());
    // Selection and current entry are separate: of five entries, 1 is selected and 3 is current.
    // Once entry 0 is removed they must be 0 and 2.
    list.setSelected(1, true);
    list.setCurrent(3);
    QCOMPARE(SelectedRows(archives()), QList<int>{1});
    QCOMPARE(archives()->currentRow(), 3);
    list.removeAt(0); // rows shift; selection and current go with their entries
    QCOMPARE(Texts(archives()), list.texts());
    QCOMPARE(SelectedRows(archives()), QList<int>{0});
    QCOMPARE(archives()->currentRow(), 2);
    // This removes the current entry itself. The widget alone would move on to a neighbouring row,
    // but the model then has no current entry, and the widget must show -1 too.
    list.removeAt(2);
    QCOMPARE(archives()->currentRow(), -1);

    vimo::EntryList& lines = catalogue_->memberList();
    lines.add("b (1 bytes):");
    lines.add("a (2 bytes):");
    // The text is replaced in place, and the lines stay in the order added, b before a.
    lines.setText(0, "b (1 bytes):described");
    QCOMPARE(Texts(members()), (QStringList{"b (1 bytes):described", "a (2 bytes):"}));
    lines.clear();
    QCOMPARE(members()->count(), 0);
}

void ArchivePanesTest::userSelectionReachesTheModel() {
    for (int i = 0; i < 4; ++i)
        addArchive(i + 1, QString("A%1").arg(i));
    catalogue_->FillArchiveList();
    QListWidget* list = archives();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // Ctrl adds row 3 to the selection and keeps row 1; the row clicked last becomes the current
    // one.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(3)).center());
    QCOMPARE(catalogue_->archiveList().selectedIndexes(), (QList<int>{1, 3}));
    QCOMPARE(catalogue_->archiveList().current(), 3);
    // Without a modifier the key moves from row 3 to row 2 and replaces the whole selection with
    // that row.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(catalogue_->archiveList().current(), 2);
    QCOMPARE(catalogue_->archiveList().selectedIndexes(), (QList<int>{2}));
}

void ArchivePanesTest::doubleClickOpensTheArchive() {
    addArchive(1, "Cats");
    addArchive(2, "Dogs");
    addMember(2, "rex.gif", 12345);
    addMember(2, "bone.bmp", 1);
    catalogue_->FillArchiveList();

    doubleClick(1);
    QCOMPARE(state_->currentArchiveName, QString("Dogs"));
    // The members come out by name, not in the order inserted, and nothing follows the colon
    // because neither has a description.
    QCOMPARE(Texts(members()), (QStringList{"bone.bmp (1 bytes):", "rex.gif (12,345 bytes):"}));
    QCOMPARE(form_->labelArchive()->text(), QString("Contents of Dogs: 2 files"));

    state_->inCommand = 1; // ignored while a command runs
    doubleClick(0);
    QCOMPARE(state_->currentArchiveName, QString("Dogs"));
    state_->inCommand = 0;
}

void ArchivePanesTest::createAndDeleteItems() {
    addArchive(1, "Dogs");
    addMember(1, "rex.gif", 3);
    catalogue_->FillArchiveList();
    vimo::FormMenu* menu = form_->formMenu();
    QAction* create = menu->action("menuCreateArchive");
    QAction* remove = menu->action("menuDeleteArchive");
    QVERIFY(create->isEnabled() && remove->isEnabled() &&
            menu->action("menuExportList")->isEnabled());

    // Queued beforehand because trigger() returns only when the command, including its question
    // for the name, is over.
    ui_->inputs.push_back(QString("Cats"));
    create->trigger();
    QCOMPARE(Texts(archives()), (QStringList{"Cats", "Dogs"}));
    // The new archive is also opened, so the label and the empty member list are already those of
    // Cats.
    QCOMPARE(form_->labelArchive()->text(), QString("Contents of Cats: 0 files"));
    QCOMPARE(members()->count(), 0);

    // Dogs is row 1 now that Cats sorts before it. Opening Dogs and then merely selecting Cats
    // makes the open archive differ from the one to be deleted.
    doubleClick(1);
    QCOMPARE(members()->count(), 1);
    archives()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // Starts at a value inCommand is not expected to have, so an injected event that never runs
    // fails the comparison below.
    int flag = -1;
    ui_->injectedEvents.push_back([&] { flag = state_->inCommand; });
    ui_->answers.push_back(vimo::AnswerYes);
    remove->trigger();
    QCOMPARE(flag, 1);
    QCOMPARE(state_->inCommand, uint8_t(0));
    QCOMPARE(Texts(archives()), QStringList{"Dogs"});
    QCOMPARE(members()->count(), 1); // another archive was deleted
    QCOMPARE(ui_->boxes.back().text, QString("The following archives were deleted: Cats"));
}

void ArchivePanesTest::deleteKey() {
    addArchive(1, "Cats");
    addArchive(2, "Dogs");
    catalogue_->FillArchiveList();
    // Here the archive to be deleted is also the open one, so its deletion must return the label
    // to "No Archive Chosen".
    doubleClick(0);
    archives()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    archives()->setFocus();

    // While a command runs the key must do nothing, not even ask; no answer is queued and no box
    // may appear.
    state_->inCommand = 1;
    QTest::keyClick(archives(), Qt::Key_Delete);
    QVERIFY(ui_->boxes.empty());

    state_->inCommand = 0;
    int flag = -1;
    ui_->injectedEvents.push_back([&] { flag = state_->inCommand; });
    ui_->answers.push_back(vimo::AnswerYes);
    QTest::keyClick(archives(), Qt::Key_Delete);
    // Unlike the menu item, which sets inCommand to 1 for its run, the key deletes with the flag
    // still 0.
    QCOMPARE(flag, 0);
    QCOMPARE(Texts(archives()), QStringList{"Dogs"});
    QCOMPARE(form_->labelArchive()->text(), QString("No Archive Chosen"));
}

void ArchivePanesTest::labelIsPlainText() {
    QCOMPARE(form_->labelArchive()->text(), QString("No Archive Chosen"));
    addArchive(1, "<b>bold</b>");
    catalogue_->FillArchiveList();
    doubleClick(0);
    // text() returns the same string in either format, so the format is checked too: QLabel's
    // automatic detection would take the tags as markup and show the name in bold.
    QCOMPARE(form_->labelArchive()->textFormat(), Qt::PlainText);
    QCOMPARE(form_->labelArchive()->text(), QString("Contents of <b>bold</b>: 0 files"));
}

QTEST_MAIN(ArchivePanesTest)
#include "archive_panes_test.moc"
