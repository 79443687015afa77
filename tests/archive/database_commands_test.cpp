// "Open New Database", "Copy Database" and "Compact Database" over database files in a
// working folder of their own, driven through a scripted Ui.

#include "archive/database_commands.h"
#include "catalogue_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

namespace vimo::testing {
namespace {

// A test queues file names and answers in ui_, calls a command directly, and then compares the
// message boxes, the lists, the open database and the files on disk with what they were before.
class DatabaseCommandsTest : public CatalogueTest {
protected:
    void SetUp() override {
        // The default database is addressed relative to the working folder.
        previousFolder_ = QDir::currentPath();
        // The working folder belongs to the whole process, so it is set before the base class sets
        // up and put back in TearDown().
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        CatalogueTest::SetUp();
        commands_.hooks.updateCaption = [this] { ++captions_; };
        // Counted instead of carried out, so a test can see that the program would have ended and
        // still go on.
        commands_.hooks.endProgram = [this] { ++ends_; };
        // The default database vimo20.mdb: two archives, Cats current with two members.
        AddArchiveRow(1, "Cats");
        AddArchiveRow(2, "Dogs");
        AddMemberRow(1, "a.gif", 100);
        AddMemberRow(1, "b.gif", 200);
        catalogue_.FillArchiveList();
        DoubleClick("Cats");
        // Tests that compare Lists() before and after rely on this start: a current archive with a
        // filled member list, so that a lost selection or an emptied list shows.
        ASSERT_EQ(catalogue_.memberList().count(), 2);
    }
    void TearDown() override {
        // The base class is torn down while the working folder is still the one it was set up in.
        CatalogueTest::TearDown();
        QDir::setCurrent(previousFolder_);
    }

    // A new database file with the named archives.
    void MakeDatabase(const QString& name, const QStringList& archives) {
        // A failed assertion in a helper leaves only the helper. The calling test goes on unless
        // it wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(CreateEmptyDatabase(Path(name), nullptr));
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(Path(name)), 0);
        // Numbers follow the order given, starting at 1: {"Birds", "Ants", "Fish"} become 1, 2 and
        // 3. Lists sorted by name can so be told from lists in number order.
        for (int i = 0; i < archives.size(); ++i)
            ASSERT_TRUE(db.Execute("INSERT INTO Archives (Number, Name) VALUES (?, ?)",
                                   {i + 1, archives[i]}));
    }
    // The archive list, current archive, member list and label as one text.
    QString Lists() {
        // With no archive current the second part is empty, as in "Ants,Birds,Fish||0|No Archive
        // Chosen".
        return catalogue_.archiveList().texts().join(',') + "|" + state_.currentArchiveName + "|" +
               QString::number(catalogue_.memberList().count()) + "|" +
               catalogue_.archiveLabel().text();
    }
    // The open database answers queries (it is usable, not merely named).
    int ArchiveCount() { return Count("SELECT count(*) FROM Archives"); }
    // Finds leftovers of a copy: "copy.mdb-journal" counts because of its ending and ".x.mdb"
    // because of its leading dot, while plain .mdb files pass.
    QStringList StrayFiles() const {
        QStringList strays;
        for (const QString& entry : Entries())
            if (!entry.endsWith(".mdb") || entry.startsWith('.'))
                strays << entry;
        return strays;
    }

