// The database layer on a PostgreSQL server: the tables init-db writes, the schema check,
// members added and read back a chunk at a time as large objects, deletions that take their
// large objects with them, compaction of orphans, and names shown without their passwords.

#include "archive/database.h"
#include "archive/pg_handles.h"
#include "tests/archive/db_test_util.h"
#include "tests/archive/stores.h"
#include "tests/support/pg_server.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace vimo {
namespace {

using testing::PgServer;

// A fresh server database with the archive tables, opened; skipped when there is no server.
class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(uri_, testing::NewStore(testing::Store::Server, {}, &skip_, &error_));
        server_ = PgServer::Shared(nullptr);
        ASSERT_EQ(db_.OpenArchiveDatabase(uri_), 0) << db_.LastError().toStdString();
        ASSERT_TRUE(db_.IsServer());
    }

    QString Query(const QString& sql) { return server_->Query(PgServer::DatabaseOf(uri_), sql); }

    // Adds a member through a table recordset, its file written in chunks.
    bool AddMember(int archive, const QString& name, const QByteArray& file,
                   const QByteArray& preview) {
        db_.OpenSlot(QStringLiteral("Graphics"), 0);
        Recordset* rs = db_.Slot(0);
        if (!rs || !rs->AddNew() || !rs->SetField(QStringLiteral("ArchiveNumber"), archive) ||
            !rs->SetField(QStringLiteral("Name"), name) ||
            !rs->SetField(QStringLiteral("FileSize"), int(file.size())) ||
            !rs->SetField(QStringLiteral("PreviewSize"), int(preview.size())) ||
            !rs->ReserveLong(QStringLiteral("PreviewStuff"), preview.size()) ||
            !rs->AppendChunk(QStringLiteral("PreviewStuff"), preview) ||
            !rs->ReserveLong(QStringLiteral("FileStuff"), file.size()))
            return false;
        for (qsizetype at = 0; at < file.size(); at += 30000) {
            if (!rs->AppendChunk(QStringLiteral("FileStuff"), file.mid(at, 30000)))
                return false;
        }
        return rs->Update();
    }

    // The member's long column read back in chunks of `chunk` bytes.
    QByteArray ReadBack(const QString& name, const QString& column, int chunk) {
        db_.OpenSlot(QStringLiteral("SELECT rowid, FileSize FROM Graphics WHERE Name=?"), 1,
                     {name});
        Recordset* rs = db_.Slot(1);
        if (!rs || rs->AtEnd())
            return "missing";
        const int64_t length = rs->LongLength(column).value_or(-1);
        QByteArray whole;
        QByteArray part;
        for (int64_t at = 0; at < length; at += chunk) {
            if (!rs->ReadChunk(column, at, int(std::min<int64_t>(chunk, length - at)), part))
                return "unreadable";
            whole += part;
        }
        return whole;
    }

    PgServer* server_ = nullptr;
    QString uri_;
    ArchiveDatabase db_;
};

TEST_F(ServerStoreTest, TheTablesPassTheSchemaCheckAndRefuseASecondInitDb) {
    EXPECT_EQ(db_.CheckSchema(), 0);
    // Lower-case names, an identity row key, the member bytes as large objects.
    EXPECT_EQ(
        Query(QStringLiteral("SELECT column_name || ':' || data_type FROM "
                             "information_schema.columns WHERE table_name = 'graphics' "
                             "ORDER BY ordinal_position")),
        QStringLiteral("id:bigint\narchivenumber:integer\nname:text\nfilesize:integer\n"
                       "previewsize:integer\ndescription:text\nnamekey:text\npreviewstuff:bytea\n"
                       "filestuff:oid"));
    QString error;
    EXPECT_FALSE(CreateEmptyDatabase(uri_, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("holds archive tables already")))
        << error.toStdString();
}

