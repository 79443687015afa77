// The disk panes of the real main window bound to their model: the widgets show the model,
// and the widgets' events reach it.

#include "app/forms/disk_panes_binding.h"
#include "app/forms/form_main.h"
#include "browser/disk_panes.h"
#include "core/command_helpers.h"
#include "tests/support/scripted_ui.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vimo;

namespace {

bool MakeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Takes the rows as the widget holds them, in their shown order, so the tests compare what the
// user sees and not the model.
QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

// QtTest runs the private slots as tests, with init before and cleanup after each one. One object
// serves them all, so init has to renew whatever a test may have changed.
class DiskPanesBindingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetsShowTheModel();
    void refusedDriveReturnsTheComboToTheLastDrive();
    void driveChosenDuringACommandOnlyMovesTheCombo();
    void folderPaneEvents();
    void filePaneSelectionAndKeys();
    void refreshButtonShowsNewFiles();
    void focusSetsTheHelpContext();
    void fileCommandsEnabling();
    void unboundWindowAnswersAsBefore();
    void startsInTheCurrentDirectoryOnItsVolume();

private:
    // Searches by the root path stored with the item, because the shown text may carry the volume
    // label as well. The result is -1 when the root is not listed.
    int comboIndexOf(const QString& root) const { return form_->drivelist()->findData(root); }

    std::unique_ptr<QTemporaryDir> dir_;
    QString drive_;
    QString pics_;
    AppState state_;
    ScriptedUi ui_;
    std::unique_ptr<CommandHelpers> helpers_;
    std::unique_ptr<FormMain> form_;
    std::unique_ptr<DiskPanes> panes_;
    // Declared last, so that it is also destroyed first, before the window and the model it
    // connects.
    std::unique_ptr<DiskPanesBinding> binding_;
};

void DiskPanesBindingTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    drive_ = QDir::cleanPath(dir_->path());
    pics_ = drive_ + "/pics";
    QVERIFY(QDir().mkpath(pics_ + "/sub"));
    // b.JPG shows that the pattern ignores case, and c.txt is there to be filtered out.
    for (const char* name : {"a.gif", "b.JPG", "c.txt"})
        QVERIFY(MakeFile(pics_ + "/" + name));
    // State and Ui are renewed in place before the helpers are built on them.
    state_ = AppState{};
    ui_ = ScriptedUi{};
    helpers_ = std::make_unique<CommandHelpers>(state_, ui_);
    form_ = std::make_unique<FormMain>();
    const std::vector<Volume> volumes{
        {"/", "", "ext4"}, {drive_, "FAKE", "ext4"}, {"/no/such/drive", "", "vfat"}};
    panes_ = std::make_unique<DiskPanes>(
        state_, *helpers_, [volumes] { return volumes; }, pics_);
    // The window and the model both have to exist before they are bound. From here on the window's
    // path and drive answers come from the model, which is why the state can be filled from the
    // window below.
    binding_ = BindDiskPanes(*form_, *panes_);
    // What start-up reads from the window.
    form_->setFilePattern(kGraphicFilePattern);
    state_.currentFolder = form_->folderPanePath() + "/";
    state_.lastDrive = form_->currentDrive();
}

void DiskPanesBindingTest::cleanup() {
    // The binding goes first, as it connects the other two; the panes go before the helpers they
    // were given, and the folder goes when nothing shows it any more.
    binding_.reset();
    panes_.reset();
    form_.reset();
    dir_.reset();
}

void DiskPanesBindingTest::widgetsShowTheModel() {
    QCOMPARE(form_->folderPanePath(), pics_);
    QCOMPARE(form_->currentDrive(), drive_);

    QComboBox* drives = form_->drivelist();
    QCOMPARE(drives->count(), 3);
    QCOMPARE(drives->itemData(0).toString(), QString("/"));
    QCOMPARE(drives->currentIndex(), comboIndexOf(drive_));
    // The item text is the root, two spaces and the volume label in brackets.
    QCOMPARE(drives->currentText(), drive_ + "  [FAKE]");

    QListWidget* folders = form_->dirlist();
    QCOMPARE(folders->currentItem()->data(Qt::UserRole).toString(), pics_);
    // The subfolder is the last row, below the current folder. Its text is trimmed so that the
    // padding does not matter.
    QCOMPARE(folders->item(folders->count() - 1)->text().trimmed(), QString("sub"));

    QCOMPARE(Texts(form_->listFile()), (QStringList{"a.gif", "b.JPG"}));
}

