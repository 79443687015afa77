// The database file subcommands of the vimo program (check-db, copy-db, compact), run as a
// user runs them.

#include "archive/database.h"
#include "cli_runner.h"
#include "db_test_util.h"

#include <QFileInfo>

namespace vimo::testing {
namespace {

// Each test starts from the same vimo20.mdb in a folder of its own, runs the program there through
// Vimo(), and judges it by exit code, output, error text and the files left behind.
class DatabaseCliTest : public TempFolder {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a half-made
        // database.
        ASSERT_TRUE(CreateEmptyDatabase(Path("vimo20.mdb"), nullptr));
        // Two archives; three members of 300000 bytes, one then deleted (room to compact).
        RunSql(Path("vimo20.mdb"),
               "INSERT INTO Archives (Number, Name) VALUES (1, 'Cats'), (2, 'Dogs');"
               "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, FileStuff) "
               "VALUES (1, 'a.gif', 300000, 0, randomblob(300000)),"
               "       (1, 'b.gif', 300000, 0, randomblob(300000)),"
               "       (2, 'c.gif', 300000, 0, randomblob(300000));"
               "DELETE FROM Graphics WHERE Name = 'b.gif';");
    }
    // The tests pass names relative to the folder and check the same files through Path().
    CliRun Vimo(const QStringList& args) { return RunVimo(args, dir_.path()); }
    // A fingerprint of the members that survives a rewrite of the file: rows are put in name
    // order, and each gives its archive number, name and the tail of its blob. With 300000 bytes,
    // starting at byte 299990 takes 11 bytes, so a.gif gives "1a.gif:" and 22 hex digits. A
    // shortened blob would change the text.
    QString Content(const QString& name) {
        return QueryText(Path(name), "SELECT group_concat(ArchiveNumber || Name || ':' || "
                                     "hex(substr(FileStuff, 299990)), ',') FROM "
                                     "(SELECT * FROM Graphics ORDER BY Name)");
    }
};

TEST_F(DatabaseCliTest, CheckDbPrintsTheProgramsMessageForAFileThatIsNotOurs) {
    WriteFile("notes.mdb", "some text\n");
    RunSql(Path("other.mdb"), "CREATE TABLE Archives (Number INTEGER, Name TEXT);");
    // The tables come from kSchema itself, so the trigger is the one thing that sets this file
    // apart from a valid database.
    RunSql(Path("trigger.mdb"), kSchema);
    RunSql(Path("trigger.mdb"),
           "CREATE TRIGGER Wipe AFTER INSERT ON Graphics BEGIN DELETE FROM Archives; END;");
    // Names are file names, never URIs.
    ASSERT_TRUE(QFile::copy(Path("vimo20.mdb"), Path("file:x.mdb?mode=ro")));
    // Output and error text are both compared in full, so a success must print no error and a
    // failure nothing on the normal output. In the last row a URI reading would find the existing
    // vimo20.mdb; the expected failure shows that the whole text is taken as a file name.
    const struct {
        const char* file;
        int exitCode;
        QString out;
        QString err;
    } cases[] = {
        {"vimo20.mdb", 0, "ok: vimo20.mdb\n", ""},
        {"notes.mdb", 1, "", "Can't open notes.mdb.\n"},
        {"missing.mdb", 1, "", "Can't open missing.mdb.\n"},
        {"other.mdb", 1, "",
         "The database 'other.mdb' in this directory is not a valid Vimo 2.0 database.\n"},
        {"trigger.mdb", 1, "",
         "The database 'trigger.mdb' in this directory is not a valid Vimo 2.0 database.\n"},
        {"file:x.mdb?mode=ro", 0, "ok: file:x.mdb?mode=ro\n", ""},
        {"file:vimo20.mdb?mode=ro", 1, "", "Can't open file:vimo20.mdb?mode=ro.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliRun run = Vimo({"--db", c.file, "check-db"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // SQLite can create a file when it opens a missing name; a mere check must not.
    EXPECT_FALSE(QFileInfo::exists(Path("missing.mdb")));
    // The file named like a read-only URI was opened for writing.
    EXPECT_EQ(Vimo({"--db", "file:x.mdb?mode=ro", "create", "Birds"}).exitCode, 0);
    // The two archives copied from vimo20.mdb and Birds make 3.
    EXPECT_EQ(QueryText(Path("file:x.mdb?mode=ro"), "SELECT count(*) FROM Archives"), "3");
}

TEST_F(DatabaseCliTest, CompactRunsOnlyWhenYesConfirms) {
    const QByteArray before = ReadFile("vimo20.mdb");
    const QString content = Content("vimo20.mdb");
    // Without --yes the question is answered No. That is a normal outcome, so the exit code is 0,
    // but not a byte of the file may change.
    const CliRun no = Vimo({"compact"});
    EXPECT_EQ(no.exitCode, 0) << no.err.toStdString();
    EXPECT_TRUE(no.out.endsWith("Are you sure you want to compact the database? No\n"))
        << no.out.toStdString();
    EXPECT_EQ(ReadFile("vimo20.mdb"), before);

    const CliRun yes = Vimo({"compact", "--yes"});
    EXPECT_EQ(yes.exitCode, 0) << yes.err.toStdString();
    EXPECT_EQ(yes.out, "");
    // The deleted b.gif left about 300000 bytes of unused pages, which compaction must give back.
    // The bytes therefore differ afterwards, and the members are compared through Content()
    // instead.
    EXPECT_LT(QFileInfo(Path("vimo20.mdb")).size(), before.size());
    EXPECT_EQ(Content("vimo20.mdb"), content);
    EXPECT_EQ(Vimo({"archives"}).out, "Cats\nDogs\n");
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(DatabaseCliTest, CopyDbMakesAWholeCheckedCopyAndNeverCopiesOntoItself) {
    const QByteArray before = ReadFile("vimo20.mdb");
    const CliRun copy = Vimo({"copy-db", "copy.mdb"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    // The copy is expected to match byte for byte, which is stricter than holding the same rows.
    EXPECT_EQ(ReadFile("copy.mdb"), before);
    EXPECT_EQ(Vimo({"--db", "copy.mdb", "archives"}).out, "Cats\nDogs\n");

    // The link is a second name for the source. Writing to either target would overwrite the very
    // file being read, so both must fail with the source unchanged.
    ASSERT_TRUE(QFile::link(Path("vimo20.mdb"), Path("link.mdb")));
    for (const QString target : {"vimo20.mdb", "link.mdb"}) {
        SCOPED_TRACE(target.toStdString());
        const CliRun self = Vimo({"copy-db", target});
        EXPECT_EQ(self.exitCode, 1);
        EXPECT_EQ(self.err, "Couldn't copy vimo20.mdb.\n");
        EXPECT_EQ(ReadFile("vimo20.mdb"), before);
    }
    const CliRun nowhere = Vimo({"copy-db", "no/such/folder/copy.mdb"});
    EXPECT_EQ(nowhere.exitCode, 1);
    // The message names the source database, not the target that could not be written.
    EXPECT_EQ(nowhere.err, "Couldn't copy vimo20.mdb.\n");
    EXPECT_EQ(Entries(), (QStringList{"copy.mdb", "link.mdb", "vimo20.mdb"}));

    // Exit code 2 stands for a wrong command line, as against 1 for a command that was understood
    // but failed.
    EXPECT_EQ(Vimo({"copy-db"}).exitCode, 2);
    EXPECT_EQ(Vimo({"compact", "extra"}).exitCode, 2);
    EXPECT_EQ(Vimo({"check-db", "--yes"}).exitCode, 2);
}

TEST_F(DatabaseCliTest, CopyDbTakesAURILikeNameAsAFileName) {
    const QByteArray before = ReadFile("vimo20.mdb");
    // Read as a URI, this name would mean zz.mdb. The listing at the end shows that the file got
    // the literal name.
    const CliRun copy = Vimo({"copy-db", "file:zz.mdb"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(ReadFile("file:zz.mdb"), before);
    EXPECT_EQ(Vimo({"--db", "file:zz.mdb", "archives"}).out, "Cats\nDogs\n");
    EXPECT_EQ(Entries(), (QStringList{"file:zz.mdb", "vimo20.mdb"}));
}

TEST_F(DatabaseCliTest, CopyDbRefusesATargetWithWildcards) {
    // The last pattern has no .mdb ending, so the refusal depends on the wildcard alone. It counts
    // as a wrong command line, and no file may appear.
    for (const QString target : {"*.mdb", "copy?.mdb", "a*b"}) {
        SCOPED_TRACE(target.toStdString());
        const CliRun run = Vimo({"copy-db", target});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("vimo: copy-db: the target name holds '*' or '?'\n"))
            << run.err.toStdString();
    }
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(DatabaseCliTest, AProgramWithTheFileOpenGoesOnWritingAfterAnotherCompacts) {
    ArchiveDatabase open;
    ASSERT_EQ(open.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    ASSERT_EQ(open.CheckSchema(), 0);
    // The connection stays open, but slot 0 is released before the other program compacts.
    open.CloseSlot(0);
    const qint64 size = QFileInfo(Path("vimo20.mdb")).size();
    const CliRun compact = Vimo({"compact", "--yes"});
    ASSERT_EQ(compact.exitCode, 0) << compact.err.toStdString();
    ASSERT_LT(QFileInfo(Path("vimo20.mdb")).size(), size);

    // This connection was opened before the compaction. Had the file been swapped for a new one
    // under the same name, the row would go into the old, unlinked file and the next listing would
    // lack Birds.
    EXPECT_TRUE(open.Execute("INSERT INTO Archives (Number, Name) VALUES (?, ?)", {3, "Birds"}));
    EXPECT_EQ(Vimo({"archives"}).out, "Birds\nCats\nDogs\n");
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

} // namespace
} // namespace vimo::testing
