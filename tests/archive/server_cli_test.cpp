// The vimo program on a PostgreSQL server database, run as a user runs it: init-db, members
// added, listed, extracted and deleted; copy-db from a file to the server and back byte for
// byte; a password in the URI never shown; a server that is gone reported with exit 1.

#include "archive/database.h"
#include "cli_runner.h"
#include "db_test_util.h"
#include "tests/archive/stores.h"

#include <QImage>

namespace vimo::testing {
namespace {

class ServerCliTest : public TempFolder {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(uri_, NewServerDatabase(&skip_, &error_));
        server_ = PgServer::Shared(nullptr);
        ASSERT_EQ(RunVimo({"init-db", uri_}, dir_.path()).exitCode, 0);
        ASSERT_TRUE(QDir(dir_.path()).mkdir("out"));
    }

    CliRun Vimo(const QStringList& args, const QByteArray& input = {}) {
        return RunVimo(QStringList{"--db", uri_} + args, dir_.path(), input);
    }
    QString Query(const QString& sql) { return server_->Query(PgServer::DatabaseOf(uri_), sql); }

    QByteArray MakeImage(const QString& name, int width, int height, int seed) {
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 5 + x) & 255, seed * 60));
        EXPECT_TRUE(image.save(Path(name))) << name.toStdString();
        return ReadFile(name);
    }

    PgServer* server_ = nullptr;
    QString uri_;
};

TEST_F(ServerCliTest, MembersAreAddedListedExtractedAndDeleted) {
    const QByteArray big = MakeImage("big.bmp", 600, 400, 1); // several chunks
    const QByteArray small = MakeImage("small.png", 20, 10, 2);
    ASSERT_EQ(Vimo({"create", "arc"}).exitCode, 0);
    const CliRun added = Vimo({"add", "arc", Path("big.bmp"), Path("small.png")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const CliRun listed = Vimo({"list", "arc"});
    EXPECT_EQ(listed.out, QStringLiteral("big.bmp (%1 bytes):\nsmall.png (%2 bytes):\n")
                              .arg(QLocale(QLocale::English).toString(big.size()))
                              .arg(small.size()));
    ASSERT_EQ(Vimo({"extract", "arc", "big.bmp", "small.png", "--to", Path("out")}).exitCode, 0);
    EXPECT_EQ(ReadFile("out/big.bmp"), big);
    EXPECT_EQ(ReadFile("out/small.png"), small);
    EXPECT_EQ(Query("SELECT count(*) FROM pg_largeobject_metadata"), QStringLiteral("2"));

    ASSERT_EQ(Vimo({"delete", "arc", "big.bmp", "--yes"}).exitCode, 0);
    EXPECT_EQ(Vimo({"list", "arc"}).out,
              QStringLiteral("small.png (%1 bytes):\n").arg(small.size()));
    EXPECT_EQ(Query("SELECT count(*) FROM pg_largeobject_metadata"), QStringLiteral("1"));
    ASSERT_EQ(Vimo({"drop", "arc", "--yes"}).exitCode, 0);
    EXPECT_EQ(Query("SELECT count(*) FROM pg_largeobject_metadata"), QStringLiteral("0"));
    Query("SELECT lo_from_bytea(0, 'left by another program')");
    EXPECT_EQ(Vimo({"compact", "--yes"}).exitCode, 0);
    EXPECT_EQ(Query("SELECT count(*) FROM pg_largeobject_metadata"), QStringLiteral("0"));
    const CliRun checked = Vimo({"check-db"});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_TRUE(checked.out.startsWith(QStringLiteral("ok: postgresql://")));
}

TEST_F(ServerCliTest, ACollectionGoesToTheServerAndBackByteForByte) {
    // A file database with a plain and a protected archive, descriptions included.
    const QString file = Path("home.mdb");
    ASSERT_EQ(RunVimo({"init-db", file}, dir_.path()).exitCode, 0);
    const auto onFile = [&](const QStringList& args, const QByteArray& input = {}) {
        return RunVimo(QStringList{"--db", file} + args, dir_.path(), input);
    };
    MakeImage("a.bmp", 300, 200, 3);
    MakeImage("b.png", 30, 20, 4);
    ASSERT_EQ(onFile({"create", "plain"}).exitCode, 0);
    ASSERT_EQ(onFile({"create", "locked", "--password-stdin"}, "secret\n").exitCode, 0);
    ASSERT_EQ(onFile({"add", "plain", Path("a.bmp")}).exitCode, 0);
    ASSERT_EQ(onFile({"describe", "plain", "a.bmp", "a cat"}).exitCode, 0);
    ASSERT_EQ(onFile({"add", "locked", Path("b.png")}, "secret\n").exitCode, 0);

    const CliRun there = onFile({"copy-db", uri_});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    EXPECT_EQ(Vimo({"list", "plain"}).out, onFile({"list", "plain"}).out);
    EXPECT_EQ(Vimo({"list", "locked"}, "secret\n").out, onFile({"list", "locked"}, "secret\n").out);
    // A target that holds archives already is refused, and left as it was.
    EXPECT_EQ(onFile({"copy-db", uri_}).exitCode, 1);

    const QString back = Path("back.mdb");
    const CliRun home = Vimo({"copy-db", back});
    ASSERT_EQ(home.exitCode, 0) << home.err.toStdString();
    for (const char* sql :
         {"SELECT Number, Name, Password FROM Archives ORDER BY Number",
          "SELECT ArchiveNumber, Name, FileSize, PreviewSize, Description, hex(PreviewStuff), "
          "hex(FileStuff) FROM Graphics ORDER BY ArchiveNumber, Name"}) {
        QString original;
        QString returned;
        original = QueryAll(file, sql);
        returned = QueryAll(back, sql);
        EXPECT_EQ(returned, original) << sql;
        EXPECT_FALSE(original.isEmpty());
    }
}

TEST_F(ServerCliTest, APasswordInTheUriIsNeverShown) {
    const QString withPassword = QString(uri_).replace(
        QStringLiteral("user=postgres"), QStringLiteral("user=postgres&password=hunter2"));
    const CliRun checked = RunVimo({"--db", withPassword, "check-db"}, dir_.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    const CliRun missing = RunVimo({"--db", withPassword, "list", "nothing"}, dir_.path());
    for (const CliRun& run : {checked, missing}) {
        EXPECT_FALSE(run.out.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(run.err.contains(QStringLiteral("hunter2")));
    }
    // Nor does the server keep it anywhere the programs wrote.
    EXPECT_EQ(Query("SELECT count(*) FROM archives WHERE password LIKE '%hunter2%'"),
              QStringLiteral("0"));
}

TEST_F(ServerCliTest, AServerThatIsGoneEndsTheCommandWithExitOne) {
    const QString gone =
        QStringLiteral("postgresql:///nothing?host=%1/none&connect_timeout=2").arg(dir_.path());
    const CliRun run = RunVimo({"--db", gone, "archives"}, dir_.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Can't open the Vimo database: ") + gone +
                                 QStringLiteral(". Can't reach the database server: ")))
        << run.err.toStdString();
}

} // namespace
} // namespace vimo::testing
