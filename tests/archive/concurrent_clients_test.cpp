// Several vimo programs on one archive at once, as real processes on a database file and on a
// database of the test program's PostgreSQL server: two adds of different files both land
// whole; two adds of the same names store each name once and the program that lost says so;
// on a server, a move killed at random moments and a server stopped in the middle of an add
// leave only whole members and no large object without its row.

#include "archive/add_commands.h"
#include "archive/database.h"
#include "cli_runner.h"
#include "db_test_util.h"
#include "process_util.h"
#include "tests/archive/store_reader.h"
#include "tests/archive/stores.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <array>
#include <iostream>
#include <random>

namespace vimo::testing {
namespace {

// Large objects that no member row names.
const QString kOrphanObjects = QStringLiteral(
    "SELECT count(*) FROM pg_largeobject_metadata m WHERE NOT EXISTS (SELECT 1 FROM graphics g "
    "WHERE g.filestuff = m.oid)");
// Other sessions on the database: a killed client's stays until the server notices the dead
// connection and rolls its transaction back.
const QString kOtherSessions = QStringLiteral(
    "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND backend_type = "
    "'client backend' AND pid <> pg_backend_pid()");

// A picture whose pixels are its own for each seed, saved by the suffix of its path; its
// bytes.
QByteArray MakePicture(const QString& path, int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand noise(static_cast<unsigned>(seed) + 1);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<uchar>((x * 7 + y * 3 + seed * 41 + (noise() & 31)) & 255);
    }
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TextOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The names a program's output lists as held by the archive already (a list for each folder
// its files came from).
QStringList NamesHeldAlready(const QString& output) {
    QStringList names;
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(kDuplicatesIntro))
            names << line.mid(kDuplicatesIntro.size()).split(QStringLiteral(", "));
    return names;
}

// One vimo program started in the background on the database, its standard output and error
// in one file.
struct Client {
    ChildProcess process;
    QString output;

    bool Start(const QString& db, const QStringList& args, const QString& workDir,
               const QString& outputPath) {
        output = outputPath;
        return process.Start(QStringLiteral(VIMO_CLI_PATH), QStringList{"--db", db} + args, workDir,
                             outputPath);
    }
    QString Output() const { return TextOf(output); }
};

// Checks that the archive holds exactly the expected members, each byte for byte.
void ExpectMembers(const std::map<QString, QByteArray>& stored,
                   const std::map<QString, QByteArray>& expected) {
    QStringList storedNames;
    QStringList expectedNames;
    for (const auto& member : stored)
        storedNames << member.first;
    for (const auto& member : expected)
        expectedNames << member.first;
    EXPECT_EQ(storedNames, expectedNames);
    for (const auto& [name, bytes] : expected) {
        const auto found = stored.find(name);
        if (found != stored.end()) {
            EXPECT_TRUE(found->second == bytes)
                << name.toStdString() << ": " << found->second.size() << " bytes stored of "
                << bytes.size();
        }
    }
}

class ConcurrentAddTest : public TempFolder, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(db_, NewStore(GetParam(), Path("vimo20.mdb"), &skip_, &error_));
        for (const char* folder : {"a", "b"})
            ASSERT_TRUE(QDir(dir_.path()).mkdir(folder));
    }

    CliRun Vimo(const QStringList& args) {
        return RunVimo(QStringList{"--db", db_} + args, dir_.path());
    }

    // Starts the two programs with their arguments, one right after the other, and waits
    // for both; false (after a failure) when one did not start or did not exit by itself.
    bool RunBoth(std::array<Client, 2>& clients, const std::array<QStringList, 2>& args,
                 const QString& tag) {
        for (int p = 0; p < 2; ++p)
            if (!clients[p].Start(db_, args[p], dir_.path(),
                                  Path(QStringLiteral("%1-%2.txt").arg(tag).arg(p)))) {
                ADD_FAILURE() << "program " << p << " did not start";
                return false;
            }
        bool ended = true;
        for (int p = 0; p < 2; ++p) {
            exits_[p] = clients[p].process.Wait();
            if (!exits_[p].exited) {
                ADD_FAILURE() << "program " << p << ": " << exits_[p].describe().toStdString()
                              << "\n"
                              << clients[p].Output().toStdString();
                ended = false;
            }
        }
        return ended;
    }

    QString db_; // the file's path or the server database's URI
    std::array<ChildExit, 2> exits_;
};