    QString previousFolder_;
    // Works on the same state, database and catalogue objects as the fixture, so tests read its
    // effects from them directly.
    DatabaseFileCommands commands_{state_, helpers_, db_, catalogue_};
    // Calls of the caption hook; the tests expect one for each change of database and none when
    // the open database stays.
    int captions_ = 0;
    int ends_ = 0;
};

// Reads the lines a child writes until one of words comes (returned), or it ends ("").
QString ReadUntil(QProcess& child, const QStringList& words) {
    // Holds text that has arrived but is not yet split into lines. It lives for one call, so
    // anything read beyond the returned line is gone for the next call.
    QByteArray pending;
    while (true) {
        const int end = pending.indexOf('\n');
        if (end >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            // The whole line must match; other lines are dropped.
            if (words.contains(line))
                return line;
            continue;
        }
        // Reached only when no complete line is left in pending. Output a child wrote just before
        // it ended is still read, because the end counts only once nothing is buffered.
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            return {};
        // waitForReadyRead waits for new data, so it is called only when none is buffered already.
        if (child.bytesAvailable() == 0)
            child.waitForReadyRead(60000);
        pending += child.readAllStandardOutput();
    }
}

// ---- Open New Database ----------------------------------------------------------------

TEST_F(DatabaseCommandsTest, CancelledDialogsChangeNothing) {
    const QString lists = Lists();
    const QByteArray bytes = ReadFile("vimo20.mdb");
    commands_.OpenNewDatabase(); // nothing queued: the name stays "*.mdb"
    // Accepting the preset pattern unchanged counts as a cancel in the save dialog too.
    ui_.fileNames.push_back("*.mdb");
    commands_.CopyDatabase();

    // Fatal on a mismatch, since the next lines index both entries.
    ASSERT_EQ(ui_.fileDialogs.size(), 2u);
    EXPECT_EQ(ui_.fileDialogs[0].mode, FileDialogMode::Open);
    EXPECT_EQ(ui_.fileDialogs[1].mode, FileDialogMode::Save);
    for (const auto& call : ui_.fileDialogs) {
        EXPECT_EQ(call.preset, "*.mdb");
        EXPECT_EQ(call.filter, "*.mdb");
    }
    EXPECT_EQ(db_.Name(), path_);
    EXPECT_EQ(ArchiveCount(), 2);
    EXPECT_EQ(Lists(), lists);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(captions_, 0);
    EXPECT_EQ(ReadFile("vimo20.mdb"), bytes);
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(DatabaseCommandsTest, WhileAnotherCommandRunsTheItemsDoNothing) {
    const QByteArray bytes = ReadFile("vimo20.mdb");
    state_.inCommand = 1;
    // Names are queued so that a command that got past the guard would have a file to act on and
    // would be noticed.
    ui_.fileNames = {Path("copy.mdb"), Path("copy.mdb")};
    commands_.OpenNewDatabase();
    commands_.CopyDatabase();
    commands_.CompactDatabase();
    EXPECT_TRUE(ui_.fileDialogs.empty());
    EXPECT_TRUE(ui_.boxes.empty());
    // A refused command must leave the flag alone, since it belongs to the command that is still
    // running.
    EXPECT_EQ(state_.inCommand, 1);
    EXPECT_EQ(db_.Name(), path_);
    EXPECT_EQ(ReadFile("vimo20.mdb"), bytes);
    ui_.fileNames.clear();

    // Each sets the flag while it runs, so that a click during its questions starts nothing.
    state_.inCommand = 0;
    std::vector<int> flags;
    // Records the flag from inside the command. One entry of 1 shows that it was set by then, and
    // the later check that it is back to 0 even after the answer No.
    ui_.injectedEvents.push_back([&] { flags.push_back(state_.inCommand); });
    ui_.answers.push_back(AnswerNo);
    commands_.CompactDatabase();
    EXPECT_EQ(flags, std::vector<int>{1});
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(DatabaseCommandsTest, OpeningAValidDatabaseListsItsArchivesWithNoneCurrent) {
    MakeDatabase("second.mdb", {"Birds", "Ants", "Fish"});
    ui_.fileNames.push_back(Path("second.mdb"));
    commands_.OpenNewDatabase();

    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(db_.Name(), Path("second.mdb"));
    // The names come out sorted although Birds has the lower number, and nothing of the former
    // selection of Cats remains.
    EXPECT_EQ(Lists(), "Ants,Birds,Fish||0|No Archive Chosen");
    EXPECT_EQ(captions_, 1);
}

TEST_F(DatabaseCommandsTest, AFileThatDoesNotOpenGivesWayToTheDefaultDatabase) {
    // Another database is opened first, so that falling back to the default can be told from
    // staying with the previous one.
    MakeDatabase("other.mdb", {"Other"});
    ui_.fileNames.push_back(Path("other.mdb"));
    commands_.OpenNewDatabase();
    ASSERT_EQ(Lists(), "Other||0|No Archive Chosen");

    WriteFile("notes.mdb", "just some text, not a database\n");
    ui_.fileNames.push_back(Path("notes.mdb"));
    commands_.OpenNewDatabase();

    EXPECT_EQ(ErrorTexts(), QStringList{"Can't open " + Path("notes.mdb") + "."});
    // The default is opened by its bare name, which is found because the fixture made this folder
    // the working folder.
    EXPECT_EQ(db_.Name(), "vimo20.mdb");
    EXPECT_EQ(ArchiveCount(), 2);
    EXPECT_EQ(Lists(), "Cats,Dogs||0|No Archive Chosen");
    // One caption update for other.mdb and one for the default that replaced it.
    EXPECT_EQ(captions_, 2);
    EXPECT_EQ(ends_, 0);
}

TEST_F(DatabaseCommandsTest, WhenNotEvenTheDefaultOpensTheProgramEnds) {
    MakeDatabase("other.mdb", {"Other"});
    ui_.fileNames.push_back(Path("other.mdb"));
    commands_.OpenNewDatabase();
    // The default can be taken away here because other.mdb is now the open database.
    ASSERT_TRUE(QFile::remove(Path("vimo20.mdb")));

    ui_.fileNames.push_back(Path("missing.mdb"));
    commands_.OpenNewDatabase();

    // Both failures are reported in the order they happen: first the chosen file, then the
    // default.
    EXPECT_EQ(ErrorTexts(),
              (QStringList{"Can't open " + Path("missing.mdb") + ".",
                           "Can't open the default database, vimo20.mdb.  Terminating the "
                           "program."}));
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_FALSE(QFileInfo::exists(Path("missing.mdb"))) << "opening never creates a file";
    EXPECT_FALSE(QFileInfo::exists(Path("vimo20.mdb")));
}

TEST_F(DatabaseCommandsTest, ADatabaseOfAnotherSchemaIsRefusedAndThePreviousOneStaysOpen) {
    // Each file is an SQLite database that breaks the schema in one way: Archives without its
    // Password column, FileStuff declared INTEGER instead of BLOB, and no Graphics table at all.
    // Names, declared types and tables all have to match.
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"nopassword.mdb", "CREATE TABLE Archives (Number INTEGER, Name TEXT);"
                           "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize "
                           "INTEGER, PreviewSize INTEGER, PreviewStuff BLOB, FileStuff BLOB);"},
        {"intstuff.mdb", "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
                         "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize "
                         "INTEGER, PreviewSize INTEGER, PreviewStuff BLOB, FileStuff INTEGER);"},
        {"nographics.mdb", "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"},
    };
    const QString lists = Lists();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(Path(c.name), c.sql);
        // Leaves ErrorTexts() with the message of this case alone.
        ui_.boxes.clear();
        ui_.fileNames.push_back(Path(c.name));
        commands_.OpenNewDatabase();

        EXPECT_EQ(ErrorTexts(), QStringList{"The database '" + Path(c.name) +
                                            "' in this directory is not a valid Vimo 2.0 "
                                            "database."});
        // A file that opens but has the wrong schema brings back the previous database, unlike one
        // that does not open at all, which leads to the default.
        EXPECT_EQ(db_.Name(), path_);
        EXPECT_EQ(ArchiveCount(), 2);
        EXPECT_EQ(Lists(), lists);
    }
    EXPECT_EQ(captions_, 0);
}

