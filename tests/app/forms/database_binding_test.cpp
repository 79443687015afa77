// The database items of the "File" menu in the running program's assembly: the open and save
// dialogs (Qt's own, every control named for the accessibility bus), choosing a database by
// typing its name, cancelling, and the compaction question.

#include "archive/database.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

using vimo::WhenModal;

namespace {

using vimo::AccessibleName;

// Each test starts with two databases in the window's own folder, the first of them open, and runs
// one item of the "File" menu. The item's modal dialog holds up trigger(), so the callback that
// works the dialog is handed to WhenModal beforehand. Once trigger() returns, the test compares
// what the user would see, the title and the archive list, with the open database's name or the
// files in the folder.
bool MakeDatabase(const QString& path, const QStringList& archives) {
    if (!vimo::CreateEmptyDatabase(path, nullptr))
        return false;
    // A connection of its own, gone when the function returns and before init() opens the file
    // through the manager.
    vimo::ArchiveDatabase db;
    if (db.OpenArchiveDatabase(path) != 0)
        return false;
    // Archives are numbered from 1 in the order given, so {"Cats", "Dogs"} become 1 and 2. The
    // first failed insert ends the work with false.
    for (int i = 0; i < archives.size(); ++i)
        if (!db.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (?, ?)"),
                        {i + 1, archives[i]}))
            return false;
    return true;
}

QStringList Items(QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class DatabaseBindingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openDialogNamesItsControlsAndSwitchesDatabase();
    void cancelledSaveDialogChangesNothing();
    void copyThroughTheSaveDialogContinuesInTheCopy();
    void compactionAsksFirst_data();
    void compactionAsksFirst();

private:
    // Returns only after the command has finished, its dialog included, so results can be checked
    // on the next line.
    void trigger(const char* item) {
        window_->form->menuItem(QString::fromLatin1(item))->trigger();
    }

    std::unique_ptr<vimo::AssembledWindow> window_;
};

void DatabaseBindingTest::init() {
    // The window comes first because its temporary folder is where both databases are made.
    window_ = std::make_unique<vimo::AssembledWindow>();
    QVERIFY(MakeDatabase(window_->path("vimo20.mdb"), {"Cats", "Dogs"}));
    QVERIFY(MakeDatabase(window_->path("second.mdb"), {"Birds"}));
    QCOMPARE(window_->manager->db.OpenArchiveDatabase(window_->path("vimo20.mdb")), 0);
    // The assembly does not run start-up, so the list and the caption are brought in line with the
    // opened database by hand.
    window_->manager->catalogue.FillArchiveList();
    window_->shell->UpdateCaption();
    QVERIFY(window_->ShowActive());
}

void DatabaseBindingTest::cleanup() {
    window_.reset();
}

void DatabaseBindingTest::openDialogNamesItsControlsAndSwitchesDatabase() {
    QStringList unnamed;
    QString preset;
    // Proves that the callback ran. Without it, an item that opened no dialog would leave unnamed
    // empty and pass that check.
    bool shown = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        // The checks below look up child widgets, which exist only in Qt's own dialog, not in the
        // platform's.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), QStringList{"*.mdb"});
        // Only visible widgets that can take the focus need a name. All the nameless ones are
        // gathered, so a failure lists them together instead of stopping at the first.
        for (QWidget* widget : dialog->findChildren<QWidget*>())
            if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
                AccessibleName(widget).isEmpty())
                unnamed << widget->objectName() + "(" + widget->metaObject()->className() + ")";
        // fileNameEdit, listView and buttonBox are the object names Qt gives the parts of its file
        // dialog.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(AccessibleName(name), QStringLiteral("File name"));
        QCOMPARE(AccessibleName(dialog->findChild<QWidget*>(QStringLiteral("listView"))),
                 QStringLiteral("Files"));
        // Read before the next line overwrites it; the dialog must open with the filter pattern as
        // its name.
        preset = name->text();
        // A full path makes the choice independent of the folder the dialog shows.
        name->setText(window_->path("second.mdb"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Open));
        buttons->button(QDialogButtonBox::Open)->click();
    });
    trigger("menuFileOpen");
    QVERIFY(shown);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(' ')));
    QCOMPARE(preset, QStringLiteral("*.mdb"));
    QCOMPARE(window_->form->windowTitle(), QStringLiteral("Vimo 2.0 >>>second.mdb"));
    QCOMPARE(Items(window_->form->listArchives()), QStringList{"Birds"});
    // An archive opened in the old database must not stay on the label after the switch.
    QCOMPARE(window_->form->labelArchive()->text(), QStringLiteral("No Archive Chosen"));
}

void DatabaseBindingTest::cancelledSaveDialogChangesNothing() {
    bool shown = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->reject();
    });
    trigger("menuFileCopy");
    QVERIFY(shown);
    QCOMPARE(window_->manager->db.Name(), window_->path("vimo20.mdb"));
    QCOMPARE(window_->form->windowTitle(), QStringLiteral("Vimo 2.0 >>>vimo20.mdb"));
    QCOMPARE(Items(window_->form->listArchives()), (QStringList{"Cats", "Dogs"}));
    // entryList sorts by name, so second.mdb comes first; a third entry would mean that the
    // cancelled copy still made a file.
    QCOMPARE(QDir(window_->dir.path()).entryList(QStringList{"*.mdb"}),
             (QStringList{"second.mdb", "vimo20.mdb"}));
}

void DatabaseBindingTest::copyThroughTheSaveDialogContinuesInTheCopy() {
    bool shown = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        // A name typed without its extension gets ".mdb".
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(window_->path("backup"));
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save)
            ->click();
    });
    trigger("menuFileCopy");
    QVERIFY(shown);
    // The copy becomes the open database, under the completed name: "backup" was typed and
    // backup.mdb is open.
    QCOMPARE(window_->manager->db.Name(), window_->path("backup.mdb"));
    QCOMPARE(window_->form->windowTitle(), QStringLiteral("Vimo 2.0 >>>backup.mdb"));
    QCOMPARE(Items(window_->form->listArchives()), (QStringList{"Cats", "Dogs"}));
    // The busy state must have ended by the time the command returns.
    QVERIFY(!window_->ui->isBusy());
}

// Qt Test runs the test once for each row, with init() and cleanup() around each run, so the "no"
// run does not see what "yes" did.
void DatabaseBindingTest::compactionAsksFirst_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

// Both answers must leave the same visible state: the same database open under its own name, with
// its archives intact.
void DatabaseBindingTest::compactionAsksFirst() {
    QFETCH(int, button);
    QString question;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        box->button(static_cast<QMessageBox::StandardButton>(button))->click();
    });
    trigger("menuFileCompact");
    // Only the ending is compared, so the question may begin with other text.
    QVERIFY(question.endsWith(QStringLiteral("Are you sure you want to compact the database?")));
    QVERIFY(window_->manager->db.IsOpen());
    QCOMPARE(window_->manager->db.Name(), window_->path("vimo20.mdb"));
    QCOMPARE(window_->form->windowTitle(), QStringLiteral("Vimo 2.0 >>>vimo20.mdb"));
    QCOMPARE(Items(window_->form->listArchives()), (QStringList{"Cats", "Dogs"}));
    QVERIFY(!window_->ui->isBusy());
    // Compaction must leave no additional .mdb file in the folder, whichever button was pressed.
    QCOMPARE(QDir(window_->dir.path()).entryList(QStringList{"*.mdb"}),
             (QStringList{"second.mdb", "vimo20.mdb"}));
}

QTEST_MAIN(DatabaseBindingTest)
#include "database_binding_test.moc"
