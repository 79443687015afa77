// formDesc and the member list's bindings: the dialog shows its model and hands its buttons,
// keys and close box to it; the member pop-up's items, its enabling and the list's Delete key
// reach the member commands.

#include "app/forms/archive_panes.h"
#include "app/forms/form_desc.h"
#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_twips.h"
#include "app/forms/member_panes.h"
#include "app/forms/qt_ui.h"
#include "archive/catalogue.h"
#include "archive/member_commands.h"
#include "tests/support/modal_dialog.h"
#include "tests/support/scripted_ui.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using vimo::FormDesc;
using vimo::FormDescModel;
using vimo::WhenModal;

namespace {

// The data rows store these as int and the test's switch has no default, so a new way needs its
// own case; without one the handler would return with the dialog still open.
enum Way { OkButton, EnterKey, CancelButton, StopButton, EscKey, CloseBox };

} // namespace

// Two Uis are at work. Commands get qtUi_ through qtHelpers_ and so bring up real windows, which
// WhenModal handlers answer, while the model's own messages go through helpers_ to scripted_ and
// are read back from its boxes. Both sides share state_, which is why a result set by the dialog
// can be read there.
class FormDescTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheModel();
    void buttonsKeysAndCloseBox_data();
    void buttonsKeysAndCloseBox();
    void refusedTextKeepsTheDialogOpen();
    void menuEnablingFollowsTheMemberList();
    void describeItemRewritesTheLine();
    void deleteKeyRespectsTheCommandFlag();

private:
    // Writes the row straight into the database, so the list shows it only after a later
    // ListMembers. Archive number 3 must match the one init makes current. A failing QVERIFY
    // returns from this helper only; the calling test goes on.
    void addMember(const QString& name, int size) {
        QVERIFY(db_->Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize) "
                             "VALUES (3, ?, ?, 0)",
                             {name, size}));
    }
    // Kept out of init because the tests of the dialog alone need no main window. Call it before
    // ListMembers, as the tests do, so that the list is bound when the members are read. The wait
    // for activation matters to setFocus, which gives a widget the focus only in an active window.
    void bindMainWindow() {
        form_ = std::make_unique<vimo::FormMain>();
        archivePanes_ = std::make_unique<vimo::ArchivePanes>(*form_, *catalogue_);
        memberPanes_ = vimo::InstallMemberPanes(*form_, *qtUi_, *commands_);
        form_->show();
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    // Counts the whole table, without a filter on the archive; that equals the current archive's
    // members because addMember inserts into archive 3 alone. The query is opened anew on each
    // call, so deletions made since the last one show.
    int members() {
        db_->OpenSlot("SELECT COUNT(*) FROM Graphics", 3);
        return db_->FieldLongAt(0, 3);
    }

    // Declared in order of dependence: an object is built from ones above it. The last three stay
    // null in tests that don't call bindMainWindow.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<vimo::ScriptedUi> scripted_;
    std::unique_ptr<vimo::QtUi> qtUi_;
    std::unique_ptr<vimo::AppState> state_;
    std::unique_ptr<vimo::CommandHelpers> helpers_;
    std::unique_ptr<vimo::CommandHelpers> qtHelpers_;
    std::unique_ptr<FormDescModel> model_;
    std::unique_ptr<vimo::ArchiveDatabase> db_;
    std::unique_ptr<vimo::Catalogue> catalogue_;
    std::unique_ptr<vimo::MemberCommands> commands_;
    std::unique_ptr<vimo::FormMain> form_;
    std::unique_ptr<vimo::ArchivePanes> archivePanes_;
    std::unique_ptr<vimo::MemberPanes> memberPanes_;
};

// Runs before each test function and each data row, so no row sees a result, box or database
// record left by another. A failed check here makes Qt Test skip the test itself.
void FormDescTest::init() {
    // The expected member line groups digits with a comma, "12,345", which would otherwise depend
    // on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    dir_ = std::make_unique<QTemporaryDir>();
    scripted_ = std::make_unique<vimo::ScriptedUi>();
    qtUi_ = std::make_unique<vimo::QtUi>();
    // Registration belongs to one QtUi object, and each test has a new one, so it is repeated here
    // before anything is shown.
    vimo::RegisterFormDesc(*qtUi_);
    state_ = std::make_unique<vimo::AppState>();
    // The dialog's error boxes are recorded, not shown.
    helpers_ = std::make_unique<vimo::CommandHelpers>(*state_, *scripted_);
    // Used by the tests that show the dialog directly; commands_ is not given this model, so the
    // describe test has to read its caption from the dialog instead.
    model_ = std::make_unique<FormDescModel>(*state_, *helpers_);

    const QString path = dir_->filePath("vimo20.mdb");
    QVERIFY(vimo::CreateEmptyDatabase(path, nullptr));
    db_ = std::make_unique<vimo::ArchiveDatabase>();
    // Zero means that the database was opened.
    QCOMPARE(db_->OpenArchiveDatabase(path), 0);
    QVERIFY(db_->Execute("INSERT INTO Archives (Number, Name) VALUES (3, 'pics')"));
    // Makes the archive current by hand instead of through the archive list; name and number must
    // agree with the row just inserted.
    state_->currentArchiveName = "pics";
    state_->currentArchiveNumber = 3;
    // The commands show the real dialog.
    qtHelpers_ = std::make_unique<vimo::CommandHelpers>(*state_, *qtUi_);
    catalogue_ = std::make_unique<vimo::Catalogue>(*state_, *qtHelpers_, *db_);
    commands_ = std::make_unique<vimo::MemberCommands>(*state_, *qtHelpers_, *db_, *catalogue_);
}

