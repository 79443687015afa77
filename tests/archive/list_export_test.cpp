// "Export List" and "Search" over a database of their own: the file's exact bytes, the
// password step, names that cannot be file names, a list that is replaced only whole, and
// the search's selection and messages.

#include "archive/list_export.h"
#include "archive/member_commands.h"
#include "catalogue_fixture.h"

#include <QDir>

namespace vimo::testing {
namespace {

// Runs the export and search commands against a small database with two open archives and one
// protected by a password, and checks the written files, the message boxes and the selection.
// SetUp makes the temporary folder the working folder, because exported lists are written there,
// and TearDown restores the previous one. Export makes an archive current and starts the command,
// while Search queues a script that plays the user in the dialog before it starts the command.
// Replies to a dialog must be queued before the command that shows it.
class ListExportTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // The list goes into the working folder.
        before_ = QDir::currentPath();
        // The working folder belongs to the whole process, so the old one is noted first and must
        // be restored after each test.
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        AddArchiveRow(1, "Cats");
        AddMemberRow(1, "tabby.gif", 12345, "our cat");
        AddMemberRow(1, "alley.bmp", 512);
        // This name has 36 characters, more than the 32 of the name column, and the next one has
        // 28 + 4 = 32 and fills it exactly. Neither leaves room for padding.
        AddMemberRow(1, QString(32, 'n') + ".jpg", 1234567, "long");
        AddMemberRow(1, QString(28, 'x') + ".tif", 0, "exactly 32");
        AddArchiveRow(2, "Dogs");
        AddMemberRow(2, "rex.pcx", 10);
        AddArchiveRow(3, "Locked", SecretHash());
        AddMemberRow(3, "secret.tga", 7, "hidden");
        catalogue_.FillArchiveList();
    }
    void TearDown() override {
        // Restored before the base class cleans up, so the temporary folder is no longer the
        // working folder by then.
        QDir::setCurrent(before_);
        CatalogueTest::TearDown();
    }

    // The command works on the current entry of the archive list, so selecting is not enough; the
    // named archive has to be made current.
    bool Export(const QString& archive) {
        catalogue_.archiveList().setCurrent(catalogue_.archiveList().indexOf(archive));
        return commands_.ExportListCommand();
    }
    // The member list's selection, as its lines.
    QStringList Selected() {
        QStringList lines;
        for (const int index : catalogue_.memberList().selectedIndexes())
            lines << catalogue_.memberList().text(index);
        return lines;
    }
    void Search(const QString& text) {
        ui_.dialogScripts.push_back([text, this](DialogModel& dialog) {
            // The cast to a reference throws if the command shows some other kind of dialog.
            auto& form = dynamic_cast<FormDescModel&>(dialog);
            EXPECT_EQ(form.caption(), "Search string");
            EXPECT_TRUE(form.textDesc().isEmpty());
            EXPECT_FALSE(form.stopVisible());
            form.setTextDesc(text);
            form.Ok();
            // Noted before Cancel, because afterwards a refused text could no longer be told from
            // an accepted one. Ok leaves the dialog shown when it refuses the text, and Cancel is
            // then needed to let the command end.
            searchDialogOpen_ = form.shown();
            if (form.shown())
                form.Cancel();
        });
        commands_.SearchCommand();
    }

    QString before_;
    MemberCommands members_{state_, helpers_, db_, catalogue_, [] {}};
    // Constructed from members_, which therefore has to stay declared above it.
    ArchiveListCommands commands_{state_, helpers_, db_, catalogue_, members_};
    bool searchDialogOpen_ = false;
};