TEST_F(ServerStoreTest, ATableWithAWrongTypeOrATriggerFailsTheSchemaCheck) {
    Query(QStringLiteral("ALTER TABLE graphics ALTER COLUMN filesize TYPE text"));
    EXPECT_EQ(db_.CheckSchema(), 1);
    Query(QStringLiteral("ALTER TABLE graphics ALTER COLUMN filesize TYPE integer USING 0"));
    EXPECT_EQ(db_.CheckSchema(), 0);
    Query(QStringLiteral("CREATE VIEW names AS SELECT name FROM graphics"));
    EXPECT_EQ(db_.CheckSchema(), 1);
}

TEST_F(ServerStoreTest, MembersAreStoredWholeAndReadBackInChunks) {
    const QByteArray file = testing::Pattern(100000, 3);
    const QByteArray preview = testing::Pattern(5000, 4);
    ASSERT_TRUE(AddMember(1, QStringLiteral("a.bmp"), file, preview));
    EXPECT_EQ(ReadBack(QStringLiteral("a.bmp"), QStringLiteral("FileStuff"), 7500), file);
    EXPECT_EQ(ReadBack(QStringLiteral("a.bmp"), QStringLiteral("PreviewStuff"), 1875), preview);
    // A stretch past the end is refused, as on a file.
    db_.OpenSlot(QStringLiteral("SELECT rowid FROM Graphics WHERE Name=?"), 1,
                 {QStringLiteral("a.bmp")});
    QByteArray part;
    EXPECT_FALSE(db_.Slot(1)->ReadChunk(QStringLiteral("FileStuff"), 99999, 2, part));
    EXPECT_TRUE(part.isEmpty());
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("1"));
}

TEST_F(ServerStoreTest, ARowNotFilledToItsEndLeavesNothingBehind) {
    db_.OpenSlot(QStringLiteral("Graphics"), 0);
    Recordset* rs = db_.Slot(0);
    ASSERT_TRUE(rs->AddNew());
    ASSERT_TRUE(rs->SetField(QStringLiteral("Name"), QStringLiteral("half.bmp")));
    ASSERT_TRUE(rs->ReserveLong(QStringLiteral("FileStuff"), 60000));
    ASSERT_TRUE(rs->AppendChunk(QStringLiteral("FileStuff"), testing::Pattern(30000)));
    EXPECT_FALSE(rs->Update());
    EXPECT_FALSE(db_.InTransaction());
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM graphics")), QStringLiteral("0"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("0"));
}

TEST_F(ServerStoreTest, DeletingMembersTakesTheirLargeObjects) {
    ASSERT_TRUE(AddMember(1, QStringLiteral("a.bmp"), testing::Pattern(40000), "p"));
    ASSERT_TRUE(AddMember(1, QStringLiteral("b.bmp"), testing::Pattern(40000), "p"));
    ASSERT_TRUE(AddMember(2, QStringLiteral("c.bmp"), testing::Pattern(40000), "p"));
    EXPECT_TRUE(db_.DeleteMembers(1, QStringLiteral("a.bmp")));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("2"));
    EXPECT_TRUE(db_.DeleteMembers(1, std::nullopt));
    EXPECT_EQ(Query(QStringLiteral("SELECT string_agg(name, ',') FROM graphics")),
              QStringLiteral("c.bmp"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("1"));
    // One row by its key, through a recordset too.
    db_.OpenSlot(QStringLiteral("SELECT rowid, Name FROM Graphics"), 0);
    ASSERT_FALSE(db_.SlotAtEnd(0));
    EXPECT_TRUE(db_.Slot(0)->Delete());
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM graphics")), QStringLiteral("0"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("0"));
}

TEST_F(ServerStoreTest, CompactingRemovesLargeObjectsThatNoMemberHolds) {
    ASSERT_TRUE(AddMember(1, QStringLiteral("kept.bmp"), testing::Pattern(40000), "p"));
    Query(QStringLiteral("SELECT lo_from_bytea(0, 'orphan')"));
    ASSERT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("2"));
    QString error;
    ASSERT_TRUE(db_.Compact(&error)) << error.toStdString();
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata")),
              QStringLiteral("1"));
    EXPECT_EQ(ReadBack(QStringLiteral("kept.bmp"), QStringLiteral("FileStuff"), 30000),
              testing::Pattern(40000));
}