// Takes things down users first: bindings before the window and commands they were built on,
// helpers before the state, and the database before the folder that holds its file. Resetting a
// pointer that was never filled does nothing.
void FormDescTest::cleanup() {
    memberPanes_.reset();
    archivePanes_.reset();
    form_.reset();
    commands_.reset();
    catalogue_.reset();
    qtHelpers_.reset();
    db_.reset();
    model_.reset();
    helpers_.reset();
    state_.reset();
    qtUi_.reset();
    scripted_.reset();
    dir_.reset();
}

// Fills the model before the dialog is built and shows it without a modal loop, so the checks can
// run straight after show().
void FormDescTest::showsTheModel() {
    model_->setCaption("Describe 'cat.gif'");
    model_->setTextDesc("our cat");
    model_->setStopVisible(false);
    FormDesc dialog(*model_);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Describe 'cat.gif'"));
    QCOMPARE(dialog.textDesc()->text(), QString("our cat"));
    // isVisible() is false for any child of a hidden window, so this check means something only
    // after show(); the Cancel check below proves that the window is up.
    QVERIFY(!dialog.buttonStop()->isVisible());
    QVERIFY(dialog.buttonCancel()->isVisible());
    QVERIFY(dialog.buttonOk()->isDefault());
    // Expected sizes go through the twips helpers rather than being written in pixels, so they
    // hold at whatever scale those use.
    QCOMPARE(dialog.size(), vimo::TwipsSize(4680, 1140));
    QCOMPARE(dialog.textDesc()->geometry(), vimo::TwipsRect(120, 180, 4485, 315));
    QCOMPARE(dialog.buttonStop()->geometry(), vimo::TwipsRect(3000, 630, 1035, 405));
    QVERIFY(dialog.font().bold());
    QVERIFY(
        !(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

// Results are 0 for OK, 1 for Cancel and 2 for Stop. Esc is the one way whose result depends on
// the model: 2 while Stop is visible, 1 when it is hidden.
void FormDescTest::buttonsKeysAndCloseBox_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("stopVisible");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << int(OkButton) << true << 0;
    QTest::newRow("Enter") << int(EnterKey) << true << 0;
    QTest::newRow("Cancel") << int(CancelButton) << true << 1;
    QTest::newRow("Stop") << int(StopButton) << true << 2;
    QTest::newRow("Esc stops") << int(EscKey) << true << 2;
    QTest::newRow("Esc without Stop cancels") << int(EscKey) << false << 1;
    QTest::newRow("close box cancels") << int(CloseBox) << true << 1;
}

void FormDescTest::buttonsKeysAndCloseBox() {
    QFETCH(int, way);
    QFETCH(bool, stopVisible);
    QFETCH(int, result);
    model_->setTextDesc("old");
    model_->setStopVisible(stopVisible);
    // No way of leaving gives -1, so a dialog that closed without storing a result would fail the
    // comparison.
    state_->lastResult = -1;
    // Must be armed before showModal, which returns only when the dialog has gone.
    WhenModal<FormDesc>([way](FormDesc* dialog) {
        dialog->textDesc()->setText("new text");
        switch (way) {
        case OkButton:
            dialog->buttonOk()->click();
            break;
        case EnterKey:
            // The key goes to the text field, not to a button, so the row also proves that Enter
            // typed there reaches OK. Esc is sent the same way.
            QTest::keyClick(dialog->textDesc(), Qt::Key_Return);
            break;
        case CancelButton:
            dialog->buttonCancel()->click();
            break;
        case StopButton:
            dialog->buttonStop()->click();
            break;
        case EscKey:
            QTest::keyClick(dialog->textDesc(), Qt::Key_Escape);
            break;
        case CloseBox:
            dialog->close();
            break;
        }
    });
    qtUi_->showModal(*model_);
    QCOMPARE(int(state_->lastResult), result);
    QVERIFY(!model_->shown());
    // Holds for all the ways, Cancel and Stop included: the typed text reaches the model
    // regardless, so a caller has to look at lastResult before using it.
    QCOMPARE(model_->textDesc(), QString("new text"));
    QVERIFY(scripted_->boxes.empty());
}

void FormDescTest::refusedTextKeepsTheDialogOpen() {
    // Carried out of the handler because a failing QVERIFY inside a lambda would leave only the
    // lambda, with the dialog still up.
    bool stayedOpen = false;
    WhenModal<FormDesc>([&stayedOpen](FormDesc* dialog) {
        dialog->textDesc()->setText("don't");
        dialog->buttonOk()->click();
        dialog->textDesc()->clear();
        dialog->buttonOk()->click();
        // Read after both refusals, so one flag covers the two of them; the third text then closes
        // the same showing.
        stayedOpen = dialog->isVisible();
        dialog->textDesc()->setText("a \"quoted\" cat");
        dialog->buttonOk()->click();
    });
    qtUi_->showModal(*model_);
    QVERIFY(stayedOpen);
    QCOMPARE(scripted_->boxes.size(), size_t(2));
    // The apostrophe is what gets refused; double quotes pass, as the last text shows.
    QCOMPARE(scripted_->boxes[0].text,
             QString("You can't have any quotation marks in your description."));
    QCOMPARE(scripted_->boxes[1].text,
             QString("You need to enter a description or hit the Cancel button."));
    QCOMPARE(int(state_->lastResult), 0);
    QCOMPARE(model_->textDesc(), QString("a \"quoted\" cat"));
}

void FormDescTest::menuEnablingFollowsTheMemberList() {
    bindMainWindow();
    QMenu* menu = form_->formMenu()->memberCommands();
    const QStringList items{"menuFilePreview", "menuDelete2", "menuDescribe", "menuExtract",
                            "menuShowInfo"};
    const auto enabledItems = [&] {
        // Emits the signal without popping the menu up: the entries' states are brought up to date
        // at that moment, so reading them without it would give old ones.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        int enabled = 0;
        for (const QString& item : items)
            enabled += form_->formMenu()->action(item)->isEnabled() ? 1 : 0;
        return enabled;
    };
    QCOMPARE(enabledItems(), 0);
    addMember("cat.gif", 10);
    catalogue_->ListMembers();
    // A filled list is not enough; the entries stay off until a line is current.
    QCOMPARE(enabledItems(), 0);
    form_->listFiles()->setCurrentRow(0);
    QCOMPARE(enabledItems(), 5);
}

void FormDescTest::describeItemRewritesTheLine() {
    addMember("cat.gif", 12345);
    bindMainWindow();
    catalogue_->ListMembers();
    // Makes the line both current and selected, the state a click leaves.
    form_->listFiles()->setCurrentRow(0);
    form_->listFiles()->item(0)->setSelected(true);
    QString caption;
    WhenModal<FormDesc>([&caption](FormDesc* dialog) {
        caption = dialog->windowTitle();
        dialog->textDesc()->setText("our cat");
        dialog->buttonOk()->click();
    });
    form_->formMenu()->action("menuDescribe")->trigger();
    QCOMPARE(caption, QString("Describe 'cat.gif'"));
    QCOMPARE(form_->listFiles()->item(0)->text(), QString("cat.gif (12,345 bytes):our cat"));
    // A flag left at 1 would shut out later commands, as the Delete key test shows.
    QCOMPARE(state_->inCommand, uint8_t(0));
}

void FormDescTest::deleteKeyRespectsTheCommandFlag() {
    addMember("cat.gif", 10);
    bindMainWindow();
    catalogue_->ListMembers();
    form_->listFiles()->setCurrentRow(0);
    form_->listFiles()->item(0)->setSelected(true);
    form_->listFiles()->setFocus();

    // Stands for a command still running. No handler is armed for this first press, since no
    // question may appear.
    state_->inCommand = 1;
    QTest::keyClick(form_->listFiles(), Qt::Key_Delete);
    QCOMPARE(members(), 1);

    state_->inCommand = 0;
    QString question;
    // Armed only for the second press; the question must name the member, and Yes must remove it
    // from both the table and the list.
    WhenModal<QMessageBox>([&question](QMessageBox* box) {
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(form_->listFiles(), Qt::Key_Delete);
    QCOMPARE(question, QString("Do you really want to delete 'cat.gif' from the archive?"));
    QCOMPARE(members(), 0);
    QCOMPARE(form_->listFiles()->count(), 0);
}

QTEST_MAIN(FormDescTest)
#include "form_desc_test.moc"
