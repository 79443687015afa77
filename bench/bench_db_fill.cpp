// bench_db_fill: makes an archive database for the benchmarks quickly, without going
// through the commands: a new, empty database (as `vimo init-db` makes it), one archive and
// COUNT members of BYTES random bytes each, with a small real JPEG as every member's preview.
//
//   bench_db_fill DB ARCHIVE COUNT BYTES [NAME]
//
// Members are named NAME when COUNT is 1 (default "member.bin"), else "member-00001.bin" and
// so on. Everything is written in one transaction with bound parameters; the stored files
// are written through incremental BLOB I/O, so memory stays at one chunk whatever BYTES is.

#include "archive/database.h"
#include "image/lib/imglib.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kChunk = 1 << 20;

int Fail(const std::string& what, sqlite3* db = nullptr) {
    std::fprintf(stderr, "bench_db_fill: %s%s%s\n", what.c_str(), db ? ": " : "",
                 db ? sqlite3_errmsg(db) : "");
    return 1;
}

// A preview-sized JPEG of a colour ramp, as the add command would store.
QByteArray PreviewJpeg() {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("preview.jpg"));
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, 177, 133, 24) != imglib::kOk)
        return {};
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.pixels + y * image.stride + x * 3;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y * 2);
            p[2] = static_cast<uint8_t>(x + y);
        }
    const int32_t saved = imglib::savejpg(path.constData(), &image, 80);
    imglib::freeimage(&image);
    QFile file(QString::fromLocal8Bit(path));
    if (saved != imglib::kOk || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// xorshift64: random-looking bytes that no compressor or page cache trick can shorten.
void FillRandom(std::vector<uint8_t>& buffer, uint64_t& state) {
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int k = 0; k < 8; ++k)
            buffer[i + k] = static_cast<uint8_t>(state >> (8 * k));
    }
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: bench_db_fill DB ARCHIVE COUNT BYTES [NAME]\n");
        return 2;
    }
    const QString dbPath = QString::fromLocal8Bit(argv[1]);
    const QByteArray archive = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    const long long bytes = std::strtoll(argv[4], nullptr, 10);
    const std::string single = argc == 6 ? argv[5] : "member.bin";
    if (count < 1 || bytes < 0 || bytes > INT32_MAX)
        return Fail("COUNT must be at least 1 and BYTES from 0 to 2147483647");

    QString error;
    if (!vimo::CreateEmptyDatabase(dbPath, &error))
        return Fail(error.toStdString());
    const QByteArray preview = PreviewJpeg();
    if (preview.isEmpty())
        return Fail("cannot make the preview JPEG");

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        return Fail("cannot open the database", db);
    sqlite3_stmt* archiveRow = nullptr;
    sqlite3_stmt* memberRow = nullptr;
    int status = 0;
    if (!Exec(db, "BEGIN") ||
        sqlite3_prepare_v2(db, "INSERT INTO Archives (Number, Name) VALUES (1, ?)", -1, &archiveRow,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, "
                           "PreviewStuff, FileStuff) VALUES (1, ?, ?, ?, ?, zeroblob(?))",
                           -1, &memberRow, nullptr) != SQLITE_OK) {
        status = Fail("cannot prepare the statements", db);
    }
    if (status == 0) {
        sqlite3_bind_text(archiveRow, 1, archive.constData(), -1, SQLITE_STATIC);
        if (sqlite3_step(archiveRow) != SQLITE_DONE)
            status = Fail("cannot insert the archive", db);
    }
    std::vector<uint8_t> chunk(kChunk);
    uint64_t random = 0x9E3779B97F4A7C15ull;
    for (long i = 1; status == 0 && i <= count; ++i) {
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "member-%05ld.bin", i);
        const std::string name = count == 1 ? single : numbered;
        sqlite3_reset(memberRow);
        sqlite3_bind_text(memberRow, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(memberRow, 2, bytes);
        sqlite3_bind_int64(memberRow, 3, preview.size());
        sqlite3_bind_blob(memberRow, 4, preview.constData(), static_cast<int>(preview.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(memberRow, 5, bytes);
        if (sqlite3_step(memberRow) != SQLITE_DONE) {
            status = Fail("cannot insert a member", db);
            break;
        }
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(db, "main", "Graphics", "FileStuff", sqlite3_last_insert_rowid(db), 1,
                              &blob) != SQLITE_OK) {
            status = Fail("cannot open the member's file column", db);
            break;
        }
        for (long long offset = 0; offset < bytes; offset += kChunk) {
            const int n = static_cast<int>(std::min<long long>(kChunk, bytes - offset));
            FillRandom(chunk, random);
            if (sqlite3_blob_write(blob, chunk.data(), n, static_cast<int>(offset)) != SQLITE_OK) {
                status = Fail("cannot write the member's bytes", db);
                break;
            }
        }
        sqlite3_blob_close(blob);
    }
    sqlite3_finalize(archiveRow);
    sqlite3_finalize(memberRow);
    if (status == 0 && !Exec(db, "COMMIT"))
        status = Fail("cannot commit", db);
    sqlite3_close(db);
    if (status != 0)
        QFile::remove(dbPath);
    return status;
}
