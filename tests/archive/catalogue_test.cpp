// The archive catalogue: creating, opening, listing and deleting archives, as a user does it
// through the Ui, checked against the database file.

#include "catalogue_fixture.h"

#include <cstring>

namespace vimo::testing {
namespace {

// The whole result of a creation in one place: the row, both lists, the label, the state and the
// boxes in their order. An empty table gives number 1.
TEST_F(CatalogueTest, FirstArchiveGetsNumberOneAndBecomesCurrentWithEmptyMemberList) {
    // An entry left from before, so that the empty member list below shows that creation clears
    // it.
    catalogue_.memberList().add("left over (1 bytes):");
    Create("Cats");

    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});
    EXPECT_TRUE(StoredPassword("Cats").value().isNull()) << "no password: Null";
    EXPECT_EQ(catalogue_.archiveList().texts(), QStringList{"Cats"});
    EXPECT_TRUE(catalogue_.memberList().isEmpty());
    EXPECT_EQ(catalogue_.archiveLabel().text(), "Contents of Cats: 0 files");
    EXPECT_EQ(state_.currentArchiveName, "Cats");
    EXPECT_EQ(state_.currentArchiveNumber, 1);
    // The flag and the busy display have to be off again after a command. While the flag is set,
    // the create, delete and open commands do nothing.
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_EQ(ui_.inputPrompts, QStringList{"Enter the archive name to create:"});
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Question);
    EXPECT_EQ(ui_.boxes[0].text, "Do you want to have a password on this archive?");
    EXPECT_EQ(ui_.boxes[1].style, BoxStyle::Information);
    EXPECT_EQ(ui_.boxes[1].text, "Archive 'Cats' has been created!");
    EXPECT_EQ(ui_.boxes[1].caption, "Vimo 2.0");
    EXPECT_FALSE(ui_.busyOn);
}

TEST_F(CatalogueTest, EmptyOrCancelledNameCreatesNothingAndAsksNothing) {
    // An empty text is OK pressed on an empty field, and nullopt is a cancelled prompt. No answer
    // is queued, because the password question must not come.
    ui_.inputs = {QString(""), std::nullopt};
    catalogue_.CreateNewArchiveCommand();
    catalogue_.CreateNewArchiveCommand();
    EXPECT_TRUE(ArchiveRows().isEmpty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(ui_.inputPrompts.size(), 2);
}

TEST_F(CatalogueTest, DuplicateTestIsExactAndCaseSensitive) {
    Create("Cats");
    CreateRefused("Cats");
    EXPECT_EQ(ErrorTexts(), QStringList{"This archive already exists!"});
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});

    Create("cats");
    Create("Cats "); // a trailing space makes another name
    EXPECT_EQ(ArchiveRows(), (QStringList{"1:Cats", "2:cats", "3:Cats "}));
    // Still the one error from the repeated "Cats": neither "cats" nor the name with a space was
    // taken for a duplicate.
    EXPECT_EQ(ErrorTexts().size(), 1);
    // The list keeps itself sorted: case folded first, then case-sensitively.
    EXPECT_EQ(catalogue_.archiveList().texts(), (QStringList{"Cats", "cats", "Cats "}));
}