// ---- Copy Database ---------------------------------------------------------------------

TEST_F(DatabaseCommandsTest, CopyingContinuesInAWholeCopyAndLeavesTheOldFileAsItWas) {
    const QByteArray original = ReadFile("vimo20.mdb");
    // An existing file of the target name is replaced without a further question from the command,
    // hence the empty boxes below.
    WriteFile("taken.mdb", "an older file of that name");
    int copies = 0;
    for (const QString target : {"copy.mdb", "taken.mdb"}) {
        SCOPED_TRACE(target.toStdString());
        ui_.fileNames.push_back(Path(target));
        ui_.busyHistory.clear();
        commands_.CopyDatabase();

        EXPECT_TRUE(ui_.boxes.empty());
        EXPECT_EQ(db_.Name(), Path(target));
        EXPECT_EQ(ReadFile(target), original);
        // The busy sign goes on once and off once for each copy.
        EXPECT_EQ(ui_.busyHistory, (std::vector<bool>{true, false}));
        // The counter runs over the whole loop: 1 after copy.mdb, 2 after taken.mdb.
        EXPECT_EQ(captions_, ++copies);
        // The current archive stays; its member list is empty until it is opened again.
        EXPECT_EQ(Lists(), "Cats,Dogs|Cats|0|Contents of Cats: 2 files");
        EXPECT_EQ(state_.currentArchiveNumber, 1);
        ASSERT_EQ(db_.OpenArchiveDatabase(path_), 0); // the next copy is again of vimo20.mdb
    }
    EXPECT_EQ(Entries(), (QStringList{"copy.mdb", "taken.mdb", "vimo20.mdb"}));

    // Later changes go to the copy only.
    ui_.fileNames.push_back(Path("copy.mdb"));
    // The loop ended with vimo20.mdb open again, so this replaces the earlier copy.mdb with a
    // fresh one of two archives. Newts makes 3 there and must not reach the source.
    commands_.CopyDatabase();
    AddArchiveRow(3, "Newts");
    EXPECT_EQ(QueryText(Path("copy.mdb"), "SELECT count(*) FROM Archives"), "3");
    EXPECT_EQ(ReadFile("vimo20.mdb"), original);
}