TEST_F(ListExportTest, ExportWritesTheHeadingAndOneLinePerMemberInNameOrder) {
    ASSERT_TRUE(Export("Cats"));
    // Names are padded to 32 characters and followed directly by description and size. alley.bmp
    // has 9 characters and gets 23 spaces, while a name of 32 or more is neither cut nor separated
    // from its description.
    const QByteArray expected = "Contents of Cats:\r\n"
                                "\r\n"
                                "\r\n"
                                "Graphic                         Description\r\n"
                                "============                    ===========\r\n"
                                "\r\n"
                                "alley.bmp                       (512 bytes)\r\n"
                                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.jpglong(1,234,567 bytes)\r\n"
                                "tabby.gif                       our cat(12,345 bytes)\r\n"
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxx.tifexactly 32(0 bytes)\r\n";
    EXPECT_EQ(ReadFile("Cats.list").toStdString(), expected.toStdString());
    EXPECT_EQ(BoxTexts(), QStringList{"Cats.list was created!"});
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Plain);
    EXPECT_TRUE(ui_.boxes[0].busyWhileShown);
    // The busy state goes on once and off once, and the box above appears between the two.
    EXPECT_EQ(ui_.busyHistory, (std::vector<bool>{true, false}));
    EXPECT_EQ(state_.inCommand, 0);
    // Nothing else is left in the working folder.
    EXPECT_EQ(Entries(), (QStringList{"Cats.list", "vimo20.mdb"}));
}

TEST_F(ListExportTest, ExportReplacesAnOlderListAndWritesUtf8) {
    // Much longer than the new list, so old bytes would remain at the end if the file were
    // overwritten without being shortened.
    WriteFile("Dogs.list", QByteArray(100000, 'o'));
    AddMemberRow(2, QString::fromUtf8("über.gif"), 2048, QString::fromUtf8("grün"));
    ASSERT_TRUE(Export("Dogs"));
    const QByteArray list = ReadFile("Dogs.list");
    EXPECT_TRUE(list.startsWith("Contents of Dogs:\r\n"));
    EXPECT_TRUE(list.contains("rex.pcx                         (10 bytes)\r\n"));
    // The padding counts characters, not bytes: the name has 8 characters, so 24 spaces follow,
    // although it takes 9 bytes in UTF-8.
    EXPECT_TRUE(list.endsWith(QString::fromUtf8("über.gif").toUtf8() + QByteArray(24, ' ') +
                              QString::fromUtf8("grün(2,048 bytes)\r\n").toUtf8()));
    // Looks for a run of eleven o's, which could come only from the old contents.
    EXPECT_FALSE(list.contains('o' + QByteArray(10, 'o')));
}

TEST_F(ListExportTest, ExportOfAProtectedArchiveAsksForItsPassword) {
    ui_.dialogScripts.push_back(TypePassword("wrong"));
    EXPECT_FALSE(Export("Locked"));
    EXPECT_EQ(ErrorTexts(), QStringList{"Incorrect password!"});
    ui_.dialogScripts.push_back(PressCancel());
    EXPECT_FALSE(Export("Locked"));
    EXPECT_FALSE(QFile::exists(Path("Locked.list")));

    // Drops the box of the wrong password, so that the last check sees the boxes of the successful
    // export alone.
    ui_.boxes.clear();
    ui_.dialogScripts.push_back(TypePassword("secret"));
    ASSERT_TRUE(Export("Locked"));
    EXPECT_TRUE(
        ReadFile("Locked.list").endsWith("secret.tga                      hidden(7 bytes)\r\n"));
    EXPECT_EQ(BoxTexts(), QStringList{"Locked.list was created!"});
}

TEST_F(ListExportTest, ExportRefusesNamesThatAreNotFileNamesAndWritesNothing) {
    // The folder exists, so sub/x.list could be created if the name were taken as a path. Its
    // refusal has to come from the name check, not from a missing folder.
    QDir().mkpath(Path("sub"));
    for (const QString name : {"sub/x", "..", ".", "../escape"}) {
        SCOPED_TRACE(name.toStdString());
        AddArchiveRow(9, name);
        catalogue_.FillArchiveList();
        ui_.boxes.clear();
        EXPECT_FALSE(Export(name));
        EXPECT_EQ(ErrorTexts(),
                  QStringList{"The archive name '" + name + "' cannot be used as a file name."});
        EXPECT_EQ(state_.inCommand, 0);
        // The number 9 is used again in the next round, so the row must go first.
        ASSERT_TRUE(db_.Execute("DELETE FROM Archives WHERE Number=9"));
    }
    EXPECT_EQ(Entries(), (QStringList{"sub", "vimo20.mdb"}));
    EXPECT_TRUE(QDir(Path("sub")).isEmpty());
    // This path lies beside the temporary folder, where the listing of Entries would not show it.
    EXPECT_FALSE(QFile::exists(Path("../escape.list")));
}

