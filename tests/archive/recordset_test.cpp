// Slots and recordsets: scans, counts, reads, bound values, adding, editing, deleting and
// transactions.

#include "archive/database.h"
#include "archive/sqlite_handles.h"
#include "db_test_util.h"

namespace vimo::testing {
namespace {

// Gives each test a fresh in-memory database with the two tables the statements use. Neither table
// declares a key, so rows are identified by SQLite's own rowid. The helpers work through numbered
// slots of db_: AddArchive and Names reopen slot 0 and so replace what a test had open there,
// while CountRows uses slot 3 and leaves slot 0 as it was.
class SlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db_.OpenArchiveDatabase(":memory:"), 0);
        ASSERT_TRUE(
            db_.Execute("CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT)"));
        ASSERT_TRUE(db_.Execute("CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, "
                                "FileSize INTEGER, PreviewSize INTEGER, Description TEXT, "
                                "PreviewStuff BLOB, FileStuff BLOB)"));
    }
    // Adds one row through the table recordset in slot 0. A null password leaves the column
    // unassigned, while an empty string that is not null is still stored. It returns void because
    // the ASSERT macros return from the function they stand in.
    void AddArchive(int number, const QString& name, const QVariant& password = QVariant()) {
        db_.OpenSlot("Archives", 0);
        Recordset* rs = db_.Slot(0);
        ASSERT_NE(rs, nullptr);
        ASSERT_TRUE(rs->AddNew());
        ASSERT_TRUE(db_.SetField("Number", number, 0));
        ASSERT_TRUE(db_.SetField("Name", name, 0));
        if (!password.isNull()) {
            ASSERT_TRUE(db_.SetField("Password", password, 0));
        }
        ASSERT_TRUE(rs->Update());
    }
    // The table name is joined into the text because SQL cannot bind a name as a value.
    int CountRows(const QString& table) {
        db_.OpenSlot("SELECT count(*) FROM " + table, 3);
        return db_.FieldLongAt(0, 3);
    }
    // A Null name turns into "<null>", so it shows up in a comparison instead of looking like an
    // empty name. The slot is left open at its end.
    QStringList Names() {
        QStringList names;
        for (db_.OpenSlot("SELECT Name FROM Archives ORDER BY Number", 0); !db_.SlotAtEnd(0);
             db_.Slot(0)->MoveNext())
            names << db_.FieldText("Name", 0).value_or("<null>");
        return names;
    }

    ArchiveDatabase db_;
};

// With no current row, FieldText gives nullopt but FieldLong gives 1. A caller cannot tell that 1
// from a stored 1 and has to check SlotAtEnd first.
TEST_F(SlotTest, CountOnEmptyResultIsZeroAndDoesNotMove) {
    db_.OpenSlot("SELECT Name FROM Archives", 0);
    EXPECT_TRUE(db_.SlotAtEnd(0));
    EXPECT_EQ(db_.CountSlotRecords(0), 0);
    EXPECT_TRUE(db_.SlotAtEnd(0));
    EXPECT_EQ(db_.FieldText("Name", 0), std::nullopt);
    EXPECT_EQ(db_.FieldLong("Name", 0), 1);
}

// Two moves make the third row current; counting then returns 3 and goes back to the first, so
// Number reads 1. Code that counts in the middle of a scan loses its place.
TEST_F(SlotTest, CountOnThreeRowsLeavesFirstRowCurrent) {
    AddArchive(1, "one");
    AddArchive(2, "two");
    AddArchive(3, "three");
    db_.OpenSlot("SELECT Number, Name FROM Archives ORDER BY Number", 0);
    db_.Slot(0)->MoveNext();
    db_.Slot(0)->MoveNext();
    EXPECT_EQ(db_.CountSlotRecords(0), 3);
    EXPECT_FALSE(db_.SlotAtEnd(0));
    EXPECT_EQ(db_.FieldLong("Number", 0), 1);
    EXPECT_EQ(db_.FieldText("Name", 0), QString("one"));
}

// The rows go in as 2, 1, so the expected order a, b can only come from ORDER BY and not from the
// order of insertion.
TEST_F(SlotTest, ScanVisitsEveryRowThenEnds) {
    AddArchive(2, "b");
    AddArchive(1, "a");
    EXPECT_EQ(Names(), (QStringList{"a", "b"}));
    Recordset* rs = db_.Slot(0);
    EXPECT_TRUE(rs->AtEnd());
    rs->MoveNext(); // past the end stays at the end
    EXPECT_TRUE(rs->AtEnd());
    EXPECT_EQ(db_.FieldText("Name", 0), std::nullopt);
}