TEST_F(DatabaseCommandsTest, CopyOntoTheOpenFileItselfIsRefusedUnderAnySpelling) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::link(Path("vimo20.mdb"), Path("symlink.mdb")));
    // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
    // would not reveal it; only the identity of the file does.
    ASSERT_EQ(::link(QFile::encodeName(Path("vimo20.mdb")).constData(),
                     QFile::encodeName(Path("hardlink.mdb")).constData()),
              0);
    const QByteArray original = ReadFile("vimo20.mdb");
    const QString lists = Lists();
    // The targets cover the full path, bare and dotted relative names, a detour through a folder,
    // and both kinds of link. The relative ones reach the same file only because the test folder
    // is the working folder.
    for (const QString& target :
         {Path("vimo20.mdb"), QString("vimo20.mdb"), QString("./vimo20.mdb"),
          Path("sub/../vimo20.mdb"), Path("symlink.mdb"), Path("hardlink.mdb")}) {
        SCOPED_TRACE(target.toStdString());
        ui_.boxes.clear();
        ui_.fileNames.push_back(target);
        commands_.CopyDatabase();

        EXPECT_EQ(ErrorTexts(), QStringList{"Couldn't copy " + path_ + "."});
        EXPECT_EQ(db_.Name(), path_);
        EXPECT_EQ(ArchiveCount(), 2);
        EXPECT_EQ(ReadFile("vimo20.mdb"), original);
        EXPECT_EQ(Lists(), lists);
    }
    // The refusal must come before the target is touched; otherwise the link could have been
    // replaced by a plain file.
    EXPECT_TRUE(QFileInfo(Path("symlink.mdb")).isSymLink());
    EXPECT_EQ(captions_, 0);
    // The folder made above is the one entry without an .mdb ending, so any other name here would
    // be a leftover of a copy attempt.
    EXPECT_TRUE(StrayFiles() == QStringList{"sub"}) << StrayFiles().join(' ').toStdString();
}

TEST_F(DatabaseCommandsTest, AFailedCopyReopensTheSource) {
    const QString lists = Lists();
    // Two ways to fail: the target's folder does not exist, or the target is itself a folder.
    for (const QString& target : {Path("no/such/folder/copy.mdb"), Path("sub.mdb")}) {
        SCOPED_TRACE(target.toStdString());
        // On the second pass the folder is already there and mkdir returns false, so its result is
        // not checked.
        QDir(dir_.path()).mkdir("sub.mdb"); // a folder is never replaced
        ui_.boxes.clear();
        ui_.fileNames.push_back(target);
        commands_.CopyDatabase();

        EXPECT_EQ(ErrorTexts(), QStringList{"Couldn't copy " + path_ + "."});
        EXPECT_EQ(db_.Name(), path_);
        // A query is needed as well as the name, to show that the source is really open again
        // after the failure.
        EXPECT_EQ(ArchiveCount(), 2);
        EXPECT_EQ(Lists(), lists);
        EXPECT_FALSE(ui_.busyOn);
    }
    EXPECT_EQ(captions_, 0);
    EXPECT_EQ(Entries(), (QStringList{"sub.mdb", "vimo20.mdb"}));
    // The copy must not be put inside the folder either.
    EXPECT_TRUE(QDir(Path("sub.mdb")).isEmpty());
}