TEST_F(ListExportTest, AListThatCannotBeWrittenIsReportedAndLeavesNothing) {
    // A folder holds the name: the list cannot take it.
    ASSERT_TRUE(QDir().mkpath(Path("Cats.list/inside")));
    EXPECT_FALSE(Export("Cats"));
    EXPECT_EQ(ErrorTexts(), QStringList{"Couldn't write Cats.list"});
    EXPECT_TRUE(QFileInfo(Path("Cats.list/inside")).isDir());
    EXPECT_EQ(Entries(), (QStringList{"Cats.list", "vimo20.mdb"}));
    EXPECT_EQ(ui_.busyHistory.back(), false);
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(ListExportTest, ExportStartedInAnotherCommandsPauseKeepsItsFlagAndSlot) {
    // Another command holds the flag and slot 0.
    state_.inCommand = 1;
    db_.OpenSlot("SELECT Name FROM Archives ORDER BY Name", 0);
    // In name order the rows are Cats, Dogs and Locked, so slot 0 now stands on the second one.
    // Finding Dogs there afterwards shows that the export neither moved nor reopened the slot.
    db_.Slot(0)->MoveNext();
    ASSERT_TRUE(Export("Dogs"));
    // The flag was set by someone else, so the export must leave it at 1 and not clear it on its
    // way out.
    EXPECT_EQ(state_.inCommand, 1);
    EXPECT_EQ(db_.FieldText("Name", 0), "Dogs");
    // No current entry: nothing.
    catalogue_.archiveList().setCurrent(-1);
    ui_.boxes.clear();
    EXPECT_FALSE(commands_.ExportListCommand());
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ListExportTest, SearchSelectsTheLinesThatHoldTheTextInAnyCase) {
    DoubleClick("Cats");
    catalogue_.memberList().setSelected(0, true); // replaced by the search
    Search("CAT");
    EXPECT_EQ(Selected(), QStringList{"tabby.gif (12,345 bytes):our cat"});
    EXPECT_EQ(BoxTexts(),
              QStringList{" 1 occurences were found: tabby.gif (12,345 bytes):our cat"});

    ui_.boxes.clear();
    // Matches "long" and "our cat", both in the descriptions. The lines of alley.bmp and of the x
    // name contain no o.
    Search("O");
    const QStringList both{QString(32, 'n') + ".jpg (1,234,567 bytes):long",
                           "tabby.gif (12,345 bytes):our cat"};
    EXPECT_EQ(Selected(), both);
    EXPECT_EQ(BoxTexts(), QStringList{" 2 occurences were found: " + both.join(',')});

    ui_.boxes.clear();
    Search("bytes");
    EXPECT_EQ(Selected().size(), 4);

    ui_.boxes.clear();
    Search("DOG");
    EXPECT_TRUE(Selected().isEmpty());
    // The message shows the text in lower case, although DOG was typed.
    EXPECT_EQ(BoxTexts(), QStringList{"'dog' was not found!"});
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Plain);
}

TEST_F(ListExportTest, SearchNeedsAnArchiveAFreeCommandAndAnAcceptedText) {
    commands_.SearchCommand();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Information);
    EXPECT_EQ(ui_.boxes[0].text, kSearchWithoutArchive);

    DoubleClick("Cats");
    ui_.boxes.clear();
    // No dialog script is queued for this call, and the command has to return before it needs one.
    state_.inCommand = 1;
    commands_.SearchCommand(); // no dialog is shown while a command runs
    state_.inCommand = 0;
    EXPECT_TRUE(ui_.boxes.empty());

    // A text with an apostrophe is refused by the dialog, which stays open; its Cancel then
    // ends the search with the selection untouched.
    catalogue_.memberList().setSelected(1, true);
    Search("cat's");
    EXPECT_TRUE(searchDialogOpen_);
    EXPECT_EQ(ErrorTexts().size(), 1);
    EXPECT_EQ(Selected().size(), 1);
    EXPECT_EQ(state_.inCommand, 0);
}

} // namespace
} // namespace vimo::testing