TEST_F(CatalogueTest, CreatingRunsUnderTheInCommandFlag) {
    // The scan for duplicates goes through the existing archives, so there is one for it to read.
    AddArchiveRow(1, "Dogs");
    int seen = -1;
    // An injected event runs in the middle of the command, the only moment when the flag can be
    // seen set. The -1 would remain if it never ran.
    ui_.injectedEvents.push_back([&] { seen = state_.inCommand; });
    Create("Cats");
    EXPECT_EQ(seen, 1) << "the duplicate scan lets events run while the flag is set";
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(CatalogueTest, CancelOrCloseBoxInFormPasswordCreatesWithoutPassword) {
    Create("Cats", PressCancel());
    // No script: the dialog's close box.
    ui_.inputs.push_back("Dogs");
    // Yes to the question, but no dialog script is queued, and the scripted Ui then leaves the
    // dialog by its close box.
    ui_.answers.push_back(AnswerYes);
    catalogue_.CreateNewArchiveCommand();

    EXPECT_EQ(ui_.shownDialogs, (QStringList{"formPassword", "formPassword"}));
    EXPECT_EQ(ArchiveRows(), (QStringList{"1:Cats", "2:Dogs"}));
    // Leaving the dialog gives up the password only, not the archive: the row is there, with a
    // null password.
    EXPECT_TRUE(StoredPassword("Cats").value().isNull());
    EXPECT_TRUE(StoredPassword("Dogs").value().isNull());
    EXPECT_EQ(state_.currentArchiveName, "Dogs");
}

TEST_F(CatalogueTest, PasswordIsStoredAsAKeyRecordAndFormKeepsItsTexts) {
    Create("Cats", TypeNewPassword("s3cret", "s3cret"));

    // What is stored must neither equal nor contain the typed text. That it is a key record is
    // shown by opening it, which works only with the right case.
    const QString stored = StoredPassword("Cats").value().toString();
    EXPECT_NE(stored, "s3cret");
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_TRUE(keys::IsKeyRecord(stored)) << stored.toStdString();
    EXPECT_TRUE(keys::OpenKeyRecord(stored, "s3cret"));
    EXPECT_FALSE(keys::OpenKeyRecord(stored, "S3cret"));
    EXPECT_EQ(state_.currentArchiveName, "Cats");

    // The next creation starts with the texts of the first.
    QString shownPassword, shownVerify;
    // The script captures by reference, which is fine because Create runs it before returning. It
    // only looks at the fields and then cancels.
    Create("Dogs", [&](DialogModel& dialog) {
        auto& form = dynamic_cast<FormPasswordModel&>(dialog);
        shownPassword = form.textPassword();
        shownVerify = form.textVerify();
        form.Cancel();
    });
    // formPassword is not cleared between two creations, unlike formGet, which starts empty each
    // time.
    EXPECT_EQ(shownPassword, "s3cret");
    EXPECT_EQ(shownVerify, "s3cret");
}

TEST_F(CatalogueTest, RefusedPasswordKeepsTheDialogOpenUntilAccepted) {
    // Mismatch, then empty, then Cancel: each refusal is one error box, the dialog stays.
    Create("Cats", [](DialogModel& dialog) {
        // The whole exchange is one script, because a refused OK keeps the same dialog open and
        // does not show it anew.
        auto& form = dynamic_cast<FormPasswordModel&>(dialog);
        form.setTextPassword("abc");
        form.setTextVerify("abd");
        form.Ok();
        EXPECT_TRUE(form.shown());
        form.setTextPassword("");
        form.setTextVerify("");
        form.Ok();
        EXPECT_TRUE(form.shown());
        form.Cancel();
    });
    EXPECT_EQ(ErrorTexts(), (QStringList{"Your verification doesn't match your password!",
                                         "You need to enter a password."}));
    EXPECT_TRUE(StoredPassword("Cats").value().isNull());
}

// The archive deleted out of A, B and C, and the number the next one must get.
struct NumberCase {
    const char* deleted;
    int expected;
};

class NewNumberTest : public CatalogueTest, public ::testing::WithParamInterface<NumberCase> {};

// A, B and C have the numbers 1, 2 and 3. Without C the largest is 2, so D gets 3 and the number
// is used again. Without B the largest is still 3, so D gets 4 and the gap at 2 stays.
TEST_P(NewNumberTest, NewArchiveGetsLargestNumberPlusOne) {
    Create("A");
    Create("B");
    Create("C");
    Select({GetParam().deleted});
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();
    Create("D");
    EXPECT_EQ(state_.currentArchiveNumber, GetParam().expected);
    EXPECT_TRUE(ArchiveRows().contains(QString::number(GetParam().expected) + ":D"));
}

INSTANTIATE_TEST_SUITE_P(AfterDeletes, NewNumberTest,
                         ::testing::Values(NumberCase{"C", 3}, NumberCase{"B", 4}));

TEST_F(CatalogueTest, FillArchiveListShowsEveryArchiveSortedWithoutSelection) {
    for (const char* name : {"beta", "Alpha", "gamma", "alpha", "Beta"})
        AddArchiveRow(Count("SELECT count(*) + 1 FROM Archives"), name);
    // The stale, selected entry stands at index 0 of a list not yet filled. Filling has to replace
    // the entries and drop the selection, not add to them.
    catalogue_.archiveList().add("stale");
    catalogue_.archiveList().setSelected(0, true);
    catalogue_.FillArchiveList();
    EXPECT_EQ(catalogue_.archiveList().texts(),
              (QStringList{"Alpha", "alpha", "Beta", "beta", "gamma"}));
    EXPECT_TRUE(catalogue_.archiveList().selectedIndexes().isEmpty());
    EXPECT_EQ(catalogue_.archiveList().current(), -1);
    // Reading the list must not leave a transaction open.
    EXPECT_FALSE(db_.InTransaction());
}

// The archive has number 4 but comes first in the list, so taking the list position for the number
// would find no members. The member of number 5 must not appear.
TEST_F(CatalogueTest, OpeningListsMembersByNameWithTheirLines) {
    AddArchiveRow(4, "Cats");
    AddArchiveRow(5, "Dogs");
    AddMemberRow(4, "tom.gif", 12345, "our cat");
    AddMemberRow(4, "empty.bmp", 0);
    AddMemberRow(4, "Zed.jpg", 1234567, "");
    AddMemberRow(5, "rex.gif", 10);
    catalogue_.FillArchiveList();

    DoubleClick("Cats");
    EXPECT_TRUE(ui_.shownDialogs.isEmpty()) << "no password: formGet is never shown";
    // Members come in the order of their exact characters, so "Zed.jpg" stands before "empty.bmp".
    // The archive list would fold case and put it last. A null and an empty description look the
    // same.
    EXPECT_EQ(catalogue_.memberList().texts(),
              (QStringList{"Zed.jpg (1,234,567 bytes):", "empty.bmp (0 bytes):",
                           "tom.gif (12,345 bytes):our cat"}));
    EXPECT_EQ(state_.currentArchiveName, "Cats");
    EXPECT_EQ(state_.currentArchiveNumber, 4);
    EXPECT_EQ(state_.memberCount, 3);
    EXPECT_EQ(catalogue_.archiveLabel().text(), "Contents of Cats: 3 files");
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_FALSE(ui_.busyOn);
}

TEST_F(CatalogueTest, ListingReadsTheMemberIndexAloneInANewDatabase) {
    // A table row starts with the stored bytes' first page; the index holds every column the
    // list shows, so the listing time does not grow with the members' sizes.
    db_.OpenSlot("EXPLAIN QUERY PLAN " + kMemberListQuery, 3, {4});
    QStringList plan;
    for (; !db_.SlotAtEnd(3); db_.Slot(3)->MoveNext())
        plan << db_.FieldText("detail", 3).value_or(QString());
    // Exactly one step is expected. A second one would mean that SQLite sorts the rows itself
    // because the index does not deliver them by name.
    EXPECT_EQ(plan, QStringList{"SEARCH Graphics USING COVERING INDEX GraphicsByArchiveAndName "
                                "(ArchiveNumber=?)"});
}

TEST_F(CatalogueTest, CommandsThatChangeTheArchiveDoNothingWhileACommandRuns) {
    AddArchiveRow(1, "Dogs");
    catalogue_.FillArchiveList();
    Select({"Dogs"});
    // Set by hand, as if another command were waiting in a dialog while the user picks a menu
    // item. Both commands must return without asking anything and leave the flag to its owner.
    state_.inCommand = 1;
    catalogue_.CreateNewArchiveCommand();
    catalogue_.DeleteArchiveMenuCommand();
    EXPECT_TRUE(ui_.inputPrompts.isEmpty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Dogs"});
    EXPECT_EQ(state_.inCommand, 1) << "the running command keeps its flag";
}

// Only 1 takes the singular; 0 and 12 both take "files". The archives are opened one after the
// other, so each count must also replace the one before.
TEST_F(CatalogueTest, LabelCountsOneFileZeroFilesAndMany) {
    const struct {
        const char* archive;
        int members;
        const char* label;
    } cases[] = {{"One", 1, "Contents of One: 1 file"},
                 {"None", 0, "Contents of None: 0 files"},
                 {"Twelve", 12, "Contents of Twelve: 12 files"}};
    int number = 0;
    for (const auto& c : cases) {
        AddArchiveRow(++number, c.archive);
        for (int i = 0; i < c.members; ++i)
            AddMemberRow(number, QString("m%1.gif").arg(i), 1);
    }
    catalogue_.FillArchiveList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        DoubleClick(c.archive);
        EXPECT_EQ(catalogue_.archiveLabel().text(), c.label);
        EXPECT_EQ(catalogue_.memberList().count(), c.members);
        EXPECT_EQ(state_.memberCount, c.members);
    }
}

// A protected archive "Safe" beside an open, current archive "Cats" with one member.
class ProtectedArchiveTest : public CatalogueTest {
protected:
    // The base SetUp comes first because it makes and opens the database that the rows go into.
    // Opening "Cats" gives the tests something that a failed attempt could wrongly replace.
    void SetUp() override {
        CatalogueTest::SetUp();
        AddArchiveRow(1, "Cats");
        AddArchiveRow(2, "Safe", SecretHash());
        AddMemberRow(1, "tom.gif", 5);
        AddMemberRow(2, "hidden.gif", 7);
        catalogue_.FillArchiveList();
        DoubleClick("Cats");
        ui_.boxes.clear();
    }
    // A refused opening must change none of these: name, number, members and label still belong to
    // "Cats", and the flag is released.
    void ExpectCatsStillCurrent() {
        EXPECT_EQ(state_.currentArchiveName, "Cats");
        EXPECT_EQ(state_.currentArchiveNumber, 1);
        EXPECT_EQ(catalogue_.memberList().texts(), QStringList{"tom.gif (5 bytes):"});
        EXPECT_EQ(catalogue_.archiveLabel().text(), "Contents of Cats: 1 file");
        EXPECT_EQ(state_.inCommand, 0);
    }
};

TEST_F(ProtectedArchiveTest, CancelOrCloseBoxLeavesThePreviousArchiveCurrent) {
    // Only the first attempt has a script. The second finds none and ends with the close box.
    ui_.dialogScripts.push_back(PressCancel());
    DoubleClick("Safe");
    DoubleClick("Safe"); // close box
    EXPECT_EQ(ui_.shownDialogs, (QStringList{"formGet", "formGet"}));
    // Giving up is not an error, so no box appears. A wrong password does bring one.
    EXPECT_TRUE(ui_.boxes.empty());
    ExpectCatsStillCurrent();
}

TEST_F(ProtectedArchiveTest, WrongPasswordIsRefusedAndRightOneOpens) {
    // Differs from the stored password only in its first letter, which is enough to be refused.
    ui_.dialogScripts.push_back(TypePassword("Secret"));
    DoubleClick("Safe");
    EXPECT_EQ(ErrorTexts(), QStringList{"Incorrect password!"});
    ExpectCatsStillCurrent();

    ui_.dialogScripts.push_back(TypePassword("secret"));
    DoubleClick("Safe");
    EXPECT_EQ(state_.currentArchiveName, "Safe");
    EXPECT_EQ(catalogue_.memberList().texts(), QStringList{"hidden.gif (7 bytes):"});
    // The form must not keep the password after a successful opening either.
    EXPECT_TRUE(catalogue_.formGet().textPassword().isEmpty()) << "typed password not kept";
    // The Argon2id string gave way to a key record for the same password, held while the
    // archive is current.
    const QString record = StoredPassword("Safe").value().toString();
    EXPECT_TRUE(keys::IsKeyRecord(record)) << record.toStdString();
    const auto opened = keys::OpenKeyRecord(record, "secret");
    ASSERT_TRUE(opened);
    // Archive 2 is "Safe". The pointer is good only while that archive is current: further down,
    // opening "Cats" makes KeyOf(2) null.
    const ArchiveKey* held = db_.KeyOf(2);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->id, opened->id);
    // Id and key bytes both match what the stored record gives for the password, so the key held
    // in memory is the one in the database and not another made on the side.
    EXPECT_EQ(0, memcmp(held->key->data(), opened->key->data(), keys::DataKey::kSize));
    // Opening another archive drops it.
    DoubleClick("Cats");
    EXPECT_EQ(db_.KeyOf(2), nullptr);
}

