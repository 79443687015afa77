// "Move to Archive" killed with SIGKILL at random moments, as a crash or a power cut would
// stop it: afterwards the database must be intact and every file must still exist whole,
// on disk, in the archive, or both. A failure prints the seed; VIMO_KILL_SEED replays it.

#include "archive/database.h"
#include "image/lib/imglib.h"
#include "process_util.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace vimo::testing {
namespace {

// SetUp writes this number into the template's Archives row, and ReadDatabase reads back only the
// members filed under it.
constexpr int kArchiveNumber = 1;
const QString kArchiveName = QStringLiteral("Pictures");
constexpr int kKilledRounds = 15;

// What MakeImage needs to build one picture. The depth is 8 or 24; anything but 24 would be filled
// as one byte per pixel.
struct SourceFile {
    QString name;
    int32_t width;
    int32_t height;
    int32_t bits;
    Format format;
};

// Thirty files of all six types; the four large bitmaps (9 MB each) make one move long
// enough to be killed in the middle of a file's transfer.
QList<SourceFile> SourceFiles() {
    QList<SourceFile> files;
    for (int i = 0; i < 4; ++i)
        files.append({QStringLiteral("large%1.bmp").arg(i), 2000, 1500, 24, Format::Bmp});
    const struct {
        const char* suffix;
        Format format;
        int32_t bits;
    } kinds[] = {{"bmp", Format::Bmp, 8}, {"gif", Format::Gif, 8},  {"jpg", Format::Jpg, 24},
                 {"pcx", Format::Pcx, 8}, {"tga", Format::Tga, 24}, {"tif", Format::Tif, 24}};
    // The kinds take turns, so with 26 files the first two come up five times and the others four.
    // For i = 7 the result is pic07.gif, 579 x 401: every file has its own size.
    for (int i = 0; i < 26; ++i) {
        const auto& kind = kinds[i % 6];
        files.append({QStringLiteral("pic%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(kind.suffix),
                      320 + 37 * i, 240 + 23 * i, kind.bits, kind.format});
    }
    return files;
}

// Writes the image with our own savers; the seed makes every file's pixels its own.
bool MakeImage(const QString& path, const SourceFile& file, uint32_t seed) {
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, file.width, file.height, file.bits) != imglib::kOk)
        return false;
    std::minstd_rand noise(seed);
    // Only the bytes that hold pixels are filled. The stride may be larger because of padding, so
    // rows are found by stride and not by this width.
    const int32_t rowBytes = file.bits == 24 ? file.width * 3 : file.width;
    for (int32_t y = 0; y < file.height; ++y) {
        uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
        // Here x counts bytes, not pixels. With seed 1, byte 10 of row 2 gets 30 + 10 + 11 = 51
        // plus noise of 0 to 15, all modulo 256.
        for (int32_t x = 0; x < rowBytes; ++x)
            row[x] = static_cast<uint8_t>((x * 3 + y * 5 + seed * 11 + (noise() & 15)) & 0xff);
    }
    const bool saved = SaveImage(path, image, file.format, 90);
    // The result is kept first so that the pixels are freed whether or not saving worked.
    imglib::freeimage(&image);
    return saved;
}

QByteArray Digest(const QByteArray& bytes) {
    // Stored blobs are hashed here while the originals go through FileDigest, and the two results
    // are compared, so both must use the same hash.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool CopyFolder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    // Subfolders and hidden files are not copied. QFile::copy refuses to overwrite, so a target
    // that already holds one of the names makes the whole copy fail.
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + "/" + name, to + "/" + name))
            return false;
    return true;
}

// One row of Graphics as the check needs it.
struct StoredMember {
    // A value of -1 stands for NULL. It can't equal a real size, so a column that was never filled
    // counts as not whole.
    qint64 fileSize = -1;
    qint64 previewSize = -1;
    qint64 fileStuffLength = -1;
    QByteArray fileDigest;
    QByteArray previewHead;
    qint64 previewLength = -1;
};

struct DatabaseState {
    // A report of damage lands here like any other text, so "ok" is the one value that means the
    // database is sound.
    QString integrity;       // PRAGMA integrity_check's first line, or the error met
    bool hotJournal = false; // the kill left a journal that the next open rolls back
    // A multimap keeps several rows of the same name, so a file stored twice can be noticed
    // instead of one row hiding the other.
    QMultiMap<QString, StoredMember> members;
};

