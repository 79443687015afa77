// Scanning folder trees for the pictures to add: what is taken, what is counted, what is
// skipped, and the order of the result.

#include "browser/picture_scan.h"
#include "browser_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

namespace {

class PictureScanTest : public ::testing::Test {
protected:
    // A camera's card copied in dated folders, with what such a tree also holds:
    //   2023/2023-01-05/IMG_0001.JPG IMG_0002.jpg clip.MOV notes.txt
    //   2023/2023-02-11/IMG_0001.JPG (the same name, another picture)
    //   .hidden/IMG_9999.JPG  .thumb.jpg  index.txt  top.png  a.gif  B.gif
    //   linkdir -> 2023  linkfile.jpg -> 2023/2023-01-05/IMG_0002.jpg  broken.jpg -> nowhere
    //   loop/back -> ..  pipe.jpg (a FIFO)
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        for (const char* folder : {"2023/2023-01-05", "2023/2023-02-11", ".hidden", "loop"})
            ASSERT_TRUE(MakeFolder(Path(folder)));
        for (const char* file : {"2023/2023-01-05/IMG_0001.JPG", "2023/2023-01-05/IMG_0002.jpg",
                                 "2023/2023-01-05/clip.MOV", "2023/2023-01-05/notes.txt",
                                 "2023/2023-02-11/IMG_0001.JPG", ".hidden/IMG_9999.JPG",
                                 ".thumb.jpg", "index.txt", "top.png", "a.gif", "B.gif"})
            ASSERT_TRUE(MakeFile(Path(file), QByteArray(file)));
        ASSERT_TRUE(QFile::link("2023", Path("linkdir")));
        ASSERT_TRUE(QFile::link("2023/2023-01-05/IMG_0002.jpg", Path("linkfile.jpg")));
        ASSERT_TRUE(QFile::link("nowhere.jpg", Path("broken.jpg")));
        ASSERT_TRUE(QFile::link("..", Path("loop/back")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.jpg")).constData(), 0600), 0);
    }

    QString Path(const QString& relative) const { return root_ + "/" + relative; }

    // The paths found, relative to the tree's root.
    QStringList Relative(const PictureScan& scan) const {
        QStringList paths;
        for (const PictureFile& file : scan.files)
            paths << QDir(root_).relativeFilePath(file.path);
        return paths;
    }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(PictureScanTest, RecursiveScanTakesEveryPictureBelowInPathByteOrder) {
    PictureScan scan;
    int folders = 0;
    ScanFolder(root_, true, scan, [&folders] { ++folders; });

    // Upper case before lower case, as the bytes go; links to folders are not entered (the
    // loop is read once), the hidden ones are not looked at.
    EXPECT_EQ(
        Relative(scan),
        QStringList({"2023/2023-01-05/IMG_0001.JPG", "2023/2023-01-05/IMG_0002.jpg",
                     "2023/2023-02-11/IMG_0001.JPG", "B.gif", "a.gif", "linkfile.jpg", "top.png"}));
    EXPECT_EQ(scan.notPictures, 3); // clip.MOV, notes.txt, index.txt
    EXPECT_TRUE(scan.unreadableFolders.isEmpty()) << scan.unreadableFolders.join(' ').toStdString();
    EXPECT_EQ(folders, 5); // the root, 2023, its two dated folders, loop

    // Each file comes in under its own name, with its size (a link's is its target's).
    ASSERT_EQ(scan.files.size(), 7u);
    EXPECT_EQ(scan.files[0].name, "IMG_0001.JPG");
    EXPECT_EQ(scan.files[0].size, QByteArray("2023/2023-01-05/IMG_0001.JPG").size());
    EXPECT_EQ(scan.files[5].name, "linkfile.jpg");
    EXPECT_EQ(scan.files[5].size, QByteArray("2023/2023-01-05/IMG_0002.jpg").size());
}

TEST_F(PictureScanTest, WithoutRecursiveOnlyTheFolderItselfIsRead) {
    PictureScan scan;
    int folders = 0;
    ScanFolder(root_ + "/", false, scan, [&folders] { ++folders; });
    EXPECT_EQ(Relative(scan), QStringList({"B.gif", "a.gif", "linkfile.jpg", "top.png"}));
    EXPECT_EQ(scan.notPictures, 1);
    EXPECT_EQ(folders, 1);
    // A trailing slash does not double in the paths.
    ASSERT_FALSE(scan.files.empty());
    EXPECT_EQ(scan.files[0].path, root_ + "/B.gif");
}

TEST_F(PictureScanTest, ALinkNamedAsTheFolderIsFollowed) {
    PictureScan scan;
    ScanFolder(Path("linkdir"), true, scan);
    EXPECT_EQ(Relative(scan),
              QStringList({"linkdir/2023-01-05/IMG_0001.JPG", "linkdir/2023-01-05/IMG_0002.jpg",
                           "linkdir/2023-02-11/IMG_0001.JPG"}));
}

TEST_F(PictureScanTest, ScansAddUpAndTheWholeListIsSorted) {
    PictureScan scan;
    ScanFolder(Path("2023/2023-02-11"), false, scan);
    ScanFolder(Path("2023/2023-01-05"), false, scan);
    EXPECT_EQ(Relative(scan),
              QStringList({"2023/2023-01-05/IMG_0001.JPG", "2023/2023-01-05/IMG_0002.jpg",
                           "2023/2023-02-11/IMG_0001.JPG"}));
    EXPECT_EQ(scan.notPictures, 2);
}

// Byte order is not the order of UTF-16 text: U+FF21 (EF BC A1) comes before U+1F600
// (F0 9F 98 80), whose UTF-16 surrogates (D83D) sort below FF21.
TEST_F(PictureScanTest, OrderIsThatOfThePathsBytes) {
    const QString wide = QString(QChar(0xFF21)) + ".jpg";
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80") + ".jpg";
    ASSERT_TRUE(MakeFolder(Path("names")));
    ASSERT_TRUE(MakeFile(Path("names/" + face)));
    ASSERT_TRUE(MakeFile(Path("names/" + wide)));
    PictureScan scan;
    ScanFolder(Path("names"), false, scan);
    ASSERT_EQ(scan.files.size(), 2u);
    EXPECT_EQ(scan.files[0].name, wide);
    EXPECT_EQ(scan.files[1].name, face);
}

TEST_F(PictureScanTest, AFolderThatCannotBeListedIsReportedAndSkipped) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; collection_cli_test covers an unreadable "
                        "folder as an ordinary user";
    // Neither a folder without any permission nor one that can be listed but not searched
    // gives up its files; the folders beside them are still read.
    for (const mode_t mode : {mode_t(0000), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        const QString locked = Path("2023/locked");
        ASSERT_TRUE(MakeFolder(locked + "/inner"));
        ASSERT_TRUE(MakeFile(locked + "/IMG_0100.JPG"));
        ASSERT_TRUE(MakeFile(locked + "/inner/IMG_0101.JPG"));
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), mode), 0);
        PictureScan scan;
        ScanFolder(root_, true, scan);
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
        EXPECT_EQ(scan.unreadableFolders, QStringList({locked}));
        EXPECT_EQ(scan.files.size(), 7u);
        EXPECT_TRUE(QDir(locked).removeRecursively());
    }
    // A missing folder, too.
    PictureScan scan;
    ScanFolder(Path("missing"), true, scan);
    EXPECT_EQ(scan.unreadableFolders, QStringList({Path("missing")}));
}

TEST_F(PictureScanTest, IsListedPictureFollowsTheScansRules) {
    const struct {
        const char* path;
        bool listed;
    } cases[] = {
        {"top.png", true},      {"2023/2023-01-05/IMG_0001.JPG", true},
        {"linkfile.jpg", true}, {"index.txt", false},
        {".thumb.jpg", false},  {".hidden/IMG_9999.JPG", true}, // named inside, not hidden
        {"broken.jpg", false},  {"pipe.jpg", false},
        {"linkdir", false},     {"2023", false},
        {"missing.jpg", false}, {"2023/2023-01-05/clip.MOV", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsListedPicture(Path(c.path)), c.listed) << c.path;
}

} // namespace