TEST_F(CatalogueTest, PasswordKeptInTheClearByAnotherProgramIsComparedExactly) {
    AddArchiveRow(1, "Old", "Pa$$w0rd");
    catalogue_.FillArchiveList();
    // The scripts are used in this order, one for each DoubleClick: first the wrong case, then the
    // exact text.
    ui_.dialogScripts = {TypePassword("pa$$w0rd"), TypePassword("Pa$$w0rd")};
    DoubleClick("Old");
    EXPECT_EQ(ErrorTexts(), QStringList{"Incorrect password!"});
    // The wrong attempt leaves no archive current, since none was open before it.
    EXPECT_TRUE(state_.currentArchiveName.isEmpty());
    DoubleClick("Old");
    EXPECT_EQ(state_.currentArchiveName, "Old");
    // The password in the clear gave way to a key record.
    const QString record = StoredPassword("Old").value().toString();
    // Opening replaces the readable password with a record that the same password opens, so the
    // user notices no change.
    EXPECT_TRUE(keys::OpenKeyRecord(record, "Pa$$w0rd")) << record.toStdString();
    EXPECT_NE(db_.KeyOf(1), nullptr);
}

TEST_F(CatalogueTest, OpenDoesNothingDuringACommandOrWithoutCurrentEntry) {
    AddArchiveRow(1, "Cats");
    catalogue_.FillArchiveList();
    catalogue_.OpenArchive(); // no current entry
    // The entry exists and becomes current, but the flag belongs to another command: opening
    // returns at once and must not reset it.
    state_.inCommand = 1;
    DoubleClick("Cats");
    EXPECT_EQ(state_.inCommand, 1);
    EXPECT_TRUE(state_.currentArchiveName.isEmpty());
    EXPECT_EQ(catalogue_.archiveLabel().text(), "No Archive Chosen");

    // A name another program deleted meanwhile opens nothing.
    state_.inCommand = 0;
    // The row goes away behind the catalogue's back. The list still shows the name, so DoubleClick
    // finds it and the catalogue has to cope with the missing row, releasing its flag as well.
    ASSERT_TRUE(db_.Execute("DELETE FROM Archives"));
    DoubleClick("Cats");
    EXPECT_TRUE(state_.currentArchiveName.isEmpty());
    EXPECT_EQ(state_.inCommand, 0);
}

