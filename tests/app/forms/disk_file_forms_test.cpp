// formCopy and formMove through the Qt Ui, and the four disk file items of the file pane's
// pop-up menu: the dialogs' look and accessible names, their keys and buttons, and that each
// item runs its command under the in-command flag.

#include "app/forms/disk_file_binding.h"
#include "app/forms/form_copy.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_move.h"
#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "browser/disk_file_commands.h"
#include "browser/disk_panes.h"
#include "core/command_helpers.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vimo;

namespace {

using vimo::AccessibleName;

// The byte count is compared as well, so a short write also fails. The QFile closes as it leaves
// scope, so the content can be read by path once this returns.
bool MakeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives "<missing>", which a failed comparison shows apart from the
// empty array of an empty file.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The mask holds both hints, so either one alone makes this false.
bool NoMinMax(const QWidget* dialog) {
    return !(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so every case starts
// with its own temporary folders, a reset state and a newly built chain of panes, commands and
// binding.
class DiskFileFormsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copyDialogLooks();
    void copyAndRenameItems_data();
    void copyAndRenameItems();
    void copyDialogIsEmptiedForEachUse();
    void moveDialogLooks();
    void moveItemMovesIntoTheFolderChosen();
    void deleteItem();

private:
    // The command runs inside this call, its modal dialog included, so callers queue their dialog
    // callback first and check files and flags straight afterwards.
    void trigger(const char* item) { form_->formMenu()->action(item)->trigger(); }
    // Runs `act` on the modal dialog of type T and closes it afterwards should a failed check
    // have left it open.
    template <typename T> void whenModal(std::function<void(T*)> act) {
        // `act` is copied into the callback because it runs later, from within the trigger.
        // Whatever `act` itself captured by reference must live until that trigger returns.
        WhenModal<T>([this, act](T* dialog) {
            // `act` may lead to the dialog's deletion; the guard then turns null and the raw
            // pointer is not touched again.
            const QPointer<T> guard(dialog);
            // Sampled before `act`, which normally closes the dialog and so lets the command end
            // and drop its flag.
            flagInDialog_ = state_.inCommand;
            act(dialog);
            // A failed QVERIFY or QCOMPARE returns only from `act`. Without this the dialog would
            // stay open and the trigger would never return.
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
    }

    // Declared in order of dependence: later members are built from references to earlier ones, so
    // destruction in reverse order suits them too.
    std::unique_ptr<QTemporaryDir> dir_;
    QString drive_;
    QString pics_;
    QString other_;
    AppState state_;
    std::unique_ptr<QtUi> ui_;
    std::unique_ptr<CommandHelpers> helpers_;
    std::unique_ptr<FormMain> form_;
    std::unique_ptr<DiskPanes> panes_;
    std::unique_ptr<DiskFileCommands> commands_;
    std::unique_ptr<QObject> binding_;
    // -1 means that no dialog callback has run since init, which differs from both values the
    // tests expect of a flag.
    int flagInDialog_ = -1;
};

// A check that fails here makes QtTest skip the test function, so the tests can rely on the
// folders and the binding.
void DiskFileFormsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The cleaned path is later compared as text with the paths the move dialog holds, so it must
    // have one settled spelling.
    drive_ = QDir::cleanPath(dir_->path());
    pics_ = drive_ + "/pics";
    other_ = drive_ + "/other";
    QVERIFY(QDir().mkpath(pics_));
    QVERIFY(QDir().mkpath(other_));
    // Each file contains its own name, so its bytes still tell where it came from after a copy,
    // rename or move.
    for (const char* name : {"cat.gif", "dog.gif"})
        QVERIFY(MakeFile(pics_ + "/" + name, name));
    state_ = AppState{};
    ui_ = std::make_unique<QtUi>();
    helpers_ = std::make_unique<CommandHelpers>(state_, *ui_);
    form_ = std::make_unique<FormMain>();
    // The temporary folder is offered as a volume of its own beside the root, which gives the move
    // dialog a drive with a known path and label whatever the machine has mounted.
    const std::vector<Volume> volumes{{"/", "", "ext4"}, {drive_, "FAKE", "ext4"}};
    panes_ = std::make_unique<DiskPanes>(
        state_, *helpers_, [volumes] { return volumes; }, pics_);
    // The state's folders end in a slash, while pics_ and the paths in the dialogs' lists do not.
    state_.currentFolder = pics_ + "/";
    state_.startFolder = pics_ + "/";
    state_.lastDrive = panes_->currentDrive();
    commands_ = std::make_unique<DiskFileCommands>(state_, *helpers_, *panes_, nullptr);
    // The returned object is kept for the whole test and released before the form, Ui and commands
    // it was given.
    binding_ = BindDiskFileCommands(*form_, *ui_, *commands_);
    QVERIFY(binding_);
    flagInDialog_ = -1;
}

// Reverse of the order in init, so nothing outlives an object it was built on; the folder on disk
// goes last.
void DiskFileFormsTest::cleanup() {
    binding_.reset();
    commands_.reset();
    panes_.reset();
    form_.reset();
    helpers_.reset();
    ui_.reset();
    dir_.reset();
}

void DiskFileFormsTest::copyDialogLooks() {
    panes_->filePaneForSelection().SelectNames({"cat.gif"});
    // Set only after the checks on the look have passed, so it catches both a dialog that never
    // appeared and a callback that left early.
    bool checked = false;
    whenModal<FormCopy>([&](FormCopy* dialog) {
        QCOMPARE(dialog->objectName(), QString("formCopy"));
        QCOMPARE(dialog->windowTitle(), "Copy " + pics_ + "/cat.gif");
        QVERIFY(NoMinMax(dialog));
        // Equal minimum and maximum sizes mean that the dialog cannot be resized.
        QCOMPARE(dialog->minimumSize(), TwipsSize(5820, 885));
        QCOMPARE(dialog->maximumSize(), TwipsSize(5820, 885));
        QCOMPARE(dialog->labelTo()->text(), QString("To"));
        QCOMPARE(dialog->labelTo()->font().family(), QString("Arial"));
        QCOMPARE(dialog->labelTo()->font().pointSizeF(), 9.0);
        QVERIFY(dialog->labelTo()->font().bold());
        // Only the corner is compared, so the zero width and height play no part and the label's
        // own size is left open.
        QCOMPARE(dialog->labelTo()->pos(), TwipsRect(150, 330, 0, 0).topLeft());
        QCOMPARE(dialog->textTo()->objectName(), QString("textTo"));
        QCOMPARE(dialog->textTo()->geometry(), TwipsRect(510, 270, 4095, 315));
        QCOMPARE(dialog->buttonOk()->geometry(), TwipsRect(4770, 60, 795, 345));
        QCOMPARE(dialog->buttonCancel()->geometry(), TwipsRect(4770, 480, 795, 345));
        QCOMPARE(dialog->buttonOk()->text(), QString("OK"));
        QCOMPARE(dialog->buttonCancel()->text(), QString("Cancel"));
        QVERIFY(dialog->buttonOk()->isDefault());
        // QCOMPARE needs both sides to be of one type, hence the cast.
        QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->textTo()));
        // The label and the field it describes are both expected to be announced as "To", so that
        // name comes twice.
        const QList<QWidget*> controls{dialog->labelTo(), dialog->textTo(), dialog->buttonOk(),
                                       dialog->buttonCancel()};
        const QStringList names{"To", "To", "OK", "Cancel"};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(AccessibleName(controls[i]), names[i]);
        checked = true;
        QTest::keyClick(dialog->textTo(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
    trigger("menuCopy");
    QVERIFY(checked);
    // The flag was 1 while the dialog was up, and Esc must still bring it back to 0, or the
    // program would seem to be in a command for good.
    QCOMPARE(flagInDialog_, 1);
    QCOMPARE(int(state_.inCommand), 0);
    QCOMPARE(int(state_.lastResult), 1);
}

// Both items are crossed with both ways of accepting. The captions end in a space because the path
// is appended to them, and sourceStays is what tells a copy from a rename.
void DiskFileFormsTest::copyAndRenameItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("enterKey"); // else the OK button
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("sourceStays");
    QTest::newRow("copy, Enter") << "menuCopy" << true << "Copy " << true;
    QTest::newRow("copy, OK") << "menuCopy" << false << "Copy " << true;
    QTest::newRow("rename, Enter") << "menuRename" << true << "Rename " << false;
    QTest::newRow("rename, OK") << "menuRename" << false << "Rename " << false;
}

void DiskFileFormsTest::copyAndRenameItems() {
    QFETCH(QString, item);
    QFETCH(bool, enterKey);
    QFETCH(QString, caption);
    QFETCH(bool, sourceStays);
    panes_->filePaneForSelection().SelectNames({"cat.gif"});
    bool closed = false;
    whenModal<FormCopy>([&](FormCopy* dialog) {
        QCOMPARE(dialog->windowTitle(), caption + pics_ + "/cat.gif");
        // A bare name is typed; the new file is expected in the source's own folder.
        QTest::keyClicks(dialog->textTo(), "tom.gif");
        if (enterKey)
            QTest::keyClick(dialog->textTo(), Qt::Key_Return);
        else
            dialog->buttonOk()->click();
        // Read inside the callback, before whenModal's fallback could close the dialog and hide a
        // key or button that did nothing.
        closed = !dialog->isVisible();
    });
    // The temporary byte array lives to the end of this statement, so the pointer stays valid
    // throughout the command.
    trigger(item.toLatin1().constData());
    QVERIFY(closed);
    QCOMPARE(flagInDialog_, 1);
    QCOMPARE(int(state_.inCommand), 0);
    // "cat.gif" here is the content written by init, not a file name: it shows that tom.gif was
    // made from cat.gif and not from dog.gif.
    QCOMPARE(Bytes(pics_ + "/tom.gif"), QByteArray("cat.gif"));
    QCOMPARE(QFile::exists(pics_ + "/cat.gif"), sourceStays);
}

void DiskFileFormsTest::copyDialogIsEmptiedForEachUse() {
    panes_->filePaneForSelection().SelectNames({"cat.gif"});
    whenModal<FormCopy>([](FormCopy* dialog) {
        QTest::keyClicks(dialog->textTo(), "half typed");
        dialog->close(); // the close box cancels
        QVERIFY(!dialog->isVisible());
    });
    trigger("menuCopy");
    // The cancelled text is still there after closing, so the emptying checked below belongs to
    // the next opening, not to the cancel.
    QCOMPARE(commands_->formCopy().textTo(), QString("half typed"));
    // A non-empty start makes the isEmpty check fail if the second dialog never appears.
    QString shown = "<not shown>";
    whenModal<FormCopy>([&](FormCopy* dialog) {
        shown = dialog->textTo()->text();
        dialog->buttonCancel()->click();
    });
    // The rename item follows the copy item on purpose: both use the same dialog type, and text
    // typed for one must not turn up in the other.
    trigger("menuRename");
    QVERIFY(shown.isEmpty());
    // Neither cancelled command may touch the folder. entryList sorts by name, so the order is
    // fixed.
    QCOMPARE(QDir(pics_).entryList(QDir::Files), (QStringList{"cat.gif", "dog.gif"}));
}

void DiskFileFormsTest::moveDialogLooks() {
    bool checked = false;
    whenModal<FormMove>([&](FormMove* dialog) {
        QCOMPARE(dialog->objectName(), QString("formMove"));
        QCOMPARE(dialog->windowTitle(), QString("Move Selected Files To"));
        QVERIFY(NoMinMax(dialog));
        QCOMPARE(dialog->minimumSize(), TwipsSize(3855, 1905));
        QCOMPARE(dialog->maximumSize(), TwipsSize(3855, 1905));
        QCOMPARE(dialog->drivelist()->geometry(), TwipsRect(180, 150, 2205, 315));
        QCOMPARE(dialog->dirlist()->geometry(), TwipsRect(180, 480, 2205, 1155));
        QCOMPARE(dialog->buttonOk()->geometry(), TwipsRect(2940, 90, 795, 345));
        QCOMPARE(dialog->buttonCancel()->geometry(), TwipsRect(2940, 510, 795, 345));
        QVERIFY(dialog->buttonOk()->isDefault());
        // On Linux a filled combo box gives its current text as its accessible name, so the
        // name set on it is read from the widget.
        QCOMPARE(dialog->drivelist()->accessibleName(), QString("Drive"));
        const QList<QWidget*> controls{dialog->dirlist(), dialog->buttonOk(),
                                       dialog->buttonCancel()};
        const QStringList names{"Folder", "OK", "Cancel"};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(AccessibleName(controls[i]), names[i]);
        // The working folder on its drive.
        QCOMPARE(dialog->drivelist()->currentData().toString(), drive_);
        // The label given to the fake volume in init follows the path after two spaces, in
        // brackets.
        QCOMPARE(dialog->drivelist()->currentText(), drive_ + "  [FAKE]");
        // The full path is kept in the item's user data, so the check does not depend on the text
        // displayed.
        QCOMPARE(dialog->dirlist()->currentItem()->data(Qt::UserRole).toString(), pics_);
        checked = true;
        QTest::keyClick(dialog->dirlist(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
    trigger("menuMove");
    QVERIFY(checked);
    QCOMPARE(flagInDialog_, 1);
    QCOMPARE(int(state_.inCommand), 0);
    QCOMPARE(int(state_.lastResult), 1);
}

void DiskFileFormsTest::moveItemMovesIntoTheFolderChosen() {
    panes_->filePaneForSelection().SelectNames({"cat.gif", "dog.gif"});
    QString folderShown;
    whenModal<FormMove>([&](FormMove* dialog) {
        // Up to the drive's folder, then into "other".
        QListWidget* folders = dialog->dirlist();
        // Emits the signal directly, so no row has to be scrolled into view or hit with the mouse.
        // It returns at once because the slot may change the rows being looped over, and gives
        // false when the path is not listed.
        const auto open = [folders](const QString& path) {
            for (int row = 0; row < folders->count(); ++row)
                if (folders->item(row)->data(Qt::UserRole).toString() == path) {
                    emit folders->itemDoubleClicked(folders->item(row));
                    return true;
                }
            return false;
        };
        QVERIFY(open(drive_));
        QVERIFY(open(other_));
        folderShown = folders->currentItem()->data(Qt::UserRole).toString();
        QTest::keyClick(folders, Qt::Key_Return); // OK's key
    });
    trigger("menuMove");
    QCOMPARE(folderShown, other_);
    // Both names must arrive and, by the next check, both must be gone from the source: a move of
    // the whole selection, not a copy.
    QCOMPARE(QDir(other_).entryList(QDir::Files), (QStringList{"cat.gif", "dog.gif"}));
    QVERIFY(QDir(pics_).entryList(QDir::Files).isEmpty());
    QCOMPARE(int(state_.inCommand), 0);

    // The dialog keeps its folder for the next use.
    whenModal<FormMove>([&](FormMove* dialog) {
        folderShown = dialog->dirlist()->currentItem()->data(Qt::UserRole).toString();
        dialog->buttonCancel()->click();
    });
    trigger("menuMove");
    QCOMPARE(folderShown, other_);
}

void DiskFileFormsTest::deleteItem() {
    // With verification off no dialog is expected, so no callback is queued; one that did appear
    // would have nothing here to close it.
    state_.options.deleteVerify = 0;
    panes_->filePaneForSelection().SelectNames({"dog.gif"});
    trigger("menuDelete");
    QCOMPARE(QDir(pics_).entryList(QDir::Files), QStringList{"cat.gif"});
    QCOMPARE(int(state_.inCommand), 0);
}

// Supplies a main with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DiskFileFormsTest)
#include "disk_file_forms_test.moc"
