// The database file as a whole: making a new one, and compacting it in place.

#include "archive/database.h"
#include "db_test_util.h"

#include <QFileInfo>

namespace vimo::testing {
namespace {

// Checks a new database's schema, indexes and refusals, and checks that compaction shrinks a file
// without losing rows. The tests share one route: build a file in the temporary folder, act on it
// through ArchiveDatabase, then read it back by path with QueryText or ReadFile, so the result is
// judged from the file and not from the object under test. Entries() closes several tests by
// showing that no extra file stayed in the folder.
class DatabaseFileTest : public TempFolder {
protected:
    // A database with two members of 200000 bytes, one of them then deleted.
    void MakeFilledDatabase(const QString& name) {
        ASSERT_TRUE(CreateEmptyDatabase(Path(name), nullptr));
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(Path(name)), 0);
        for (int i = 0; i < 2; ++i) {
            db.OpenSlot("Graphics", 0);
            Recordset* rs = db.Slot(0);
            ASSERT_TRUE(rs->AddNew());
            db.SetField("ArchiveNumber", 1, 0);
            db.SetField("Name", QString("member%1.gif").arg(i), 0);
            db.SetField("FileSize", 200000, 0);
            // The full length is reserved before any data is appended. Here a single chunk fills
            // it exactly, and Update() then stores the row.
            ASSERT_TRUE(rs->ReserveLong("FileStuff", 200000));
            ASSERT_TRUE(rs->AppendChunk("FileStuff", Pattern(200000, i)));
            ASSERT_TRUE(rs->Update());
        }
        // SQLite keeps freed pages inside the file unless auto-vacuum is on, so this leaves
        // roughly 200000 bytes for compaction to give back.
        db.RunStatement("DELETE FROM Graphics WHERE Name = ?", {"member0.gif"});
    }
    // The content that compaction must keep.
    QString Content(const QString& name) {
        // substr counts from 1, so starting at 199990 takes the last 11 of 200000 bytes, shown as
        // 22 hex digits. A blob cut short would change this text.
        return QueryText(Path(name), "SELECT group_concat(Name || ':' || FileSize || ':' || "
                                     "hex(substr(FileStuff, 199990)), ',') FROM Graphics");
    }
    QString Indexes(const QString& name) {
        // Indexes that SQLite makes by itself have a NULL sql, which turns the whole concatenation
        // NULL, and group_concat skips it. Only indexes made by a CREATE INDEX statement appear.
        return QueryText(Path(name), "SELECT group_concat(tbl_name || '(' || sql || ')', ' ') "
                                     "FROM (SELECT * FROM sqlite_master WHERE type = 'index' "
                                     "ORDER BY tbl_name)");
    }
};

TEST_F(DatabaseFileTest, NewDatabasePassesTheSchemaCheckAndHasItsIndexes) {
    QString error;
    ASSERT_TRUE(CreateEmptyDatabase(Path("new.mdb"), &error)) << error.toStdString();
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(Path("new.mdb")), 0);
    EXPECT_EQ(db.CheckSchema(), 0);
    db.OpenSlot("SELECT Name FROM Archives", 0);
    EXPECT_EQ(db.CountSlotRecords(0), 0);
    db.Close();
    const QString indexes = Indexes("new.mdb");
    EXPECT_TRUE(indexes.contains("Archives(CREATE UNIQUE INDEX ArchivesByName ON Archives (Name))"))
        << indexes.toStdString();
    // All four listed columns are in the index, so a query that needs only these can be answered
    // without touching the rows and their blobs.
    EXPECT_TRUE(indexes.contains("Graphics(CREATE INDEX GraphicsByArchiveAndName ON Graphics "
                                 "(ArchiveNumber, Name, FileSize, Description))"))
        << indexes.toStdString();
    EXPECT_TRUE(indexes.contains("Graphics(CREATE UNIQUE INDEX GraphicsByArchiveAndKey ON Graphics "
                                 "(ArchiveNumber, NameKey))"))
        << indexes.toStdString();
    // sqlite_master keeps the statement's text, so column order and spacing count here. With the
    // two BLOB columns last, SQLite reaches the short columns without walking through blob pages.
    EXPECT_EQ(QueryText(Path("new.mdb"), "SELECT sql FROM sqlite_master WHERE name = 'Graphics'"),
              QString("CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER, "
                      "PreviewSize INTEGER, Description TEXT, NameKey TEXT, PreviewStuff BLOB, "
                      "FileStuff BLOB)"));
    EXPECT_EQ(Entries(), QStringList{"new.mdb"});
}