// Runs integrity_check on an open connection: its first line, or the engine's error (with
// the extended result code in *code).
QString IntegrityCheck(sqlite3* db, int* code) {
    sqlite3_stmt* stmt = nullptr;
    *code = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    QString result;
    if (*code == SQLITE_OK) {
        *code = sqlite3_step(stmt);
        // A sound database gives the single row "ok". Damage is reported as rows of text too, so
        // the code is then still SQLITE_OK and the caller must look at the text.
        if (*code == SQLITE_ROW) {
            // The text belongs to the statement and is gone once it is finalized, so it is copied
            // into the QString first.
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            *code = SQLITE_OK;
        }
    }
    if (*code != SQLITE_OK)
        result = QStringLiteral("error %1: %2").arg(*code).arg(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return result;
}

// Reads the database as the next program start finds it. It is opened read-only first; a
// kill inside a transaction leaves a hot journal, which a read-only connection may not roll
// back, so then it is opened read-write, which rolls the journal back as any later open of
// the program does.
DatabaseState ReadDatabase(const QString& path) {
    DatabaseState state;
    const QByteArray file = QFile::encodeName(path);
    sqlite3* db = nullptr;
    // Opening alone doesn't read the database, so a hot journal comes to light only when the
    // integrity check runs its first statement.
    int code = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (code == SQLITE_OK) {
        // Without extended codes the check would return plain SQLITE_READONLY (8) instead of
        // SQLITE_READONLY_ROLLBACK (776), and the branch that rolls the journal back would never
        // be taken.
        sqlite3_extended_result_codes(db, 1);
        state.integrity = IntegrityCheck(db, &code);
    }
    if (code == SQLITE_READONLY_ROLLBACK) {
        state.hotJournal = true;
        // The read-only connection is closed before the file is opened again for writing, so one
        // handle is left to close on every path.
        sqlite3_close(db);
        db = nullptr;
        code = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (code == SQLITE_OK)
            state.integrity = IntegrityCheck(db, &code);
    }
    if (code != SQLITE_OK) {
        // An empty text means the check never ran because opening failed. Otherwise the text
        // already holds the engine's own message, which says more and is kept.
        if (state.integrity.isEmpty())
            state.integrity = QStringLiteral("cannot open: %1").arg(code);
        // SQLite usually gives out a handle even when opening fails, so it has to be closed here
        // as well; closing a null one does nothing.
        sqlite3_close(db);
        return state;
    }

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT Name, FileSize, PreviewSize, length(FileStuff), FileStuff, "
                           "length(PreviewStuff), substr(PreviewStuff, 1, 3) "
                           "FROM Graphics WHERE ArchiveNumber = ?",
                           -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, kArchiveNumber);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto column = [&](int i) {
                // sqlite3_column_int64 returns 0 for NULL, which would look like an empty value,
                // so the type is asked first.
                return sqlite3_column_type(stmt, i) == SQLITE_NULL ? -1
                                                                   : sqlite3_column_int64(stmt, i);
            };
            StoredMember member;
            member.fileSize = column(1);
            member.previewSize = column(2);
            member.fileStuffLength = column(3);
            const void* bytes = sqlite3_column_blob(stmt, 4);
            // fromRawData doesn't copy the blob, which may be 9 MB. Its memory is valid only until
            // the next step, so it is hashed at once. An empty blob comes back as a null pointer
            // and is given length 0.
            member.fileDigest = Digest(QByteArray::fromRawData(
                static_cast<const char*>(bytes), bytes ? sqlite3_column_bytes(stmt, 4) : 0));
            member.previewLength = column(5);
            const void* head = sqlite3_column_blob(stmt, 6);
            // This one is a real copy, because the head is still read after the statement has
            // moved on.
            member.previewHead = QByteArray(static_cast<const char*>(head),
                                            head ? sqlite3_column_bytes(stmt, 6) : 0);
            state.members.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                member);
        }
    } else {
        // A failed query overwrites the "ok" of the integrity check, so Inspect reports it as a
        // fault rather than taking the archive for empty.
        state.integrity = QStringLiteral("cannot read Graphics: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return state;
}

// A source file as it was before any move. Both the copy on disk and the stored row are measured
// against it.
struct Original {
    QString name;
    qint64 size;
    QByteArray digest;
};

// What one round left behind.
struct RoundOutcome {
    QStringList faults; // lost or damaged data
    // The three counts exclude one another: a file in both places is counted only under both. In a
    // round without faults they add up to the thirty files.
    int onDisk = 0;     // files still whole on disk
    int stored = 0;     // files stored whole in the archive
    int both = 0;
    QStringList strays; // other entries left in the folder (temporary previews)
    bool hotJournal = false;
};

RoundOutcome Inspect(const QString& dbPath, const QString& folder,
                     const QList<Original>& originals) {
    RoundOutcome outcome;
    const DatabaseState db = ReadDatabase(dbPath);
    outcome.hotJournal = db.hotJournal;
    if (db.integrity != QLatin1String("ok"))
        outcome.faults << QStringLiteral("integrity_check: ") + db.integrity;

    // The list starts with everything in the folder, hidden entries and subfolders included. Each
    // original's name is struck out in turn, and what remains are the strays.
    QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const Original& original : originals) {
        left.removeAll(original.name);
        const QString path = folder + "/" + original.name;
        bool onDisk = false;
        // A file that is gone is no fault yet, as the archive may hold it. One that is there with
        // other content is a fault even if the stored row is whole.
        if (QFile::exists(path)) {
            onDisk = FileDigest(path) == original.digest;
            if (!onDisk)
                outcome.faults << original.name + QStringLiteral(": changed on disk");
        }
        const QList<StoredMember> rows = db.members.values(original.name);
        if (rows.size() > 1)
            outcome.faults << original.name + QStringLiteral(": stored %1 times").arg(rows.size());
        bool stored = false;
        if (rows.size() == 1) {
            const StoredMember& row = rows.front();
            // The file must match in recorded size, actual length and digest. There is no original
            // preview to compare with, so it must have its recorded length and begin with a JPEG's
            // first bytes.
            stored = row.fileSize == original.size && row.fileStuffLength == original.size &&
                     row.fileDigest == original.digest && row.previewSize > 0 &&
                     row.previewLength == row.previewSize &&
                     row.previewHead == QByteArray("\xff\xd8\xff", 3);
            if (!stored)
                outcome.faults << original.name + QStringLiteral(": stored row is not whole "
                                                                 "(FileSize %1, FileStuff %2 "
                                                                 "bytes, PreviewSize %3, "
                                                                 "PreviewStuff %4 bytes)")
                                                      .arg(row.fileSize)
                                                      .arg(row.fileStuffLength)
                                                      .arg(row.previewSize)
                                                      .arg(row.previewLength);
        }
        // This is the promise under test: at no moment may a file be missing from both places.
        // Being in both is allowed, since a kill can fall between storing and deleting.
        if (!onDisk && !stored)
            outcome.faults << original.name +
                                  QStringLiteral(": neither on disk nor in the archive");
        outcome.onDisk += onDisk && !stored;
        outcome.stored += stored && !onDisk;
        outcome.both += onDisk && stored;
    }
    // The loop above looks only for names it knows, so rows under any other name are caught here.
    for (auto it = db.members.begin(); it != db.members.end(); ++it) {
        const bool known = std::any_of(originals.begin(), originals.end(),
                                       [&](const Original& o) { return o.name == it.key(); });
        if (!known)
            outcome.faults << QStringLiteral("unexpected member ") + it.key();
    }
    // Strays are passed on without being called faults. The caller forbids them after a whole run
    // and merely counts them after a kill.
    outcome.strays = left;
    return outcome;
}