TEST_F(ServerStoreTest, StatementsWithQuestionMarksAndRowidRunOnTheServer) {
    ASSERT_TRUE(db_.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (?, ?)"),
                            {7, QStringLiteral("it's ?")}));
    QStringList seen;
    ASSERT_TRUE(db_.ForEachRow(
        QStringLiteral("SELECT rowid, Number, Name, Password FROM Archives WHERE Name=?"),
        {QStringLiteral("it's ?")}, [&](const ResultRow& row) {
            seen << row.Text(2) << QString::number(row.Int64(1))
                 << (row.Value(3).isNull() ? QStringLiteral("null") : QStringLiteral("value"));
        }));
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("it's ?"), QStringLiteral("7"), QStringLiteral("null")}));
    // Names are unique among archives.
    QString error;
    EXPECT_FALSE(db_.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (?, ?)"),
                             {8, QStringLiteral("it's ?")}, nullptr, &error));
}

TEST_F(ServerStoreTest, ALostConnectionIsReportedOnceAndMadeAnewWhenTheServerIsBack) {
    QStringList faults;
    db_.SetServerFaultHook([&faults](const QString& text) { faults << text; });
    ASSERT_TRUE(server_->Stop());
    struct Restart {
        PgServer* server;
        ~Restart() {
            if (server)
                server->Restart();
        }
    } restart{server_};
    EXPECT_FALSE(
        db_.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (1, 'a')")));
    EXPECT_FALSE(
        db_.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (2, 'b')")));
    ASSERT_EQ(faults.size(), 1) << "reported once";
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("Can't reach the database server: ")))
        << faults[0].toStdString();
    EXPECT_TRUE(db_.ServerLost());
    EXPECT_FALSE(db_.PollReconnect());

    ASSERT_TRUE(server_->Restart());
    restart.server = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!db_.PollReconnect() && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_FALSE(db_.ServerLost());
    QString error;
    EXPECT_TRUE(db_.Execute(QStringLiteral("INSERT INTO Archives (Number, Name) VALUES (3, 'c')"),
                            {}, nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(Query(QStringLiteral("SELECT string_agg(name, ',') FROM archives")),
              QStringLiteral("c"));
}

TEST(ServerNames, APasswordInAUriIsNeverShown) {
    const struct {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"postgresql://ann:secret@host:5433/pics", "postgresql://ann@host:5433/pics"},
        {"postgres://ann:s%40c@host/pics?sslmode=verify-full",
         "postgres://ann@host/pics?sslmode=verify-full"},
        {"postgresql:///pics?host=/tmp/x&password=secret&user=ann",
         "postgresql:///pics?host=/tmp/x&user=ann"},
        {"postgresql://host/pics?PASSWORD=secret", "postgresql://host/pics"},
        {"pictures.mdb", "pictures.mdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pg::ShownName(QString::fromUtf8(c.uri)), QString::fromUtf8(c.shown)) << c.uri;
    EXPECT_EQ(pg::NumberedPlaceholders(QStringLiteral("a=? AND b='?' AND c=\"?\" AND d=?")),
              QStringLiteral("a=$1 AND b='?' AND c=\"?\" AND d=$2"));
}

TEST(ServerNames, AServerThatCannotBeReachedIsReportedWithoutThePassword) {
    ArchiveDatabase db;
    EXPECT_EQ(db.OpenArchiveDatabase(
                  QStringLiteral("postgresql://ann:secret@/pics?host=/nonexistent-vimo-socket")),
              1);
    EXPECT_TRUE(db.LastError().startsWith(QStringLiteral("Can't reach the database server: ")))
        << db.LastError().toStdString();
    EXPECT_FALSE(db.LastError().contains(QStringLiteral("secret")));
    EXPECT_FALSE(db.IsOpen());
}

} // namespace
} // namespace vimo