// Deleting takes the archive's members along, which the two counts show: none left for number 1,
// one still there for number 2. Since the open archive is gone, the view returns to its starting
// state.
TEST_F(CatalogueTest, DeletingTheCurrentArchiveClearsMemberListAndLabel) {
    AddArchiveRow(1, "Cats");
    AddArchiveRow(2, "Dogs");
    AddMemberRow(1, "tom.gif", 5);
    AddMemberRow(2, "rex.gif", 6);
    catalogue_.FillArchiveList();
    DoubleClick("Cats");

    // Opening made "Cats" current but did not select it, and deleting looks at the selection.
    Select({"Cats"});
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();

    EXPECT_EQ(ArchiveRows(), QStringList{"2:Dogs"});
    EXPECT_EQ(Count("SELECT count(*) FROM Graphics WHERE ArchiveNumber=1"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM Graphics WHERE ArchiveNumber=2"), 1);
    EXPECT_TRUE(catalogue_.memberList().isEmpty());
    EXPECT_TRUE(state_.currentArchiveName.isEmpty());
    EXPECT_EQ(catalogue_.archiveLabel().text(), "No Archive Chosen");
    EXPECT_EQ(catalogue_.archiveList().texts(), QStringList{"Dogs"});
    // Takes the last two boxes, the question and the report, so boxes shown earlier would not
    // matter.
    EXPECT_EQ(BoxTexts().mid(BoxTexts().size() - 2),
              (QStringList{"Are you sure that you want to delete the following archives: Cats ?",
                           "The following archives were deleted: Cats"}));
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_FALSE(ui_.busyOn);
}

TEST_F(CatalogueTest, DeletingAnotherArchiveLeavesTheMemberListUntouched) {
    AddArchiveRow(1, "Cats");
    AddArchiveRow(2, "Dogs");
    AddMemberRow(1, "tom.gif", 5);
    catalogue_.FillArchiveList();
    DoubleClick("Cats");
    // "Dogs" is selected while "Cats" stays current, so deleting must tell the two apart and leave
    // the open archive's name, members and label as they are.
    Select({"Dogs"});
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();

    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});
    EXPECT_EQ(state_.currentArchiveName, "Cats");
    EXPECT_EQ(catalogue_.memberList().texts(), QStringList{"tom.gif (5 bytes):"});
    EXPECT_EQ(catalogue_.archiveLabel().text(), "Contents of Cats: 1 file");
}

