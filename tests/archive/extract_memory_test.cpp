// Extracting a member moves its bytes in chunks: the peak memory of the vimo process must
// not grow with the member's size, and the extracted file must be the stored bytes exactly.

#include "archive/database.h"
#include "image/lib/imglib.h"
#include "process_util.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iostream>
#include <random>
#include <vector>

namespace vimo::testing {
namespace {

// Stores one member of 1 MiB and one of 200 MiB in a fresh database, has a separate command line
// process extract each, and compares the peak memory of the two processes. InsertMember hashes the
// bytes as it writes them, so the extracted files can be checked by digest without the stored
// value being kept here. The rows are committed and the connection is closed before the first
// child process starts. The run on the small member supplies the baseline, and the large one may
// exceed it by a fixed amount.
constexpr int kArchiveNumber = 3;
const QString kArchiveName = QStringLiteral("Scans");
constexpr qint64 kSmall = 1 << 20;
constexpr qint64 kLarge = 200LL << 20;
// 16 MiB, in the KiB that peakRssKb is compared in. Holding the large member whole would add about
// 199 MiB over the small one, far past this limit.
constexpr long kAllowedGrowthKb = 16 * 1024;

// Runs one statement with bound values; false on any error.
bool Exec(sqlite3* db, const char* sql, const std::vector<QByteArray>& texts = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    // SQLite numbers parameters from 1 while the vector counts from 0. SQLITE_TRANSIENT makes
    // SQLite take its own copy of each text.
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), texts[i].constData(),
                          static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // A statement that yields a row ends its first step with SQLITE_ROW and so counts as failed
    // here; this helper suits statements without results.
    return rc == SQLITE_DONE;
}

// Adds a member of size random bytes (drawn from seed) with the given preview, writing
// FileStuff a megabyte at a time so this process never holds the value whole: its own peak
// memory is inherited by the child it spawns and would blur the measurement. Returns the
// digest of the stored bytes, empty on failure.
QByteArray InsertMember(sqlite3* db, const QString& name, qint64 size, const QByteArray& preview,
                        uint64_t seed) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, "
                           "PreviewStuff, FileStuff) VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return {};
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_int(stmt, 1, kArchiveNumber);
    sqlite3_bind_text(stmt, 2, utf8.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, size);
    sqlite3_bind_int64(stmt, 4, preview.size());
    sqlite3_bind_blob(stmt, 5, preview.constData(), static_cast<int>(preview.size()),
                      SQLITE_TRANSIENT);
    // Reserves the full length as zeros without a buffer of that size. Incremental blob writes can
    // overwrite bytes but cannot lengthen a value, so the room must exist before the loop below.
    sqlite3_bind_zeroblob64(stmt, 6, static_cast<sqlite3_uint64>(size));
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return {};

    sqlite3_blob* blob = nullptr;
    // The 1 opens the blob for writing. The rowid is that of the insert just made on this
    // connection, so no other insert may come between.
    if (sqlite3_blob_open(db, "main", "Graphics", "FileStuff", sqlite3_last_insert_rowid(db), 1,
                          &blob) != SQLITE_OK)
        return {};
    std::mt19937_64 random(seed);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (qint64 offset = 0; ok && offset < size; offset += chunk.size()) {
        // The last chunk is cut to what is left. Both sizes used here are whole multiples of 1
        // MiB, so the large member takes 200 full chunks.
        const int length = static_cast<int>(std::min<qint64>(chunk.size(), size - offset));
        auto* words = reinterpret_cast<uint64_t*>(chunk.data());
        for (int i = 0; i < length / 8; ++i)
            words[i] = random();
        // Hashes exactly the stretch that is written next, so the digest describes the stored
        // bytes.
        hash.addData(QByteArrayView(chunk.constData(), length));
        ok = sqlite3_blob_write(blob, chunk.constData(), length, static_cast<int>(offset)) ==
             SQLITE_OK;
    }
    sqlite3_blob_close(blob);
    return ok ? hash.result() : QByteArray();
}