TEST_F(SlotTest, ReadsThatCannotSucceedFailAsAgreed) {
    AddArchive(5, "five");
    db_.OpenSlot("SELECT Number, Name, Password FROM Archives", 0);
    // FieldLong falls back to 1 for a missing column, a Null and a text that is no number alike.
    // FieldIsNull separates the first two: it is true for the Null and false for the missing
    // column.
    EXPECT_EQ(db_.FieldLong("NoSuchColumn", 0), 1);
    EXPECT_EQ(db_.FieldText("NoSuchColumn", 0), std::nullopt);
    EXPECT_EQ(db_.FieldText("Password", 0), std::nullopt); // Null
    EXPECT_TRUE(db_.FieldIsNull("Password", 0));
    EXPECT_FALSE(db_.FieldIsNull("NoSuchColumn", 0));
    EXPECT_EQ(db_.FieldLong("Password", 0), 1);
    EXPECT_EQ(db_.FieldLong("Name", 0), 1);   // a text that is no number
    EXPECT_EQ(db_.FieldLong("number", 0), 5); // names compare without regard to case
    EXPECT_EQ(db_.FieldText("Number", 0), QString("5"));
    // A slot that holds nothing, and slots that do not exist.
    db_.OpenSlot("SELECT NoSuchColumn FROM Archives", 0);
    // The failed open also drops the recordset that the slot held before, so no stale rows can be
    // read from it.
    EXPECT_EQ(db_.Slot(0), nullptr);
    EXPECT_TRUE(db_.SlotAtEnd(0));
    EXPECT_EQ(db_.CountSlotRecords(0), 0);
    EXPECT_EQ(db_.FieldLong("Number", 0), 1);
    EXPECT_EQ(db_.FieldLong("Number", 99), 1);
    // A negative slot number must be harmless. Slot 2 below was never opened, so there is nothing
    // to set a field in.
    db_.OpenSlot("Archives", -1);
    EXPECT_FALSE(db_.SetField("Number", 1, 2));
}

TEST_F(SlotTest, FirstColumnByPositionSkipsTheRowKey) {
    AddArchive(1, "a");
    AddArchive(7, "b");
    db_.OpenSlot("SELECT Max(Number) FROM Archives", 0);
    EXPECT_EQ(db_.FieldLongAt(0, 0), 7);
    // The key is selected but hidden from positions: column 0 is Number, which reads 7, and
    // FieldCount is 1. The key itself is reached through RowId.
    db_.OpenSlot("SELECT rowid, Number FROM Archives WHERE Name = ?", 0, {"b"});
    EXPECT_EQ(db_.FieldLongAt(0, 0), 7);
    EXPECT_EQ(db_.Slot(0)->FieldCount(), 1);
    EXPECT_TRUE(db_.Slot(0)->RowId().has_value());
    db_.Execute("DELETE FROM Archives");
    // Max over no rows still yields one row, holding Null. The slot is therefore not at its end,
    // and the read by position falls back to 1.
    db_.OpenSlot("SELECT Max(Number) FROM Archives", 0);
    EXPECT_TRUE(db_.FieldIsNull("Max(Number)", 0));
    EXPECT_EQ(db_.FieldLongAt(0, 0), 1);
}

TEST_F(SlotTest, NamesWithSqlCharactersRoundTripThroughBoundValues) {
    const QStringList names = {
        "O'Brien's cat.gif",
        "say \"cheese\".bmp",
        "100% done.tif",
        "a;b;c.pcx",
        "'; DROP TABLE Archives; --",
        "Robert'); DELETE FROM Graphics; --",
        "SELECT * FROM Graphics",
        "Ünïcødé 画像 ёж.jpg",
        "back\\slash",
        "",
    };
    // Each name is stored three times: as an archive's name, as its password and as a picture's
    // name. Number i + 1 ties the rows together for the checks below.
    for (int i = 0; i < names.size(); ++i) {
        AddArchive(i + 1, names[i], names[i]);
        db_.OpenSlot("Graphics", 0);
        ASSERT_TRUE(db_.Slot(0)->AddNew());
        db_.SetField("ArchiveNumber", i + 1, 0);
        db_.SetField("Name", names[i], 0);
        ASSERT_TRUE(db_.Slot(0)->Update());
    }
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // Exactly one match shows that the text was compared as a whole value. For the empty name
        // it also shows that "" was stored as a text, since a Null would not equal it.
        db_.OpenSlot("SELECT Number FROM Archives WHERE Name = ?", 0, {names[i]});
        EXPECT_EQ(db_.CountSlotRecords(0), 1);
        EXPECT_EQ(db_.FieldLongAt(0, 0), i + 1);
        db_.OpenSlot("SELECT Password FROM Archives WHERE Number = ?", 0, {i + 1});
        EXPECT_EQ(db_.FieldText("Password", 0), names[i]);
        // RunStatement reports no failure, so the description is read back to prove that the
        // update found its row.
        db_.RunStatement("UPDATE Graphics SET Description = ? WHERE ArchiveNumber = ? AND Name = ?",
                         {names[i] + " described", i + 1, names[i]});
        db_.OpenSlot("SELECT Description FROM Graphics WHERE Name = ? AND ArchiveNumber = ?", 0,
                     {names[i], i + 1});
        EXPECT_EQ(db_.FieldText("Description", 0), names[i] + " described");
    }
    EXPECT_EQ(CountRows("Archives"), names.size());
    EXPECT_EQ(CountRows("Graphics"), names.size());
}