void DiskPanesBindingTest::refusedDriveReturnsTheComboToTheLastDrive() {
    QComboBox* drives = form_->drivelist();
    const int bad = comboIndexOf("/no/such/drive");
    drives->setCurrentIndex(bad);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test does both steps that such a choice consists of.
    emit drives->activated(bad);

    QCOMPARE(int(ui_.boxes.size()), 1);
    QCOMPARE(ui_.boxes[0].text, QString("Cannot access this drive."));
    // The combo had already moved to the bad drive, so the binding has to set it back after the
    // refusal.
    QCOMPARE(drives->currentIndex(), comboIndexOf(drive_));
    QCOMPARE(form_->folderPanePath(), pics_);
    QCOMPARE(state_.currentFolder, pics_ + "/");

    const int root = comboIndexOf("/");
    drives->setCurrentIndex(root);
    emit drives->activated(root);
    // For the root, the folder is the single slash; no second one is appended.
    QCOMPARE(state_.currentFolder, QString("/"));
    QCOMPARE(form_->dirlist()->currentItem()->data(Qt::UserRole).toString(), QString("/"));
    QCOMPARE(state_.lastDrive, QString("/"));
}

void DiskPanesBindingTest::driveChosenDuringACommandOnlyMovesTheCombo() {
    state_.inCommand = 1;
    QComboBox* drives = form_->drivelist();
    const int root = comboIndexOf("/");
    drives->setCurrentIndex(root);
    emit drives->activated(root);
    // With the flag set the choice stays visible in the combo, but the folder and the file list
    // keep showing the old place.
    QCOMPARE(drives->currentIndex(), root);
    QCOMPARE(form_->currentDrive(), QString("/"));
    QCOMPARE(state_.currentFolder, pics_ + "/");
    QCOMPARE(Texts(form_->listFile()), (QStringList{"a.gif", "b.JPG"}));
}

void DiskPanesBindingTest::folderPaneEvents() {
    QListWidget* folders = form_->dirlist();
    // This item is used for the click and again for the double click, so the click must not
    // rebuild the folder rows.
    QListWidgetItem* sub = folders->item(folders->count() - 1);

    // A click only re-reads the file pane.
    QVERIFY(MakeFile(pics_ + "/new.bmp"));
    emit folders->itemClicked(sub);
    QCOMPARE(state_.currentFolder, pics_ + "/");
    QCOMPARE(Texts(form_->listFile()), (QStringList{"a.gif", "b.JPG", "new.bmp"}));

    emit folders->itemDoubleClicked(sub);
    QCOMPARE(state_.currentFolder, pics_ + "/sub/");
    QCOMPARE(form_->folderPanePath(), pics_ + "/sub");
    // The subfolder was made empty, so no rows remain from the folder before.
    QCOMPARE(form_->listFile()->count(), 0);

    // Enter on the parent entry goes back up.
    folders->setCurrentRow(folders->currentRow() - 1);
    QTest::keyClick(folders, Qt::Key_Return);
    QCOMPARE(state_.currentFolder, pics_ + "/");
}

void DiskPanesBindingTest::filePaneSelectionAndKeys() {
    QListWidget* files = form_->listFile();
    // NoUpdate moves the current row without selecting it. Row 0 is then current and row 1
    // selected, so the checks can tell whether the model keeps the two apart.
    files->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    files->item(1)->setSelected(true);
    QCOMPARE(panes_->filePane().current(), 0);
    QCOMPARE(panes_->filePane().SelectedNames(), QStringList{"b.JPG"});
    QCOMPARE(panes_->FirstSelectedFile(), pics_ + "/b.JPG");

    QStringList calls;
    // The hooks are replaced by recorders, so the events are noted and no command runs.
    panes_->hooks.deleteSelectedFiles = [&calls] { calls << "delete"; };
    panes_->hooks.openSelected = [&calls](OpenTrigger trigger) {
        calls << (trigger == OpenTrigger::EnterKey ? "enter" : "double click");
    };
    panes_->hooks.autoPreview = [&calls] { calls << "preview"; };
    QTest::keyClick(files, Qt::Key_Delete);
    // Key_Enter is the key on the number pad; the folder pane test uses Key_Return, the main one.
    QTest::keyClick(files, Qt::Key_Enter);
    emit files->itemDoubleClicked(files->item(1));
    emit files->itemClicked(files->item(1));
    // The exact list shows that each event made one call, in order, and that Enter and a double
    // click arrive with different triggers.
    QCOMPARE(calls, (QStringList{"delete", "enter", "double click", "preview"}));

    // A re-read keeps what stays selected in the widget as in the model.
    panes_->RefreshFilePane();
    // The items are fetched anew, since a re-read may have replaced the earlier ones.
    QVERIFY(files->item(1)->isSelected());
    QVERIFY(!files->item(0)->isSelected());
    QCOMPARE(files->currentRow(), 0);
}

