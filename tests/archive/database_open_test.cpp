// Opening a database file, the schema check, and what closing leaves on disk.

#include "archive/database.h"
#include "db_test_util.h"

namespace vimo::testing {
namespace {

using OpenTest = TempFolder;

TEST_F(OpenTest, MissingFileFailsAndIsNotCreated) {
    ArchiveDatabase db;
    // OpenArchiveDatabase returns 0 on success and 1 on failure. The empty folder below matters
    // because SQLite can create a missing file when asked to open it.
    EXPECT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 1);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
}

TEST_F(OpenTest, FileThatIsNotADatabaseFailsAndIsUntouched) {
    // 36 bytes repeated 200 times give 7200 bytes, well beyond SQLite's 100-byte header, so the
    // content is what gets refused and not a short file.
    const QByteArray text = QByteArray("this is a text file, not a database\n").repeated(200);
    WriteFile("vimo20.mdb", text);
    ArchiveDatabase db;
    // SQLite itself opens lazily and notices a bad header only at the first read, so a failure
    // here means that opening also reads from the file.
    EXPECT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 1);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(ReadFile("vimo20.mdb"), text);
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(OpenTest, FolderFailsToOpen) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.mdb"));
    ArchiveDatabase db;
    EXPECT_EQ(db.OpenArchiveDatabase(Path("folder.mdb")), 1);
}

TEST_F(OpenTest, EmptyFileOpensButIsNotValidAndStaysEmpty) {
    WriteFile("vimo20.mdb", QByteArray());
    ArchiveDatabase db;
    // SQLite takes a file of zero bytes for a valid database without tables. Opening therefore
    // succeeds, and it is left to CheckSchema to reject it.
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    EXPECT_EQ(db.Name(), Path("vimo20.mdb"));
    EXPECT_EQ(db.CheckSchema(), 1);
    db.Close();
    EXPECT_EQ(db.Name(), QString());
    // Still zero bytes: neither opening nor checking wrote a database header into the file.
    EXPECT_EQ(QFileInfo(Path("vimo20.mdb")).size(), 0);
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(OpenTest, ClosedDatabaseLeavesNoSideFiles) {
    RunSql(Path("vimo20.mdb"), kSchema);
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    db.OpenSlot("Graphics", 0);
    Recordset* rs = db.Slot(0);
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->AddNew());
    ASSERT_TRUE(rs->ReserveLong("FileStuff", 3));
    ASSERT_TRUE(rs->AppendChunk("FileStuff", "abc"));
    ASSERT_TRUE(rs->Update());
    // Runs before BeginTrans, so the new name is already stored when the transaction below is
    // abandoned. That is why the reopened file shows x.gif.
    db.RunStatement("UPDATE Graphics SET Name = ?", {"x.gif"});
    ASSERT_TRUE(db.BeginTrans());
    // The query selects rowid but not FileStuff, and ReadChunk must still deliver data from that
    // column.
    db.OpenSlot("SELECT rowid, FileSize FROM Graphics", 0);
    QByteArray chunk;
    ASSERT_TRUE(db.Slot(0)->ReadChunk("FileStuff", 0, 1, chunk));
    // Closes with a transaction open, a statement in slot 0 and a blob just read. SQLite does not
    // fully close a connection while statements or blob handles remain, and an unfinished
    // transaction could leave a journal beside the file.
    db.Close();
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
    // Reopening works in the same object, as switching databases does.
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    db.OpenSlot("SELECT Name FROM Graphics", 0);
    EXPECT_EQ(db.FieldText("Name", 0), QString("x.gif"));
}

// One schema and the verdict CheckSchema must give: 0 for accepted, 1 for rejected. The name
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct SchemaCase {
    const char* name;
    const char* sql;
    int16_t expected;
};