TEST_F(SlotTest, OnlyOneSelectCanBeOpenedAndOnlyOneStatementRuns) {
    AddArchive(1, "keep");
    db_.OpenSlot("DELETE FROM Archives", 0);
    EXPECT_EQ(db_.Slot(0), nullptr);
    // The first statement alone would be a valid SELECT; the text is refused because of what
    // follows it.
    db_.OpenSlot("SELECT 1; DELETE FROM Archives", 0);
    EXPECT_EQ(db_.Slot(0), nullptr);
    // Neither half may run. Had the first one done so before the refusal, the name below would be
    // "x" instead of "keep".
    EXPECT_FALSE(db_.Execute("UPDATE Archives SET Name = 'x'; DELETE FROM Archives"));
    EXPECT_FALSE(db_.Execute("DELETE FROM Archives WHERE Number = ?")); // value missing
    EXPECT_EQ(Names(), QStringList{"keep"});
    // A slot also opens by bare table name, so a name with a statement attached must not get
    // through that way either.
    db_.OpenSlot("Archives; DROP TABLE Graphics", 0);
    EXPECT_EQ(db_.Slot(0), nullptr);
    db_.OpenSlot("NoSuchTable", 0);
    EXPECT_EQ(db_.Slot(0), nullptr);
    EXPECT_EQ(CountRows("Graphics"), 0); // still there
}

// A source that is a bare table name opens the table; anything else is a statement.
TEST(PlainIdentifier, OnlyLettersDigitsAndUnderscoresNotStartingWithADigit) {
    for (const char* plain : {"Archives", "_x1", "a", "Graphics_2"})
        EXPECT_TRUE(sql::IsPlainIdentifier(QString::fromUtf8(plain))) << plain;
    for (const char* other : {"", "1abc", "Archives\n", "Arch ives", "\xc3\x84rchive", "Archives;",
                              "\"Archives\"", "a-b"})
        EXPECT_FALSE(sql::IsPlainIdentifier(QString::fromUtf8(other))) << other;
}

// The hook runs once for each RunStatement, even when the statement fails. AddArchive, Execute and
// opening a slot leave the count alone, which is why it reads exactly 1 and then 2.
TEST_F(SlotTest, RunStatementIgnoresErrorsAndLetsEventsRun) {
    int events = 0;
    db_.SetPendingEventsHook([&] { ++events; });
    AddArchive(1, "a");
    db_.RunStatement("DELETE FROM NoSuchTable");
    EXPECT_EQ(events, 1);
    db_.RunStatement("DELETE FROM Archives WHERE Number = ?", {1});
    EXPECT_EQ(events, 2);
    EXPECT_EQ(CountRows("Archives"), 0);
    // Starts at -1 so that the 0 below must have been written by Execute.
    int64_t changed = -1;
    EXPECT_TRUE(db_.Execute("DELETE FROM Archives", {}, &changed));
    EXPECT_EQ(changed, 0);
    QString error;
    EXPECT_FALSE(db_.Execute("DELETE FROM NoSuchTable", {}, nullptr, &error));
    EXPECT_TRUE(error.contains("NoSuchTable")) << error.toStdString();
    EXPECT_EQ(events, 2); // Execute does not pump events
}

TEST_F(SlotTest, AddedRowLeavesUnassignedColumnsNull) {
    AddArchive(4, "four");
    db_.OpenSlot("SELECT Number, Name, Password FROM Archives", 0);
    EXPECT_EQ(db_.FieldLong("Number", 0), 4);
    EXPECT_TRUE(db_.FieldIsNull("Password", 0));
    // A table recordset sees the rows added through it when scanned.
    db_.OpenSlot("Archives", 0);
    Recordset* rs = db_.Slot(0);
    ASSERT_TRUE(rs->AddNew());
    ASSERT_TRUE(rs->SetField("Number", 5));
    EXPECT_FALSE(rs->SetField("NoSuchColumn", 5));
    ASSERT_TRUE(rs->Update());
    // The recordset was opened when the table held one row; the count of 2 includes the row added
    // since.
    EXPECT_EQ(db_.CountSlotRecords(0), 2);
    EXPECT_EQ(rs->FieldType("Number"), 4);
    EXPECT_EQ(rs->FieldType("NoSuchColumn"), -1);
}