TEST_F(CatalogueTest, ThreeSelectedOneProtectedAndCancelledDeletesTheOtherTwo) {
    AddArchiveRow(1, "A");
    AddArchiveRow(2, "B", SecretHash());
    AddArchiveRow(3, "C");
    catalogue_.FillArchiveList();
    Select({"A", "B", "C"});
    ui_.answers.push_back(AnswerYes);
    // One script is enough, since only B has a password. Cancelling skips B without an error box,
    // and the report names just the two that went.
    ui_.dialogScripts.push_back(PressCancel());
    catalogue_.DeleteArchiveMenuCommand();

    EXPECT_EQ(ArchiveRows(), QStringList{"2:B"});
    EXPECT_EQ(BoxTexts(),
              (QStringList{"Are you sure that you want to delete the following archives: A, B, C ?",
                           "The following archives were deleted: A, C"}));
    EXPECT_EQ(catalogue_.archiveList().texts(), QStringList{"B"});
}

TEST_F(CatalogueTest, ProtectedArchivesAreDeletedOnlyWithTheirPassword) {
    AddArchiveRow(1, "Right", SecretHash());
    AddArchiveRow(2, "Wrong", SecretHash());
    catalogue_.FillArchiveList();
    Select({"Right", "Wrong"});
    ui_.answers.push_back(AnswerYes);
    // The passwords are asked for in list order, so the first script belongs to "Right" and the
    // second to "Wrong". One refusal does not undo the deletion before it.
    ui_.dialogScripts = {TypePassword("secret"), TypePassword("wrong")};
    catalogue_.DeleteArchiveMenuCommand();

    EXPECT_EQ(ArchiveRows(), QStringList{"2:Wrong"});
    EXPECT_EQ(ErrorTexts(), QStringList{"Incorrect password!"});
    EXPECT_EQ(BoxTexts().last(), "The following archives were deleted: Right");
}