// Makes the pictures and an empty database once, and lets each round work on copies, so that a
// killed move can't spoil the next round's starting point.
class MoveKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        source_ = root_.filePath("source");
        ASSERT_TRUE(QDir().mkpath(source_));
        uint32_t seed = 1;
        for (const SourceFile& file : SourceFiles()) {
            const QString path = source_ + "/" + file.name;
            // A seed of its own gives every file different pixels, so contents stored under
            // another file's name would fail the digest check.
            ASSERT_TRUE(MakeImage(path, file, seed++)) << file.name.toStdString();
            originals_.append({file.name, QFileInfo(path).size(), FileDigest(path)});
        }
        template_ = root_.filePath("template.mdb");
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(template_, &error)) << error.toStdString();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(template_).constData(), &db,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        // The command names its target archive, and a new database has none by that name, so the
        // row is written here directly.
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Archives (Number, Name) VALUES (?, ?)", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        const QByteArray name = kArchiveName.toUtf8();
        sqlite3_bind_int(stmt, 1, kArchiveNumber);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the name, so the binding doesn't
        // depend on how long the array lives.
        sqlite3_bind_text(stmt, 2, name.constData(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // The template must be complete and closed before the rounds copy it as a plain file.
        sqlite3_close(db);
    }

    // A fresh folder with copies of the files and of the empty database; the folder path.
    QString PrepareRound(int round) {
        const QString dir = root_.filePath(QStringLiteral("round%1").arg(round));
        // This goes first because it creates the round's folder along with pics inside it. The
        // database and the output lie beside pics, so neither they nor a journal count as strays.
        EXPECT_TRUE(CopyFolder(source_, dir + "/pics"));
        EXPECT_TRUE(QFile::copy(template_, dir + "/vimo20.mdb"));
        return dir;
    }

    bool StartMove(ChildProcess& child, const QString& dir) {
        QStringList args{"--db", dir + "/vimo20.mdb", "move", kArchiveName};
        for (const Original& original : originals_)
            args << dir + "/pics/" + original.name;
        // The program runs with the round's folder as its working directory, and what it prints
        // goes to the file that Output reads for failure messages.
        return child.Start(QStringLiteral(VIMO_CLI_PATH), args, dir, dir + "/output.txt");
    }

    static QString Output(const QString& dir) {
        QFile file(dir + "/output.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QTemporaryDir root_;
    QString source_;
    QString template_;
    QList<Original> originals_;
};

TEST_F(MoveKillTest, KilledMoveLeavesEveryFileWholeSomewhereAndTheDatabaseIntact) {
    // The run that is not killed: every file is stored and gone from the disk, and it tells
    // how long a whole move takes.
    const QString whole = PrepareRound(0);
    ChildProcess first;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(StartMove(first, whole));
    const ChildExit firstExit = first.Wait();
    const qint64 duration = timer.elapsed();
    // Without this run's success its duration would mean nothing, and faults found after a kill
    // could not be blamed on the kill.
    ASSERT_TRUE(firstExit.exited && firstExit.exitCode == 0)
        << firstExit.describe().toStdString() << "\n"
        << Output(whole).toStdString();
    const RoundOutcome done = Inspect(whole + "/vimo20.mdb", whole + "/pics", originals_);
    EXPECT_TRUE(done.faults.isEmpty()) << done.faults.join('\n').toStdString();
    EXPECT_EQ(done.stored, originals_.size());
    EXPECT_EQ(done.onDisk + done.both, 0);
    EXPECT_TRUE(done.strays.isEmpty()) << done.strays.join(' ').toStdString();
    // Each round holds a copy of all the pictures, over 36 MB, so its folder goes as soon as it
    // has been inspected.
    QDir(whole).removeRecursively();

    // The measured duration goes into the schedule so that the delays can suit the speed of this
    // machine.
    KillSchedule kills(20261213u, kKilledRounds, duration);
    SCOPED_TRACE(kills.SeedTrace());
    int roundsWithStrays = 0;
    int roundsWithJournal = 0;
    int roundsEndedFirst = 0;
    for (int round = 1; round <= kKilledRounds; ++round) {
        const unsigned long delayMs = kills.DelayMs(round);
        SCOPED_TRACE(kills.RoundTrace(round, delayMs));
        const QString dir = PrepareRound(round);
        ChildProcess child;
        ASSERT_TRUE(StartMove(child, dir));
        QThread::msleep(delayMs);
        child.Kill();
        // The child must be gone before the database is opened; while it lives, its journal is
        // still in use and its last writes may be under way.
        const ChildExit exit = child.Wait();
        // A move that finished before its kill is an ordinary run and must have succeeded. A
        // killed one has no exit code to judge.
        if (exit.exited) {
            ++roundsEndedFirst;
            EXPECT_EQ(exit.exitCode, 0) << Output(dir).toStdString();
        }

        const RoundOutcome outcome = Inspect(dir + "/vimo20.mdb", dir + "/pics", originals_);
        EXPECT_TRUE(outcome.faults.isEmpty()) << outcome.faults.join('\n').toStdString();
        // Strays and hot journals depend on where the kill fell, so they are counted for the
        // report and not asserted.
        roundsWithStrays += !outcome.strays.isEmpty();
        roundsWithJournal += outcome.hotJournal;
        std::cout << "round " << round << ": killed at " << delayMs << " ms; " << outcome.stored
                  << " stored, " << outcome.onDisk << " on disk, " << outcome.both
                  << " in both places; hot journal: " << (outcome.hotJournal ? "yes" : "no")
                  << "; left in the folder: "
                  << (outcome.strays.isEmpty() ? QStringLiteral("nothing")
                                               : outcome.strays.join(' '))
                         .toStdString()
                  << "\n";
        QDir(dir).removeRecursively();
    }
    // The totals show how much the rounds really tested: if most runs ended before their kill, few
    // moves were interrupted at all.
    std::cout << "whole move " << duration << " ms; " << roundsEndedFirst
              << " runs ended before their kill; " << roundsWithJournal
              << " rounds left a hot journal; " << roundsWithStrays
              << " rounds left a file behind in the folder\n";
}

} // namespace
} // namespace vimo::testing