TEST_F(DatabaseCommandsTest, ACopyThatFailsTheSchemaCheckIsRefused) {
    // A file with a statement of its own, opened without the check.
    RunSql(Path("trigger.mdb"), kSchema);
    RunSql(Path("trigger.mdb"),
           "CREATE TRIGGER Wipe AFTER INSERT ON Graphics BEGIN DELETE FROM Archives; END;");
    // OpenArchiveDatabase does not look at the schema, which is CheckSchema's part. That is how a
    // file OpenNewDatabase would refuse can be the open one here.
    ASSERT_EQ(db_.OpenArchiveDatabase(Path("trigger.mdb")), 0);
    ui_.fileNames.push_back(Path("copy.mdb"));
    commands_.CopyDatabase();

    EXPECT_EQ(ErrorTexts(), QStringList{"The database '" + Path("copy.mdb") +
                                        "' in this directory is not a valid Vimo 2.0 "
                                        "database."});
    // The source comes back although it would fail the same check: the check applies to the
    // database being switched to, not to the one already in use.
    EXPECT_EQ(db_.Name(), Path("trigger.mdb"));
    EXPECT_EQ(captions_, 0);
}

TEST_F(DatabaseCommandsTest, TheCopyHoldsOnlyWhatWasCommitted) {
    // Another program died in the middle of a transaction whose pages had already reached
    // the file; its journal holds what the file held before.
    const char* const names = "SELECT (SELECT group_concat(Name, ',') FROM Archives) || '|' || "
                              "(SELECT group_concat(Name, ',') FROM Graphics)";
    // Read before the other program starts. A query on the source after the kill would make SQLite
    // roll the journal back by itself, and the copy would then start from a repaired file.
    const QString committed = QueryText(path_, names);
    ASSERT_EQ(committed, "Cats,Dogs|a.gif,b.gif");
    QProcess other;
    other.start(DB_COMMIT_HELPER_PATH, {path_, "torn.gif", "--spill"});
    // Killing earlier could find the file still unchanged; "spilled" says that uncommitted pages
    // are in it.
    ASSERT_EQ(ReadUntil(other, {"spilled"}), "spilled")
        << other.readAllStandardError().toStdString();
    // A killed process can neither roll back nor remove its journal.
    other.kill();
    ASSERT_TRUE(other.waitForFinished(60000));
    // Without the journal there would be nothing to recover and the test would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(path_ + "-journal"));

    ui_.fileNames.push_back(Path("copy.mdb"));
    commands_.CopyDatabase();

    EXPECT_EQ(ErrorTexts(), QStringList{});
    EXPECT_EQ(db_.Name(), Path("copy.mdb"));
    EXPECT_EQ(QueryText(Path("copy.mdb"), "PRAGMA integrity_check"), "ok");
    // Copying the bytes of the database file alone would carry over the unfinished transaction.
    // The names must be those from before it, without torn.gif.
    EXPECT_EQ(QueryText(Path("copy.mdb"), names), committed);
    EXPECT_FALSE(QFileInfo::exists(Path("copy.mdb-journal")));
}

// ---- Compact Database ------------------------------------------------------------------