// A small JPEG made with our own saver.
QByteArray SmallJpeg(const QString& path) {
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, 40, 30, 24) != imglib::kOk)
        return {};
    // Runs over stride times height, so padding at the row ends is filled too. The cast keeps the
    // low 8 bits: i = 20 gives 260, stored as 4.
    for (int32_t i = 0; i < image.stride * image.height; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 13);
    const int32_t code = imglib::savejpg(QFile::encodeName(path).constData(), &image, 80);
    // Released before the result is looked at, so a failed save frees the image as well.
    imglib::freeimage(&image);
    QFile file(path);
    return code == imglib::kOk && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExtractMemory, PeakMemoryDoesNotGrowWithTheMemberAndTheBytesComeOutWhole) {
    QTemporaryDir root(QDir::tempPath() + "/vimo-extract-XXXXXX");
    ASSERT_TRUE(root.isValid());
    const QString dbPath = root.filePath("vimo20.mdb");
    QString error;
    ASSERT_TRUE(CreateEmptyDatabase(dbPath, &error)) << error.toStdString();
    const QByteArray preview = SmallJpeg(root.filePath("preview.jpg"));
    ASSERT_FALSE(preview.isEmpty());

    QByteArray smallDigest;
    QByteArray largeDigest;
    {
        // The connection lives in a block of its own, so it is closed before a child process opens
        // the same file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE,
                                  nullptr),
                  SQLITE_OK);
        // One transaction covers the three inserts. The checks up to the close are EXPECT, because
        // an ASSERT would leave the test with the connection still open.
        EXPECT_TRUE(Exec(db, "BEGIN"));
        // The literal 3 must equal kArchiveNumber, which InsertMember writes into the member rows;
        // otherwise the members would not belong to this archive.
        EXPECT_TRUE(
            Exec(db, "INSERT INTO Archives (Number, Name) VALUES (3, ?)", {kArchiveName.toUtf8()}));
        smallDigest = InsertMember(db, "small.tif", kSmall, preview, 1);
        largeDigest = InsertMember(db, "large.tif", kLarge, preview, 2);
        EXPECT_TRUE(Exec(db, "COMMIT"));
        sqlite3_close(db);
    }
    ASSERT_FALSE(smallDigest.isEmpty());
    ASSERT_FALSE(largeDigest.isEmpty());

    const QString out = root.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const auto extract = [&](const QString& member) {
        const ChildExit exit =
            RunToEnd(QStringLiteral(VIMO_CLI_PATH),
                     {"--db", dbPath, "extract", kArchiveName, member, "--to", out, "--no"},
                     root.path(), root.filePath("output.txt"));
        QFile log(root.filePath("output.txt"));
        // EXPECT rather than ASSERT, since ASSERT returns no value and this lambda returns a
        // number. The log is opened only when the check fails, as the streamed message is
        // evaluated only then.
        EXPECT_TRUE(exit.exited && exit.exitCode == 0)
            << member.toStdString() << ": " << exit.describe().toStdString() << "\n"
            << (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string());
        return exit.peakRssKb;
    };

    const long smallPeak = extract("small.tif");
    EXPECT_EQ(QFileInfo(out + "/small.tif").size(), kSmall);
    EXPECT_EQ(FileDigest(out + "/small.tif"), smallDigest);
    const long largePeak = extract("large.tif");
    EXPECT_EQ(QFileInfo(out + "/large.tif").size(), kLarge);
    EXPECT_EQ(FileDigest(out + "/large.tif"), largeDigest);
    std::cout << "peak resident memory: " << smallPeak << " KiB for 1 MB, " << largePeak
              << " KiB for 200 MB\n";
    // Subtracting the small run's peak takes out what the program needs for itself, which leaves
    // the growth due to the member's size.
    EXPECT_LT(largePeak - smallPeak, kAllowedGrowthKb)
        << "peak " << smallPeak << " KiB for the 1 MB member, " << largePeak
        << " KiB for the 200 MB member";
    // Only the fixture's files are left: no temporary file of the transfer.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"large.tif", "small.tif"}));

    QFile::remove(out + "/large.tif");
    QFile::remove(dbPath);
}

} // namespace
} // namespace vimo::testing