TEST_P(ConcurrentAddTest, TwoAddsOfDifferentFilesBothLandWhole) {
    ASSERT_EQ(Vimo({"create", "arc"}).exitCode, 0);
    const char* const suffixes[] = {"png", "jpg", "bmp"};
    std::map<QString, QByteArray> expected;
    std::array<QStringList, 2> args{QStringList{"add", "arc"}, QStringList{"add", "arc"}};
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 15; ++i) {
            const QString name = QStringLiteral("%1%2.%3")
                                     .arg(p == 0 ? "left" : "right")
                                     .arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(suffixes[i % 3]);
            const QString path = Path((p == 0 ? "a/" : "b/") + name);
            expected[name] = MakePicture(path, 160 + 13 * i, 120 + 7 * i, p * 100 + i);
            args[p] << path;
        }

    std::array<Client, 2> clients;
    ASSERT_TRUE(RunBoth(clients, args, "add"));
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(exits_[p].exitCode, 0) << "program " << p << "\n"
                                         << clients[p].Output().toStdString();
    ExpectMembers(StoreInspector(db_).Members("arc"), expected);
}

// Both programs add files of the same ten names (three of them spelled in another case by the
// second one), each its own bytes, into a new archive per round. A program stores a folder's
// files in name order, one folder after the other; the second one has its files in two
// folders and takes either the first half of the names first, as the first program does, or
// the second half, so that the two meet at the start or in the middle.
TEST_P(ConcurrentAddTest, TwoAddsOfTheSameNamesStoreEachNameOnceAndTheOtherSaysSo) {
    const std::array<QStringList, 2> names{
        QStringList{"Cat.bmp", "dog.BMP", "Owl.bmp", "pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp",
                    "pic4.bmp", "pic5.bmp", "pic6.bmp"},
        QStringList{"CAT.bmp", "DOG.bmp", "owl.BMP", "pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp",
                    "pic4.bmp", "pic5.bmp", "pic6.bmp"}};
    const qsizetype half = names[0].size() / 2;
    const auto file = [&](int p, qsizetype i) {
        return Path(p == 0 ? "a/" : i < half ? "b/1/" : "b/2/") + names[p][i];
    };
    ASSERT_TRUE(QDir(dir_.path()).mkpath("b/1") && QDir(dir_.path()).mkpath("b/2"));
    // Two to three megabytes each, so the adds take long enough to overlap.
    std::array<std::vector<QByteArray>, 2> bytes;
    for (int p = 0; p < 2; ++p)
        for (qsizetype i = 0; i < names[p].size(); ++i)
            bytes[p].push_back(MakePicture(file(p, i), 900 + 20 * int(i), 800, p * 100 + int(i)));

    const struct {
        const char* archive;
        bool crossed;
    } rounds[] = {{"same1", false}, {"crossed1", true}, {"same2", false}, {"crossed2", true}};
    QStringList wrongExits;
    for (const auto& round : rounds) {
        const QString archive = QLatin1String(round.archive);
        SCOPED_TRACE(archive.toStdString());
        ASSERT_EQ(Vimo({"create", archive}).exitCode, 0);
        std::array<QStringList, 2> args{QStringList{"add", archive}, QStringList{"add", archive}};
        for (qsizetype i = 0; i < names[0].size(); ++i) {
            args[0] << file(0, i);
            args[1] << file(1, round.crossed ? (i + half) % names[1].size() : i);
        }
        std::array<Client, 2> clients;
        ASSERT_TRUE(RunBoth(clients, args, archive));
        const std::array<QString, 2> outputs{clients[0].Output(), clients[1].Output()};
        const std::array<QStringList, 2> refused{NamesHeldAlready(outputs[0]),
                                                 NamesHeldAlready(outputs[1])};
        const std::string shown = "first program (" + exits_[0].describe().toStdString() + "):\n" +
                                  outputs[0].toStdString() + "second program (" +
                                  exits_[1].describe().toStdString() + "):\n" +
                                  outputs[1].toStdString();

        // Every name once, whole, as one of the programs' files.
        const std::map<QString, QByteArray> stored = StoreInspector(db_).Members(archive);
        std::map<QString, QString> byKey;
        for (const auto& member : stored) {
            const QString key = member.first.toCaseFolded();
            EXPECT_EQ(byKey.count(key), 0u) << "stored twice: " << member.first.toStdString();
            byKey[key] = member.first;
        }
        EXPECT_EQ(stored.size(), size_t(names[0].size())) << shown;
        std::array<int, 2> storedBy{0, 0};
        for (qsizetype i = 0; i < names[0].size(); ++i) {
            const QString key = names[0][i].toCaseFolded();
            SCOPED_TRACE(key.toStdString());
            const auto name = byKey.find(key);
            if (name == byKey.end()) {
                ADD_FAILURE() << "not stored\n" << shown;
                continue;
            }
            const QByteArray& member = stored.at(name->second);
            const int owner = member == bytes[0][i] ? 0 : member == bytes[1][i] ? 1 : -1;
            if (owner < 0) {
                ADD_FAILURE() << "stored " << member.size() << " bytes that are neither file";
                continue;
            }
            ++storedBy[owner];
            EXPECT_EQ(name->second, names[owner][i]);
            // The program whose file landed does not list the name; the other one does.
            EXPECT_FALSE(refused[owner].contains(names[owner][i])) << shown;
            EXPECT_TRUE(refused[1 - owner].contains(names[1 - owner][i])) << shown;
        }
        EXPECT_EQ(refused[0].size() + refused[1].size(), names[0].size()) << shown;
        std::cout << archive.toStdString() << ": " << storedBy[0] << " stored by the first, "
                  << storedBy[1] << " by the second program\n";

        // A program that found a name held already exits with 1, one that stored all its
        // files with 0.
        for (int p = 0; p < 2; ++p)
            if (refused[p].isEmpty() != (exits_[p].exitCode == 0))
                wrongExits << QStringLiteral("%1, program %2 exits with %3 and lists as held "
                                             "already: %4")
                                  .arg(archive)
                                  .arg(p)
                                  .arg(exits_[p].exitCode)
                                  .arg(refused[p].join(QStringLiteral(", ")));
    }
    EXPECT_TRUE(wrongExits.isEmpty()) << wrongExits.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentAddTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

// A fresh server database with the archive "arc".
class ServerClientsTest : public TempFolder {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(uri_, NewStore(Store::Server, QString(), &skip_, &error_));
        server_ = PgServer::Shared(nullptr);
        ASSERT_EQ(Vimo({"create", "arc"}).exitCode, 0);
    }

    CliRun Vimo(const QStringList& args) {
        return RunVimo(QStringList{"--db", uri_} + args, dir_.path());
    }
    QString Query(const QString& sql) const {
        return server_->Query(PgServer::DatabaseOf(uri_), sql);
    }

    // Waits up to ten seconds for the other sessions on the database to end and every
    // large object to be named by a row.
    void WaitForTheServerToSettle() const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && (Query(kOtherSessions) != QLatin1String("0") ||
                                           Query(kOrphanObjects) != QLatin1String("0")))
            QThread::msleep(50);
    }

    // Each member row of the archive, read on the server: the sizes it gives, the length of
    // its preview and the MD5 digest (hex) of its large object.
    struct Row {
        qint64 fileSize = -1;
        qint64 previewSize = -1;
        qint64 previewBytes = -1;
        QString digest;
    };
    std::map<QString, Row> Rows(const QString& archive) const {
        std::map<QString, Row> rows;
        const QString output =
            Query(QStringLiteral(
                      "SELECT g.name, g.filesize, g.previewsize, octet_length(g.previewstuff), "
                      "md5(lo_get(g.filestuff)) FROM graphics g JOIN archives a ON a.number "
                      "= g.archivenumber WHERE a.name = '%1'")
                      .arg(archive));
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList columns = line.split(QLatin1Char('|'));
            EXPECT_EQ(columns.size(), 5) << line.toStdString();
            if (columns.size() == 5)
                rows[columns[0]] = {columns[1].toLongLong(), columns[2].toLongLong(),
                                    columns[3].toLongLong(), columns[4]};
        }
        return rows;
    }

    PgServer* server_ = nullptr;
    QString uri_;
};