class CompactTest : public DatabaseCommandsTest {
protected:
    // A database in data/ with two members of 200000 bytes, one of them then deleted, opened
    // by a name relative to the working folder.
    void OpenFilledDatabase(const QString& real, const QString& openAs) {
        // Makes the folder part of the name, such as data for "data/archive.mdb".
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QFileInfo(Path(real)).path()));
        MakeDatabase(real, {"Cats"});
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(Path(real)), 0);
        for (int i = 0; i < 2; ++i) {
            // The slot is opened anew for each row. The order matters: AddNew starts the row, the
            // fields and the blob fill it, and Update stores it.
            db.OpenSlot("Graphics", 0);
            Recordset* rs = db.Slot(0);
            ASSERT_TRUE(rs->AddNew());
            db.SetField("ArchiveNumber", 1, 0);
            db.SetField("Name", QString("member%1.gif").arg(i), 0);
            db.SetField("FileSize", 200000, 0);
            // The full length is reserved first; the single chunk that follows fills it exactly.
            ASSERT_TRUE(rs->ReserveLong("FileStuff", 200000));
            ASSERT_TRUE(rs->AppendChunk("FileStuff", Pattern(200000, i)));
            ASSERT_TRUE(rs->Update());
        }
        // Leaves about 200000 bytes of unused pages for the compaction to remove.
        db.RunStatement("DELETE FROM Graphics WHERE Name = ?", {"member0.gif"});
        // Closed before the fixture's own connection opens the file, so that the commands work
        // with a single connection from this program.
        db.Close();
        // A differing name becomes a symbolic link to the real file, so that the database is
        // opened through it.
        if (openAs != real) {
            ASSERT_TRUE(QFile::link(Path(real), Path(openAs)));
        }
        ASSERT_EQ(db_.OpenArchiveDatabase(openAs), 0);
        catalogue_.FillArchiveList();
        // Makes Cats current with its one remaining member, so that Lists() would show a lost
        // selection.
        DoubleClick("Cats");
    }
    // Samples both ends of each blob: the first 32 bytes, and from byte 199968 to 200000 the last
    // 33. A member thus gives its name, "200000:200000:" and 64 plus 66 hex digits. Rows are not
    // sorted, which is enough while one member is left.
    QString Content(const QString& name) {
        return QueryText(Path(name), "SELECT group_concat(Name || ':' || FileSize || ':' || "
                                     "length(FileStuff) || ':' || hex(substr(FileStuff, 1, 32)) "
                                     "|| hex(substr(FileStuff, 199968)), ',') FROM Graphics");
    }
    // Hidden entries are included, so that a temporary file or journal beside the database cannot
    // be missed.
    QStringList DataEntries() const {
        return QDir(Path("data"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(CompactTest, AnsweringNoLeavesEverythingAsItWas) {
    const QByteArray bytes = ReadFile("vimo20.mdb");
    const QString lists = Lists();
    // Drops what the setup may have recorded; the busy sign must not appear before the question is
    // answered Yes.
    ui_.busyHistory.clear();
    ui_.answers.push_back(AnswerNo);
    commands_.CompactDatabase();

    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Question);
    EXPECT_EQ(ui_.boxes[0].caption, "Vimo 2.0");
    EXPECT_EQ(ui_.boxes[0].text,
              "This procedure can take a long time, depending on how many graphic files you "
              "have in your database and their respective sizes.  In other words, this may be "
              "a good time to go to the bathroom or eat lunch.  Are you sure you want to "
              "compact the database?");
    EXPECT_EQ(ReadFile("vimo20.mdb"), bytes);
    EXPECT_EQ(db_.Name(), path_);
    EXPECT_EQ(ArchiveCount(), 2);
    EXPECT_EQ(Lists(), lists);
    EXPECT_TRUE(ui_.busyHistory.empty());
}

TEST_F(CompactTest, CompactionReplacesTheFileInPlaceFromBesideIt) {
    // The database lies in another folder than the working folder, and once behind a link.
    const struct {
        const char* real;
        const char* openAs;
    } cases[] = {{"data/archive.mdb", "data/archive.mdb"}, {"data/real.mdb", "link.mdb"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openAs);
        // Stops the test if the helper fails, instead of compacting whatever database happens to
        // be open.
        ASSERT_NO_FATAL_FAILURE(OpenFilledDatabase(c.real, c.openAs));
        const QString content = Content(c.real);
        ASSERT_TRUE(content.startsWith("member1.gif:200000:")) << content.toStdString();
        // Measured on the real file, also when the database is opened through the link.
        const qint64 size = QFileInfo(Path(c.real)).size();
        const QStringList working = Entries();
        const QString lists = Lists();
        ui_.busyHistory.clear();
        ui_.answers.push_back(AnswerYes);
        commands_.CompactDatabase();

        EXPECT_EQ(ErrorTexts(), QStringList{});
        EXPECT_EQ(Content(c.real), content);
        EXPECT_LT(QFileInfo(Path(c.real)).size(), size);
        // The name stays as it was given: "link.mdb" is not turned into the path it points to.
        EXPECT_EQ(db_.Name(), c.openAs);
        EXPECT_EQ(ArchiveCount(), 1);
        EXPECT_EQ(Lists(), lists);
        EXPECT_EQ(state_.lastResult, 0);
        EXPECT_EQ(ui_.busyHistory, (std::vector<bool>{true, false}));
        // Nothing was made in the working folder, nothing left beside the database.
        EXPECT_EQ(Entries(), working);
        // Looks for leftover work files, named with eight letters from A to Y before .mdb;
        // "archive.mdb" and "real.mdb" do not fit the pattern.
        EXPECT_TRUE(DataEntries().filter(QRegularExpression("^[A-Y]{8}\\.mdb$")).isEmpty())
            << DataEntries().join(' ').toStdString();
        // The connection is closed before its file is removed, and the next case starts with data/
        // empty.
        db_.Close();
        ASSERT_TRUE(QFile::remove(Path(c.real)));
    }
    // Compaction had to go through the link to the real file; putting the new file in place of the
    // link would have made it a plain file. The link still counts as one though its target is now
    // removed.
    EXPECT_TRUE(QFileInfo(Path("link.mdb")).isSymLink());
    EXPECT_EQ(captions_, 0);
}

TEST_F(CompactTest, AFailedCompactionLeavesTheFileUntouchedAndReopensIt) {
    ASSERT_NO_FATAL_FAILURE(OpenFilledDatabase("data/archive.mdb", "data/archive.mdb"));
    // The bytes are changed behind SQLite's back, so no connection may have the file open or hold
    // pages of it.
    db_.Close();
    // Damage the pages behind the schema: the file still opens, but a full read fails.
    {
        QFile file(Path("data/archive.mdb"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // Of a file of 220000 bytes, say, the bytes from 110000 on would be overwritten. The front
        // part stays readable, which is why ArchiveCount() still works below.
        ASSERT_TRUE(file.seek(size / 2));
        file.write(QByteArray(static_cast<int>(size - size / 2), '\xff'));
    }
    ASSERT_EQ(db_.OpenArchiveDatabase("data/archive.mdb"), 0);
    // Taken after the damage, since this is the state that a failed compaction has to leave.
    const QByteArray damaged = ReadFile("data/archive.mdb");
    const QString lists = Lists();
    ui_.answers.push_back(AnswerYes);
    commands_.CompactDatabase();

    const QStringList errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Error in compacting database: ")) << errors[0].toStdString();
    // Some reason must follow the fixed prefix; its wording is left open.
    EXPECT_GT(errors[0].size(), QString("Error in compacting database: ").size());
    EXPECT_EQ(state_.lastResult, 1);
    EXPECT_EQ(ReadFile("data/archive.mdb"), damaged);
    EXPECT_EQ(db_.Name(), "data/archive.mdb");
    EXPECT_EQ(ArchiveCount(), 1);
    EXPECT_EQ(Lists(), lists);
    EXPECT_FALSE(ui_.busyOn);
    // Nothing of the abandoned attempt may stay beside the database.
    EXPECT_EQ(DataEntries(), QStringList{"archive.mdb"});
}

TEST_F(CompactTest, AnotherProgramsCommitDuringTheCompactionIsKept) {
    ASSERT_NO_FATAL_FAILURE(OpenFilledDatabase("data/archive.mdb", "data/archive.mdb"));
    const QString content = Content("data/archive.mdb");
    QProcess other;
    other.start(DB_COMMIT_HELPER_PATH, {Path("data/archive.mdb"), "Birds"});
    // Waits until the helper reports itself ready, so that the "go" sent from inside the
    // compaction finds it listening.
    ASSERT_EQ(ReadUntil(other, {"ready"}), "ready") << other.readAllStandardError().toStdString();
    // The other program commits while the compaction is under way: it waits for the
    // compaction to end, and the compaction goes on only once it is waiting.
    QString said;
    int hooks = 0;
    // Runs inside the compaction and holds it up until the helper answers. "committed" is accepted
    // as well, so that a commit that slipped in ends the wait and fails the comparison of said.
    db_.SetCompactionHook([&] {
        ++hooks;
        other.write("go\n");
        said = ReadUntil(other, {"waiting", "committed"});
    });
    ui_.answers.push_back(AnswerYes);
    commands_.CompactDatabase();
    // The hook refers to local variables of this test, so it is removed as soon as the compaction
    // is over.
    db_.SetCompactionHook({});

    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(said, "waiting");
    // The helper can finish only after the compaction has ended, so it is waited for here and not
    // inside the hook.
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_EQ(ErrorTexts(), QStringList{});
    EXPECT_EQ(state_.lastResult, 0);
    EXPECT_EQ(QueryText(Path("data/archive.mdb"),
                        "SELECT group_concat(Name, ',') FROM (SELECT Name FROM Archives ORDER BY "
                        "Name)"),
              "Birds,Cats");
    EXPECT_EQ(Content("data/archive.mdb"), content);
    // This program goes on in the same file.
    EXPECT_EQ(ArchiveCount(), 2);
    EXPECT_TRUE(db_.Execute("INSERT INTO Archives (Number, Name) VALUES (?, ?)", {9, "Newts"}));
    // Cats, Birds and Newts make 3. The count is read from the file by its path, so it shows that
    // db_ still writes to that file and not to a replaced one.
    EXPECT_EQ(QueryText(Path("data/archive.mdb"), "SELECT count(*) FROM Archives"), "3");
}

} // namespace
} // namespace vimo::testing