// The cases mark the check's limits. Type names match in either case but must be the same word:
// INT is rejected where INTEGER is expected, though SQLite gives both the same affinity. Extra
// columns are accepted, even in front, and Description may be missing, while a missing Password or
// PreviewSize is an error. The accepted schemas spelled out here have no NameKey, so the check
// does not demand that column.
const SchemaCase kSchemaCases[] = {
    {"valid", kSchema, 0},
    {"lowercase_types",
     "CREATE TABLE Archives (Number integer, Name text, Password Text);"
     "CREATE TABLE Graphics (ArchiveNumber integer, Name text, FileSize integer,"
     " PreviewSize integer, Description text, PreviewStuff blob, FileStuff blob);",
     0},
    {"extra_columns_accepted",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT, Owner TEXT);"
     "CREATE TABLE Graphics (Extra REAL, ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     0},
    {"description_missing_accepted",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, PreviewStuff BLOB, FileStuff BLOB);",
     0},
    {"archives_lacks_password",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     1},
    {"filestuff_integer",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff INTEGER);",
     1},
    {"number_declared_int",
     "CREATE TABLE Archives (Number INT, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     1},
    {"previewsize_missing",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     1},
    {"graphics_missing", "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);", 1},
    {"archives_missing",
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     1},
    {"archives_is_a_view",
     "CREATE TABLE Real (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE VIEW Archives AS SELECT * FROM Real;"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);",
     1},
    // Statements of the file's own never run on our writes and are never accepted.
    {"a_trigger",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);"
     "CREATE TRIGGER Wipe AFTER INSERT ON Graphics BEGIN DELETE FROM Archives; END;",
     1},
    {"a_view",
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);"
     "CREATE VIEW Names AS SELECT Name FROM Archives;",
     1},
};

// GoogleTest finds this overload through the namespace of SchemaCase, so the two must stay
// together. Without it a failure would print the struct's raw bytes.
void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaCheck : public TempFolder, public ::testing::WithParamInterface<SchemaCase> {};

// Opening must succeed even for the rejected schemas, since the verdict belongs to CheckSchema
// alone. After an accepted check the caller finds Graphics already open in slot 0; what the slot
// holds after a rejection is not tested.
TEST_P(SchemaCheck, GivesItsVerdictAndLeavesGraphicsInSlotZero) {
    RunSql(Path("test.mdb"), GetParam().sql);
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(Path("test.mdb")), 0);
    EXPECT_EQ(db.CheckSchema(), GetParam().expected);
    if (GetParam().expected == 0) {
        ASSERT_NE(db.Slot(0), nullptr);
        EXPECT_EQ(db.Slot(0)->BaseTable(), QString("Graphics"));
    }
}

// Uses the case's name as the suffix in place of GoogleTest's running number, so a single case can
// be picked by name in a filter.
INSTANTIATE_TEST_SUITE_P(Cases, SchemaCheck, ::testing::ValuesIn(kSchemaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenTest, ATriggerInTheFileDoesNotRunOnOurWrites) {
    // Opened without the schema check, as a file is before it is checked.
    RunSql(Path("vimo20.mdb"), kSchema);
    // Each trigger would leave its own trace: Wipe would remove archive 2 on an insert into
    // Graphics, and Rename would turn archive names into X on an update of Archives.
    RunSql(Path("vimo20.mdb"), "INSERT INTO Archives (Number, Name) VALUES (1, 'A'), (2, 'B');"
                               "CREATE TRIGGER Wipe AFTER INSERT ON Graphics BEGIN "
                               "DELETE FROM Archives WHERE Number = 2; END;"
                               "CREATE TRIGGER Rename BEFORE UPDATE ON Archives BEGIN "
                               "UPDATE Archives SET Name = 'X'; END;");
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    EXPECT_TRUE(
        db.Execute("INSERT INTO Graphics (ArchiveNumber, Name) VALUES (?, ?)", {1, "a.gif"}));
    // Only Password is written, so a changed Name could come from nothing but the Rename trigger.
    EXPECT_TRUE(db.Execute("UPDATE Archives SET Password = ? WHERE Number = ?", {"p", 1}));
    // The second insert goes through a Recordset instead of Execute, so both ways of writing are
    // held to the same rule.
    db.OpenSlot("Graphics", 0);
    Recordset* rs = db.Slot(0);
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->AddNew());
    db.SetField("Name", "b.gif", 0);
    ASSERT_TRUE(rs->Update());
    db.Close();
    // If Wipe had run, 2B would be gone; if Rename had run, the first entry would read 1X.
    EXPECT_EQ(
        QueryText(Path("vimo20.mdb"), "SELECT group_concat(Number || Name, ',') FROM Archives"),
        "1A,2B");
    // Both inserts arrived, a.gif and b.gif, so the triggers stayed silent although the writes
    // that would fire them took place.
    EXPECT_EQ(QueryText(Path("vimo20.mdb"), "SELECT count(*) FROM Graphics"), "2");
}

// Needs no folder, hence a plain TEST. Without an open database the check answers 1, the same
// value as for a wrong schema, so a caller cannot tell the two apart from the result.
TEST(SchemaCheckClosed, NoDatabaseIsNotValid) {
    ArchiveDatabase db;
    EXPECT_EQ(db.CheckSchema(), 1);
}

} // namespace
} // namespace vimo::testing