TEST_F(CatalogueTest, DeleteAskedNothingSelectedOrAnsweredNoDeletesNothing) {
    AddArchiveRow(1, "Cats");
    catalogue_.FillArchiveList();
    catalogue_.DeleteArchiveMenuCommand(); // nothing selected: not even the question
    EXPECT_TRUE(ui_.boxes.empty());

    Select({"Cats"});
    ui_.answers.push_back(AnswerNo);
    catalogue_.DeleteArchiveMenuCommand();
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});
    // The question is the only box: after No there is no report.
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_TRUE(catalogue_.archiveList().isSelected(0)) << "the list was not refilled";
}

// The key and the menu item both delete the selected archives but treat the flag differently. The
// key only checks that it is clear, while the menu item sets it for as long as it runs.
TEST_F(CatalogueTest, DeleteKeyIsIgnoredDuringACommandAndDoesNotSetTheFlag) {
    AddArchiveRow(1, "Cats");
    catalogue_.FillArchiveList();
    Select({"Cats"});
    state_.inCommand = 1;
    catalogue_.DeleteKeyInArchiveList();
    EXPECT_TRUE(ui_.boxes.empty());

    state_.inCommand = 0;
    int seen = -1;
    // Runs in the middle of the deletion. 0 shows that the key left the flag clear, and the -1
    // would show that the event never ran.
    ui_.injectedEvents.push_back([&] { seen = state_.inCommand; });
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteKeyInArchiveList();
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(ArchiveRows().isEmpty());

    // The menu item runs under the flag (and does nothing while another command holds it).
    AddArchiveRow(2, "Dogs");
    catalogue_.FillArchiveList();
    Select({"Dogs"});
    ui_.injectedEvents.push_back([&] { seen = state_.inCommand; });
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();
    // The same event now sees 1, set by the menu command, which puts it back to 0 at the end.
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(ArchiveRows().isEmpty());
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(CatalogueTest, ArchiveThatCannotBeStoredIsReportedAndNotMadeCurrent) {
    AddArchiveRow(1, "Cats");
    AddMemberRow(1, "tom.gif", 5);
    catalogue_.FillArchiveList();
    DoubleClick("Cats");
    // The database refuses the new row (triggers in a file never run).
    ASSERT_TRUE(
        db_.Execute("ALTER TABLE Archives ADD COLUMN Refused INTEGER CHECK (Name <> 'Dogs')"));
    // Drops boxes from the opening, so that those below come from the failed creation.
    ui_.boxes.clear();
    // The name and the answer are accepted, so the failure comes only when the row is written.
    // Nothing may have been switched to the new archive by then: list, members and current archive
    // are those of "Cats".
    Create("Dogs");

    EXPECT_EQ(ErrorTexts(), QStringList{"The archive 'Dogs' could not be created."});
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});
    EXPECT_EQ(state_.currentArchiveName, "Cats");
    EXPECT_EQ(state_.currentArchiveNumber, 1);
    EXPECT_EQ(catalogue_.archiveList().texts(), QStringList{"Cats"});
    EXPECT_EQ(catalogue_.memberList().count(), 1);
    EXPECT_FALSE(ui_.busyOn);
}

