/*
 * Checks reading and writing of the options file against exact bytes on disk. The tests fix its
 * layout at 23 bytes: deleteVerify, aboutAnimation, a carried block of 20 bytes and autoPreview
 * last. They write a file by hand, pass it through ReadOptionsFile or WriteOptionsFile, and
 * compare the flags or the bytes. Each test has its own temporary folder.
 */
#include "app/shell/options_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vimo;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(OptionsFile, MissingFileIsReportedAndNotCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vimo20.opt");
    OptionFlags flags;
    EXPECT_EQ(ReadOptionsFile(path, flags), OptionsReadResult::Missing);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(OptionsFile, RoundTripKeepsBlockAndOddFlagBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vimo20.opt");
    QByteArray bytes(23, '\0');
    bytes[0] = 7;
    bytes[1] = 7;
    // The 20 bytes all differ, running from 0xF2 to 0xFF and on from 0x00 to 0x05, so a shifted or
    // changed block shows.
    for (int i = 2; i < 22; ++i)
        bytes[i] = static_cast<char>(0xF0 + i);
    bytes[22] = 7;
    WriteAll(path, bytes);

    OptionFlags flags;
    ASSERT_EQ(ReadOptionsFile(path, flags), OptionsReadResult::Ok);
    EXPECT_EQ(flags.deleteVerify, 7);
    EXPECT_EQ(flags.autoPreview, 7);
    ASSERT_TRUE(WriteOptionsFile(path, flags));
    EXPECT_EQ(ReadAll(path), bytes);
}

TEST(OptionsFile, WritingKeepsBytesPastTheEndOfALongerFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vimo20.opt");
    QByteArray bytes(30, '\x55');
    WriteAll(path, bytes);
    OptionFlags flags;
    flags.deleteVerify = 1;
    ASSERT_TRUE(WriteOptionsFile(path, flags));
    const QByteArray after = ReadAll(path);
    ASSERT_EQ(after.size(), 30);
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after[2], 0);
    // The write covers bytes 0 to 22, so the last 30 - 23 = 7 keep their old value.
    EXPECT_EQ(after.mid(23), QByteArray(7, '\x55'));
}

TEST(OptionsFile, ShortFileReadsMissingItemsAsZero) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vimo20.opt");
    WriteAll(path, QByteArray("\x01\x01\x09", 3));
    OptionFlags flags;
    // Set beforehand, so the 0 below proves that reading overwrites a flag whose byte is not in
    // the file.
    flags.autoPreview = 5;
    ASSERT_EQ(ReadOptionsFile(path, flags), OptionsReadResult::Ok);
    EXPECT_EQ(flags.deleteVerify, 1);
    EXPECT_EQ(flags.aboutAnimation, 1);
    EXPECT_EQ(flags.carriedBlock[0], 9);
    EXPECT_EQ(flags.carriedBlock[1], 0);
    EXPECT_EQ(flags.autoPreview, 0);
}