void DiskPanesBindingTest::refreshButtonShowsNewFiles() {
    // One file is added and one removed, so the number of rows stays at two and just the names
    // show the refresh.
    QVERIFY(MakeFile(pics_ + "/0.tif"));
    QVERIFY(QFile::remove(pics_ + "/a.gif"));
    QTest::mouseClick(form_->buttonRefresh(), Qt::LeftButton);
    QCOMPARE(Texts(form_->listFile()), (QStringList{"0.tif", "b.JPG"}));
    QCOMPARE(ui_.pendingEventCalls, 1);
}

void DiskPanesBindingTest::focusSetsTheHelpContext() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    // A widget gets the keyboard focus just while its window is active, so the test waits for that
    // first.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const struct {
        QWidget* widget;
        int context;
    } cases[] = {{form_->listFile(), 4},
                 {form_->drivelist(), 0},
                 {form_->buttonRefresh(), 5},
                 {form_->dirlist(), 1}};
    for (const auto& c : cases) {
        c.widget->setFocus();
        // The focus may arrive with a later event, so this check is repeated until it holds or
        // times out.
        QTRY_VERIFY(c.widget->hasFocus());
        QCOMPARE(int(state_.helpContext), c.context);
    }
}

void DiskPanesBindingTest::fileCommandsEnabling() {
    QMenu* menu = form_->formMenu()->fileCommands();
    QAction* add = form_->formMenu()->action("menuAdd");
    QAction* moveToArchive = form_->formMenu()->action("menuMoveToArchive");
    // Disabled beforehand, so that finding it enabled later shows that the menu's handler did it.
    moveToArchive->setEnabled(false);

    // Emitting the signal runs the handler without opening the menu, which would wait for input.
    emit menu->aboutToShow();
    QVERIFY(!add->isEnabled());
    QVERIFY(moveToArchive->isEnabled());

    // The new name takes effect when the menu is about to show again, not at the moment it is set.
    state_.currentArchiveName = "Cats";
    emit menu->aboutToShow();
    QVERIFY(add->isEnabled());
}

void DiskPanesBindingTest::unboundWindowAnswersAsBefore() {
    // Without the binding the window answers for itself: first with the process's current
    // directory, then with the path it was last given.
    binding_.reset();
    QCOMPARE(form_->folderPanePath(), QDir::currentPath());
    form_->setFolderPanePath("/elsewhere");
    QCOMPARE(form_->folderPanePath(), QString("/elsewhere"));
    QCOMPARE(panes_->folderPath(), pics_); // the model no longer hears the window
}

void DiskPanesBindingTest::startsInTheCurrentDirectoryOnItsVolume() {
    // The program's own set-up: the mounted volumes and the process's current directory.
    binding_.reset();
    DiskPanes panes(state_, *helpers_);
    // The first binding was released above, so the window is bound to one model at a time. This
    // one is declared after the local panes and is therefore destroyed before them.
    auto binding = BindDiskPanes(*form_, panes);
    QCOMPARE(form_->folderPanePath(), QDir::cleanPath(QDir::currentPath()));
    const QString drive = form_->currentDrive();
    // The drive is either the current directory itself or a leading part of its path, whatever
    // volumes the machine has mounted.
    QVERIFY(QDir::currentPath() == drive || QDir::currentPath().startsWith(drive));
    QCOMPARE(form_->drivelist()->itemData(0).toString(), QString("/"));
    QCOMPARE(form_->drivelist()->currentData().toString(), drive);
}

QTEST_MAIN(DiskPanesBindingTest)
#include "disk_panes_binding_test.moc"
