// "vimo protect" killed with SIGKILL at moments through its run, as a crash or a power cut
// would stop it: afterwards every member must still extract whole, plain or sealed. A run to
// its end then leaves none of the members' bytes readable in the file.

#include "archive/database.h"
#include "process_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace vimo::testing {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ProtectKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(Path("vimo20.mdb"), &error)) << error.toStdString();
        ASSERT_EQ(Run({"create", "arc"}).exitCode, 0);
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    ChildExit Run(const QStringList& args, const QByteArray& input = {}) {
        ChildProcess child;
        const QString in = Path("input.txt");
        EXPECT_TRUE(WriteAll(in, input));
        EXPECT_TRUE(child.Start(VIMO_CLI_PATH, args, dir_.path(), Path("output.txt"), in));
        return child.Wait();
    }
    QTemporaryDir dir_;
};

TEST_F(ProtectKillTest, AKilledRunLeavesEveryMemberReadable) {
    // Eight pictures of 9 MB: sealing them takes long enough to be killed in the middle.
    QStringList names;
    QList<QByteArray> originals;
    for (int i = 0; i < 8; ++i) {
        QImage picture(2000, 1500, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < picture.width() * 3; ++x)
                row[x] = uchar((x * 7 + y * 13 + i * 29 + (x * y) % 17) & 255);
        }
        const QString name = QStringLiteral("big%1.bmp").arg(i);
        ASSERT_TRUE(picture.save(Path(name)));
        names << name;
        originals << ReadAll(Path(name));
    }
    ASSERT_EQ(Run(QStringList{"add", "arc"} + names).exitCode, 0);
    ASSERT_EQ(Run({"describe", "arc", "big0.bmp", "Stripes in many colours"}).exitCode, 0);

    // Each round kills a run later than the one before; after each, every member extracts
    // whole with the password (the first line of the input is the current password once the
    // archive has one, the second the new one: the same).
    const QByteArray input = "pw\npw\n";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ChildProcess child;
        ASSERT_TRUE(WriteAll(Path("input.txt"), input));
        ASSERT_TRUE(child.Start(VIMO_CLI_PATH, {"protect", "arc"}, dir_.path(), Path("output.txt"),
                                Path("input.txt")));
        QThread::msleep(500 + 250 * round);
        child.Kill();
        child.Wait();
        const QString out = QStringLiteral("out%1").arg(round);
        ASSERT_TRUE(QDir(dir_.path()).mkdir(out));
        const ChildExit extracted =
            Run(QStringList{"extract", "arc"} + names + QStringList{"--to", out}, "pw\n");
        ASSERT_EQ(extracted.exitCode, 0) << ReadAll(Path("output.txt")).toStdString();
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(ReadAll(Path(out + "/" + names[i])) == originals[i], true)
                << names[i].toStdString();
    }

    ASSERT_EQ(Run({"protect", "arc"}, input).exitCode, 0);
    const QByteArray raw = ReadAll(Path("vimo20.mdb"));
    for (const QByteArray& original : originals)
        EXPECT_FALSE(raw.contains(original.mid(500000, 64)));
    EXPECT_FALSE(raw.contains("Stripes in many"));
    ASSERT_EQ(Run({"list", "arc"}, "pw\n").exitCode, 0);
    EXPECT_TRUE(ReadAll(Path("output.txt")).contains("Stripes in many colours"));
}

} // namespace
} // namespace vimo::testing