TEST_F(SlotTest, EditChangesAndDeleteRemovesTheCurrentRow) {
    for (int n = 1; n <= 5; ++n)
        AddArchive(n, QString("archive %1").arg(n));
    // Edit and Delete find their row by its key, so rowid has to be among the selected columns.
    db_.OpenSlot("SELECT rowid, Number, Name FROM Archives WHERE Name = ?", 0, {"archive 3"});
    Recordset* rs = db_.Slot(0);
    ASSERT_TRUE(rs->Edit());
    ASSERT_TRUE(rs->SetField("Name", "renamed"));
    ASSERT_TRUE(rs->Update());
    // The row no longer matches the WHERE clause the slot was opened with, yet it stays current
    // and shows its new name.
    EXPECT_EQ(db_.FieldText("Name", 0), QString("renamed"));

    // Delete while scanning: every even archive goes, the scan still visits each row.
    QList<int> visited;
    // Delete leaves no current row, but MoveNext still goes on to the one after it: once 2 is
    // deleted the next is 3, neither skipped nor repeated.
    for (db_.OpenSlot("SELECT rowid, Number FROM Archives ORDER BY Number", 0); !db_.SlotAtEnd(0);
         db_.Slot(0)->MoveNext()) {
        const int number = db_.FieldLong("Number", 0);
        visited << number;
        if (number % 2 == 0) {
            ASSERT_TRUE(db_.Slot(0)->Edit());
            ASSERT_TRUE(db_.Slot(0)->Delete());
            EXPECT_EQ(db_.FieldText("Number", 0), std::nullopt); // no current row now
        }
    }
    EXPECT_EQ(visited, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Names(), (QStringList{"archive 1", "renamed", "archive 5"}));

    // Without the row key there is nothing to edit or delete.
    db_.OpenSlot("SELECT Number FROM Archives", 0);
    EXPECT_FALSE(db_.Slot(0)->Edit());
    EXPECT_FALSE(db_.Slot(0)->Delete());
}

// CancelUpdate ends the edit and discards the assigned value, so the Update after it has nothing
// to store and returns false.
TEST_F(SlotTest, CancelledEditChangesNothing) {
    AddArchive(1, "before");
    db_.OpenSlot("SELECT rowid, Name FROM Archives", 0);
    ASSERT_TRUE(db_.Slot(0)->Edit());
    db_.SetField("Name", "after", 0);
    db_.Slot(0)->CancelUpdate();
    EXPECT_FALSE(db_.Slot(0)->Update());
    EXPECT_EQ(Names(), QStringList{"before"});
}

// Covers both ways to use a transaction: by explicit calls on the database, and by a Transaction
// object that rolls back when its scope ends without a Commit.
TEST_F(SlotTest, TransactionsRollBackUnlessCommitted) {
    ASSERT_TRUE(db_.BeginTrans());
    EXPECT_TRUE(db_.InTransaction());
    EXPECT_FALSE(db_.BeginTrans()); // not nested
    AddArchive(1, "rolled back");
    ASSERT_TRUE(db_.Rollback());
    EXPECT_FALSE(db_.InTransaction());
    EXPECT_EQ(CountRows("Archives"), 0);

    ASSERT_TRUE(db_.BeginTrans());
    AddArchive(2, "committed");
    ASSERT_TRUE(db_.CommitTrans());
    EXPECT_EQ(Names(), QStringList{"committed"});

    {
        Transaction transaction(db_);
        ASSERT_TRUE(transaction.active());
        AddArchive(3, "dropped with its scope");
    }
    {
        Transaction transaction(db_);
        AddArchive(4, "kept");
        EXPECT_TRUE(transaction.Commit());
        // The first Commit ended the transaction, so a second one has nothing to commit and
        // reports false.
        EXPECT_FALSE(transaction.Commit());
    }
    // Archive 3 went with its scope, while 4 outlived its own because it was committed before the
    // object was destroyed.
    EXPECT_EQ(Names(), (QStringList{"committed", "kept"}));
    EXPECT_FALSE(db_.InTransaction());
}

// Row 2 is begun with AddNew but never reaches Update. The commit keeps row 1, discards the
// unfinished one and takes the recordset out of its adding mode, so a later Update cannot store it
// outside the transaction.
TEST_F(SlotTest, CommitDropsARowStillBeingAdded) {
    ASSERT_TRUE(db_.BeginTrans());
    AddArchive(1, "stored");
    db_.OpenSlot("Archives", 0);
    ASSERT_TRUE(db_.Slot(0)->AddNew());
    db_.SetField("Number", 2, 0);
    ASSERT_TRUE(db_.CommitTrans());
    EXPECT_EQ(db_.Slot(0)->EditMode(), Recordset::Mode::None);
    EXPECT_EQ(Names(), QStringList{"stored"});
}

} // namespace
} // namespace vimo::testing