// Archive and members are deleted together or not at all. When the member cannot go, the row of
// "Cats" stays too, and the command carries on with "Dogs".
TEST_F(CatalogueTest, ArchiveWhoseMembersCannotBeDeletedIsKeptWhole) {
    AddArchiveRow(1, "Cats");
    AddArchiveRow(2, "Dogs");
    AddMemberRow(1, "tom.gif", 5);
    // Another table holds on to the member, so the database refuses to delete it.
    ASSERT_TRUE(db_.Execute("PRAGMA foreign_keys = ON"));
    // SQLite accepts a foreign key only to a column that is unique, and the Kept table refers to
    // the member by its name.
    ASSERT_TRUE(db_.Execute("CREATE UNIQUE INDEX GraphicsNames ON Graphics (Name)"));
    ASSERT_TRUE(db_.Execute("CREATE TABLE Kept (Name TEXT REFERENCES Graphics (Name))"));
    ASSERT_TRUE(db_.Execute("INSERT INTO Kept (Name) VALUES (?)", {"tom.gif"}));
    catalogue_.FillArchiveList();
    Select({"Cats", "Dogs"});
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();

    EXPECT_EQ(ErrorTexts(), QStringList{"The archive 'Cats' could not be deleted."});
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Cats"});
    EXPECT_EQ(Count("SELECT count(*) FROM Graphics"), 1);
    EXPECT_EQ(BoxTexts().last(), "The following archives were deleted: Dogs");
    // The failed deletion must be rolled back fully. A transaction left open would take in
    // whatever is written next.
    EXPECT_FALSE(db_.InTransaction());
}

// Names that would change a statement spliced together from texts.
class OddNameTest : public CatalogueTest, public ::testing::WithParamInterface<const char*> {};

// Takes one name through creating, listing, opening, the duplicate check and deleting. "Keep" and
// its member stand beside it and must survive, which a statement that matched too much would not
// allow.
TEST_P(OddNameTest, IsCreatedListedOpenedAndDeletedExactly) {
    const QString name = QString::fromUtf8(GetParam());
    AddArchiveRow(1, "Keep");
    AddMemberRow(1, "keep.gif", 1);
    catalogue_.FillArchiveList();

    Create(name);
    EXPECT_TRUE(ErrorTexts().isEmpty()) << ErrorTexts().join('|').toStdString();
    EXPECT_EQ(ArchiveRows(), (QStringList{"1:Keep", "2:" + name}));
    EXPECT_TRUE(catalogue_.archiveList().texts().contains(name));
    EXPECT_EQ(BoxTexts().last(), "Archive '" + name + "' has been created!");

    // Number 2 is the archive just created, the largest number so far plus one.
    AddMemberRow(2, name + ".gif", 3);
    catalogue_.FillArchiveList();
    DoubleClick(name);
    EXPECT_EQ(state_.currentArchiveNumber, 2);
    EXPECT_EQ(catalogue_.memberList().texts(), QStringList{name + ".gif (3 bytes):"});
    EXPECT_EQ(catalogue_.archiveLabel().text(), "Contents of " + name + ": 1 file");

    // The duplicate check has to recognise the odd name as well, exactly as it was stored.
    CreateRefused(name);
    EXPECT_EQ(ErrorTexts(), QStringList{"This archive already exists!"});

    Select({name});
    ui_.answers.push_back(AnswerYes);
    catalogue_.DeleteArchiveMenuCommand();
    EXPECT_EQ(ArchiveRows(), QStringList{"1:Keep"});
    // Only the member of "Keep" is left.
    EXPECT_EQ(Count("SELECT count(*) FROM Graphics"), 1);
    EXPECT_EQ(BoxTexts().last(), "The following archives were deleted: " + name);
    // The deleted archive was the open one, so the label goes back to its starting text.
    EXPECT_EQ(catalogue_.archiveLabel().text(), "No Archive Chosen");
}

// Quotes of both kinds, the LIKE wildcards % and _, a semicolon, a piece of SQL that would drop
// the table, and letters outside ASCII given as UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         ::testing::Values("O'Brien's cats", "say \"cheese\"", "100%_done", "a;b",
                                           "Robert'); DROP TABLE Archives;--",
                                           "M\xC3\xBCller \xE5\x86\x99\xE7\x9C\x9F"));

} // namespace
} // namespace vimo::testing
