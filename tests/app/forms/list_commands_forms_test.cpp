// "Export List" and "Search" in the running program's assembly: the archive list's menu item
// writes the list and says so, and the Search button asks through formDesc, selects the
// matching lines in the member list and reports them.

#include "app/forms/form_menu.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/modal_dialog.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using vimo::WhenModal;

// Each test works on a newly assembled window with its own database: one archive, Cats, with three
// members. The tests drive the real menu action and button, and answer the modal boxes from
// callbacks set up beforehand.
class ListCommandsFormsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Fixes the default locale, so that texts formatted with it do not depend on the machine's
        // settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window_ = std::make_unique<vimo::AssembledWindow>();
        // Saved before the change below, so that cleanup() can go back to it.
        before_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(window_->dir.path()));
        const QString db = window_->path("vimo20.mdb");
        QString error;
        QVERIFY2(vimo::CreateEmptyDatabase(db, &error), qPrintable(error));
        vimo::ArchiveDatabase& base = window_->manager->db;
        QCOMPARE(base.OpenArchiveDatabase(db), int16_t(0));
        QVERIFY(base.Execute("INSERT INTO Archives (Number, Name) VALUES (1, 'Cats')"));
        // Only the first entry spells out std::pair; the list takes its type from it. Two of the
        // descriptions contain "cat", in different case, and the third does not.
        for (const auto& [name, description] :
             {std::pair{"tom.gif", "our Cat"}, {"rex.bmp", "a dog"}, {"kit.pcx", "cat too"}})
            QVERIFY(
                base.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, "
                             "Description) VALUES (1, ?, 10, 0, ?)",
                             {QString(name), QString(description)}));
        // Comes after the inserts, so that the list is filled from a database that already holds
        // the archive.
        window_->manager->catalogue.FillArchiveList();
        QVERIFY(window_->ShowActive());
    }
    void cleanup() {
        window_.reset();
        QDir::setCurrent(before_);
    }

    void exportListWritesTheFileAndSaysSo() {
        window_->manager->catalogue.archiveList().setCurrent(0);
        QString said;
        // Set up before the trigger, because the message box holds up the code that opens it until
        // someone accepts it.
        WhenModal<QMessageBox>([&said](QMessageBox* box) {
            said = box->text();
            box->accept();
        });
        window_->form->formMenu()->action("menuExportList")->trigger();
        QCOMPARE(said, QString("Cats.list was created!"));
        QFile list(window_->path("Cats.list"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The file is opened without the Text flag, so the \r\n is compared as it was written.
        QVERIFY(list.readAll().startsWith("Contents of Cats:\r\n"));
    }

    void searchButtonSelectsTheMatchingLines() {
        auto& catalogue = window_->manager->catalogue;
        catalogue.archiveList().setCurrent(0);
        // The archive has to be open before the search, which selects lines in its member list.
        catalogue.OpenArchive();
        QString caption;
        bool stopShown = true;
        // The values are copied out here and compared after the dialog is gone.
        WhenModal<QDialog>([&](QDialog* dialog) {
            caption = dialog->windowTitle();
            stopShown = dialog->findChild<QPushButton*>("buttonStop")->isVisible();
            dialog->findChild<QLineEdit*>("textDesc")->setText("CAT");
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        QString said;
        // Starts the wait for the report from the event loop, not at once, so that it is not set
        // up side by side with the wait for the search dialog.
        QTimer::singleShot(0, [&said] {
            WhenModal<QMessageBox>([&said](QMessageBox* box) {
                said = box->text();
                box->accept();
            });
        });
        QTest::mouseClick(window_->form->buttonSearch(), Qt::LeftButton);
        // Keeps the event loop running until the report has been read, so the box may also appear
        // after the click has returned.
        QTRY_VERIFY(!said.isEmpty());
        QCOMPARE(caption, QString("Search string"));
        QVERIFY(!stopShown);
        // "CAT" finds "our Cat" and "cat too", so case does not count. kit.pcx comes before
        // tom.gif although it was inserted last.
        QCOMPARE(said, QString(" 2 occurences were found: kit.pcx (10 bytes):cat too,"
                               "tom.gif (10 bytes):our Cat"));
        auto* listFiles = window_->form->findChild<QListWidget*>("listFiles");
        QVERIFY(listFiles);
        QCOMPARE(listFiles->selectedItems().size(), 2);
    }

private:
    std::unique_ptr<vimo::AssembledWindow> window_;
    QString before_;
};

QTEST_MAIN(ListCommandsFormsTest)
#include "list_commands_forms_test.moc"