TEST_F(DatabaseFileTest, NewDatabaseRefusesAnythingAlreadyThere) {
    WriteFile("file.mdb", "precious");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.mdb"));
    // The link's target does not exist, so QFileInfo::exists() reports false for the link itself.
    // Creating through it would make elsewhere.mdb, which is checked for below.
    ASSERT_TRUE(QFile::link(Path("elsewhere.mdb"), Path("dangling.mdb")));
    ASSERT_TRUE(QFile::link(Path("file.mdb"), Path("link.mdb")));
    for (const QString name : {"file.mdb", "folder.mdb", "dangling.mdb", "link.mdb"}) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        EXPECT_FALSE(CreateEmptyDatabase(Path(name), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(ReadFile("file.mdb"), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(Path("elsewhere.mdb")));
    QString error;
    // The parent folders are missing too, and creation must fail with a message.
    EXPECT_FALSE(CreateEmptyDatabase(Path("no/such/folder.mdb"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DatabaseFileTest, CompactionKeepsTheRowsAndIndexesInASmallerFileInPlace) {
    MakeFilledDatabase("vimo20.mdb");
    const QString before = Content("vimo20.mdb");
    ASSERT_TRUE(before.startsWith("member1.gif:200000:")) << before.toStdString();
    const QString indexes = Indexes("vimo20.mdb");
    const qint64 sizeBefore = QFileInfo(Path("vimo20.mdb")).size();
    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    db.OpenSlot("Graphics", 0); // a statement in progress is closed first
    // The remaining row, member1.gif, keeps the slot on a record, so its statement is truly
    // unfinished when Compact runs.
    ASSERT_TRUE(db.Slot(0) && !db.SlotAtEnd(0));
    QString error;
    ASSERT_TRUE(db.Compact(&error)) << error.toStdString();
    // Compaction drops the open recordset, so a caller has to open its slots again afterwards.
    EXPECT_EQ(db.Slot(0), nullptr);
    EXPECT_EQ(Content("vimo20.mdb"), before);
    EXPECT_LT(QFileInfo(Path("vimo20.mdb")).size(), sizeBefore);
    EXPECT_EQ(Indexes("vimo20.mdb"), indexes);
    // The connection goes on working in the same file.
    EXPECT_EQ(db.CheckSchema(), 0);
    EXPECT_TRUE(db.Execute("INSERT INTO Archives (Number, Name) VALUES (?, ?)", {1, "Cats"}));
    db.Close();
    // Read by path over a separate connection: the row shows that the compacted connection still
    // writes to the file of this name.
    EXPECT_EQ(QueryText(Path("vimo20.mdb"), "SELECT Name FROM Archives"), "Cats");
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(DatabaseFileTest, CompactionThatCannotRunSaysWhyAndChangesNothing) {
    MakeFilledDatabase("vimo20.mdb");
    const QByteArray bytes = ReadFile("vimo20.mdb");
    ArchiveDatabase db;
    QString error;
    EXPECT_FALSE(db.Compact(&error)); // no database open
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(db.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    ASSERT_TRUE(db.BeginTrans());
    // Cleared so that the message from the first refusal cannot pass for one from the second.
    error.clear();
    EXPECT_FALSE(db.Compact(&error)); // not inside a transaction
    EXPECT_FALSE(error.isEmpty());
    // The refused compaction must leave the caller's transaction open, or there would be nothing
    // to roll back here.
    ASSERT_TRUE(db.Rollback());
    db.Close();
    EXPECT_EQ(ReadFile("vimo20.mdb"), bytes);
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

} // namespace
} // namespace vimo::testing
