// "Compact Database" and "Copy Database" killed with SIGKILL at moments spread over their
// run, as a crash or a power cut would stop them: afterwards the database must open and hold
// every archive and member, and the copy's target must be absent, the old file, or a whole
// database. A failure prints the seed; VIMO_KILL_SEED replays it.

#include "archive/database.h"
#include "db_test_util.h"
#include "process_util.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <functional>
#include <iostream>
#include <random>

namespace vimo::testing {
namespace {

constexpr int kKilledRounds = 10;

struct Content {
    QString error; // integrity_check's answer when not "ok", or why it could not be read
    QStringList archives;
    QMap<QString, QByteArray> members; // "archive/name" -> size and digest of FileStuff
};

Content ReadContent(const QString& path) {
    Content content;
    sqlite3* db = nullptr;
    // Read-write, as the program opens it: a journal left behind is rolled back first.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        content.error = QStringLiteral("cannot open: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return content;
    }
    const auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            content.error = QString::fromUtf8(sqlite3_errmsg(db));
            return;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        if (rc != SQLITE_DONE)
            content.error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    };
    const auto text = [](sqlite3_stmt* stmt, int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
    };
    each("PRAGMA integrity_check", [&](sqlite3_stmt* stmt) {
        if (text(stmt, 0) != QLatin1String("ok"))
            content.error = text(stmt, 0);
    });
    each("SELECT Number || ':' || Name FROM Archives ORDER BY Number",
         [&](sqlite3_stmt* stmt) { content.archives << text(stmt, 0); });
    each("SELECT ArchiveNumber || '/' || Name, FileSize, FileStuff FROM Graphics",
         [&](sqlite3_stmt* stmt) {
             const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
             const QByteArray digest = QCryptographicHash::hash(
                 QByteArray::fromRawData(bytes, bytes ? sqlite3_column_bytes(stmt, 2) : 0),
                 QCryptographicHash::Sha256);
             content.members.insert(text(stmt, 0), text(stmt, 1).toUtf8() + ':' + digest.toHex());
         });
    sqlite3_close(db);
    return content;
}

// Everything the database must still hold, as one comparable text.
QString Describe(const Content& content) {
    QStringList lines = content.archives;
    for (auto it = content.members.begin(); it != content.members.end(); ++it)
        lines << it.key() + "=" + QString::fromLatin1(it.value());
    return content.error.isEmpty() ? lines.join('\n') : QStringLiteral("error: ") + content.error;
}

class DatabaseKillTest : public TempFolder {
protected:
    void SetUp() override {
        // Three archives, 48 members of 1 to 3 MB, every fourth deleted again so that
        // compaction has room to win.
        template_ = Path("template.mdb");
        ASSERT_TRUE(CreateEmptyDatabase(template_, nullptr));
        RunSql(template_, "INSERT INTO Archives (Number, Name) VALUES (1, 'Cats'), "
                          "(2, 'Dogs'), (3, 'Birds and Bees');"
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 47) "
                          "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, "
                          "FileStuff) SELECT 1 + i % 3, 'photo' || i || '.jpg', "
                          "1048576 + (i * 44711) % 2097152, 0, "
                          "randomblob(1048576 + (i * 44711) % 2097152) FROM n;"
                          "DELETE FROM Graphics WHERE rowid % 4 = 0;");
        expected_ = Describe(ReadContent(template_));
        ASSERT_FALSE(expected_.startsWith("error")) << expected_.toStdString();
        ASSERT_GE(expected_.count('\n'), 35);
    }

    QString PrepareRound(const QString& kind, int round) {
        const QString dir = Path(QStringLiteral("%1%2").arg(kind).arg(round));
        EXPECT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(QFile::copy(template_, dir + "/vimo20.mdb"));
        return dir;
    }

    // Runs the command once whole (it must succeed) and then kills it at kKilledRounds
    // moments spread over that run's duration; check(dir) inspects each round.
    void KillAtSpreadMoments(const QString& kind, const QStringList& args,
                             const std::function<void(const QString&)>& prepare,
                             const std::function<void(const QString&)>& check) {
        const QString whole = PrepareRound(kind, 0);
        prepare(whole);
        QElapsedTimer timer;
        timer.start();
        const ChildExit first =
            RunToEnd(QStringLiteral(VIMO_CLI_PATH), args, whole, whole + "/output.txt");
        const qint64 duration = timer.elapsed();
        ASSERT_TRUE(first.exited && first.exitCode == 0) << first.describe().toStdString();
        check(whole);

        const QByteArray seedText = qgetenv("VIMO_KILL_SEED");
        const uint32_t seed = seedText.isEmpty() ? 20261214u : seedText.toUInt();
        SCOPED_TRACE(
            QStringLiteral("seed %1 (replay with VIMO_KILL_SEED=%1)").arg(seed).toStdString());
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> within(0.0, 1.0);
        int endedFirst = 0;
        for (int round = 1; round <= kKilledRounds; ++round) {
            const double share = (round - 1 + within(random)) / kKilledRounds;
            const auto delayMs = static_cast<unsigned long>(share * static_cast<double>(duration));
            SCOPED_TRACE(QStringLiteral("%1 round %2, killed after %3 ms of a %4 ms run")
                             .arg(kind)
                             .arg(round)
                             .arg(delayMs)
                             .arg(duration)
                             .toStdString());
            const QString dir = PrepareRound(kind, round);
            prepare(dir);
            ChildProcess child;
            ASSERT_TRUE(child.Start(QStringLiteral(VIMO_CLI_PATH), args, dir, dir + "/output.txt"));
            QThread::msleep(delayMs);
            child.Kill();
            const ChildExit exit = child.Wait();
            endedFirst += exit.exited;
            check(dir);
            QDir(dir).removeRecursively();
        }
        std::cout << kind.toStdString() << ": whole run " << duration << " ms; " << endedFirst
                  << " of " << kKilledRounds << " runs ended before their kill\n";
    }

    QString template_;
    QString expected_;
};

TEST_F(DatabaseKillTest, KilledCompactionLeavesAWholeDatabase) {
    KillAtSpreadMoments(
        "compact", {"--db", "vimo20.mdb", "compact", "--yes"}, [](const QString&) {},
        [this](const QString& dir) {
            EXPECT_EQ(Describe(ReadContent(dir + "/vimo20.mdb")), expected_);
        });
}

TEST_F(DatabaseKillTest, KilledCopyLeavesTheSourceWholeAndTheTargetOldOrWhole) {
    // Odd rounds copy over an older file of the target's name, even rounds to a new name.
    const QByteArray old = "an older file that must survive whole or be replaced whole\n";
    KillAtSpreadMoments(
        "copy", {"--db", "vimo20.mdb", "copy-db", "copy.mdb"},
        [&](const QString& dir) {
            if (dir.back().digitValue() % 2 == 1) {
                QFile file(dir + "/copy.mdb");
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(old);
            }
        },
        [&](const QString& dir) {
            EXPECT_EQ(Describe(ReadContent(dir + "/vimo20.mdb")), expected_);
            const QString target = dir + "/copy.mdb";
            if (!QFileInfo::exists(target))
                return;
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            if (file.size() == old.size() && file.readAll() == old)
                return;
            EXPECT_EQ(Describe(ReadContent(target)), expected_) << "a target that is neither "
                                                                   "the old file nor whole";
        });
}

} // namespace
} // namespace vimo::testing