// "Move" killed with SIGKILL at random moments, each round on a new archive of the same
// database. A failure prints the seed; VIMO_KILL_SEED replays it.
TEST_F(ServerClientsTest, AKilledMoveLeavesEveryFileWholeSomewhereAndNoStrayObject) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("source"));
    std::map<QString, QByteArray> originals;
    // Three large bitmaps (9 MB each) make the move long enough to be killed in the middle of
    // a file's transfer.
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("large%1.bmp").arg(i);
        originals[name] = MakePicture(Path("source/" + name), 2000, 1500, i);
    }
    const char* const suffixes[] = {"png", "jpg", "bmp"};
    for (int i = 0; i < 9; ++i) {
        const QString name = QStringLiteral("pic%1.%2").arg(i).arg(suffixes[i % 3]);
        originals[name] = MakePicture(Path("source/" + name), 300 + 31 * i, 200 + 17 * i, 10 + i);
    }

    // Copies the files into the round's folder and makes the round's archive; the move's
    // arguments.
    const auto prepare = [&](int round) {
        const QString folder = QStringLiteral("round%1").arg(round);
        EXPECT_TRUE(QDir(dir_.path()).mkdir(folder));
        EXPECT_EQ(Vimo({"create", folder}).exitCode, 0);
        QStringList args{"move", folder};
        for (const auto& file : originals) {
            EXPECT_TRUE(QFile::copy(Path("source/" + file.first), Path(folder + "/" + file.first)));
            args << Path(folder + "/" + file.first);
        }
        return args;
    };
    // Every file whole on the disk, in the archive, or both; nothing else in the archive.
    const auto inspect = [&](int round, int* stored, int* onDisk) {
        const QString folder = QStringLiteral("round%1").arg(round);
        const std::map<QString, Row> rows = Rows(folder);
        *stored = 0;
        *onDisk = 0;
        for (const auto& [name, bytes] : originals) {
            SCOPED_TRACE(name.toStdString());
            const bool exists = QFile::exists(Path(folder + "/" + name));
            EXPECT_TRUE(!exists || ReadFile(folder + "/" + name) == bytes) << "changed on disk";
            const auto row = rows.find(name);
            if (row != rows.end()) {
                const Row& r = row->second;
                EXPECT_EQ(r.digest,
                          QString::fromLatin1(
                              QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
                    << "stored bytes differ from the file's";
                EXPECT_EQ(r.fileSize, bytes.size());
                EXPECT_GT(r.previewSize, 0);
                EXPECT_EQ(r.previewBytes, r.previewSize);
            }
            EXPECT_TRUE(exists || row != rows.end()) << "neither on disk nor stored";
            *stored += row != rows.end();
            *onDisk += exists;
        }
        for (const auto& row : rows)
            EXPECT_TRUE(originals.count(row.first)) << "unexpected " << row.first.toStdString();
    };

    // The run that is not killed moves everything and tells how long a whole move takes.
    Client whole;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(whole.Start(uri_, prepare(0), dir_.path(), Path("round0.txt")));
    const ChildExit wholeExit = whole.process.Wait();
    const qint64 duration = timer.elapsed();
    ASSERT_TRUE(wholeExit.exited && wholeExit.exitCode == 0)
        << wholeExit.describe().toStdString() << "\n"
        << whole.Output().toStdString();
    int stored = 0;
    int onDisk = 0;
    inspect(0, &stored, &onDisk);
    EXPECT_EQ(stored, int(originals.size()));
    EXPECT_EQ(onDisk, 0);

    constexpr int kRounds = 8;
    KillSchedule kills(20270114u, kRounds, duration);
    SCOPED_TRACE(kills.SeedTrace());
    for (int round = 1; round <= kRounds; ++round) {
        const unsigned long delayMs = kills.DelayMs(round);
        SCOPED_TRACE(kills.RoundTrace(round, delayMs));
        Client client;
        ASSERT_TRUE(client.Start(uri_, prepare(round), dir_.path(),
                                 Path(QStringLiteral("round%1.txt").arg(round))));
        QThread::msleep(delayMs);
        client.process.Kill();
        const ChildExit exit = client.process.Wait();
        if (exit.exited) {
            EXPECT_EQ(exit.exitCode, 0) << client.Output().toStdString();
        }

        WaitForTheServerToSettle();
        EXPECT_EQ(Query(kOtherSessions), QStringLiteral("0"));
        EXPECT_EQ(Query(kOrphanObjects), QStringLiteral("0"));
        inspect(round, &stored, &onDisk);
        std::cout << "round " << round << ": killed at " << delayMs << " ms of " << duration << "; "
                  << stored << " stored, " << onDisk << " on disk\n";
    }
    const CliRun checked = Vimo({"check-db"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString() << checked.err.toStdString();
}

// The server stops at once (as a crash would) after the add's first member is committed.
TEST_F(ServerClientsTest, AServerStoppedDuringAnAddEndsItWithExitOneAndLeavesWholeMembers) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("pics"));
    std::map<QString, QByteArray> originals;
    QStringList args{"--db", uri_, "add", "arc"};
    // Members are committed in batches of about a second: enough files that a batch lands
    // while many are still to come.
    for (int i = 0; i < 32; ++i) {
        const QString name = QStringLiteral("large%1.bmp").arg(i);
        originals[name] = MakePicture(Path("pics/" + name), 1200, 900, i);
        args << Path("pics/" + name);
    }

    // The server is the test program's: it runs again for the tests after this one, however
    // this one ends.
    struct RestartOnExit {
        PgServer* server;
        bool stopped = false;
        ~RestartOnExit() {
            if (stopped)
                server->Restart();
        }
    } restart{server_};

    QProcess add;
    add.setWorkingDirectory(dir_.path());
    add.start(QStringLiteral(VIMO_CLI_PATH), args);
    ASSERT_TRUE(add.waitForStarted(30000));
    QElapsedTimer timer;
    timer.start();
    // A failed psql (empty) counts as no member yet.
    while (!add.waitForFinished(20) && timer.elapsed() < 60000) {
        const QString members = Query("SELECT count(*) FROM graphics");
        if (!members.isEmpty() && members != QLatin1String("0"))
            break;
    }
    ASSERT_EQ(add.state(), QProcess::Running) << "the add ended before the server stopped";
    restart.stopped = true;
    ASSERT_TRUE(server_->Stop());
    const bool ended = add.waitForFinished(20000);
    if (!ended) {
        add.kill();
        add.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the add still ran 20 s after the server stopped";
    const QString err = QString::fromUtf8(add.readAllStandardError());
    EXPECT_EQ(add.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(add.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Can't reach the database server: ")))
        << err.toStdString();

    ASSERT_TRUE(server_->Restart());
    restart.stopped = false;
    // The member committed before the stop is there; whatever else is there must be whole.
    const std::map<QString, QByteArray> members = StoreInspector(uri_).Members("arc");
    EXPECT_FALSE(members.empty());
    for (const auto& [name, bytes] : members) {
        ASSERT_TRUE(originals.count(name)) << "unexpected " << name.toStdString();
        EXPECT_TRUE(bytes == originals.at(name))
            << name.toStdString() << ": " << bytes.size() << " bytes stored of "
            << originals.at(name).size();
    }
    EXPECT_EQ(Query(kOrphanObjects), QStringLiteral("0"));
    const CliRun checked = Vimo({"check-db"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString() << checked.err.toStdString();
}

} // namespace
} // namespace vimo::testing
