// The file pane: which files of a folder it lists, in what order, and how a re-read treats
// the selection.

#include "browser/file_pane.h"
#include "browser_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

namespace {

// The names in list order, so that comparing them checks sorting and filtering at once.
QStringList Names(const FilePane& pane) {
    QStringList names;
    for (const FileEntry& entry : pane.entries())
        names << entry.name;
    return names;
}

class FilePaneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(FilePaneTest, ListsGraphicFilesWhateverTheCaseOfTheirSuffix) {
    // Among the names to be left out, "gif" has no suffix at all, and "m.webp.txt" shows that only
    // the last suffix counts.
    for (const char* name : {"a.gif", "b.JPG", "c.png", "d.pcx", "e.Tif", "B2.bmp", "f.TGA",
                             "notes.txt", "gif", "photo.jpeg", ".hidden.gif", "g.WebP", "h.heic",
                             "i.HEIF", "j.avif", "k.tiff", "l.apng", "m.webp.txt"})
        ASSERT_TRUE(MakeFile(Path(name)));
    ASSERT_TRUE(MakeFolder(Path("x.gif")));                          // a folder, not a file
    ASSERT_TRUE(QFile::link(Path("a.gif"), Path("link.bmp")));       // a link to a file
    ASSERT_TRUE(QFile::link(Path("gone.gif"), Path("broken.gif")));  // a link to nothing
    ASSERT_TRUE(QFile::link(Path("x.gif"), Path("folderlink.jpg"))); // a link to a folder

    FilePane pane(dir_.path());
    // Sorting ignores case: B2.bmp stands between b.JPG and c.png, after b.JPG because '.' sorts
    // before '2'. The link to a file is listed under its own name and suffix.
    EXPECT_EQ(Names(pane),
              (QStringList{"a.gif", "b.JPG", "B2.bmp", "c.png", "d.pcx", "e.Tif", "f.TGA", "g.WebP",
                           "h.heic", "i.HEIF", "j.avif", "k.tiff", "link.bmp", "photo.jpeg"}));
    EXPECT_EQ(pane.current(), -1);
    EXPECT_TRUE(pane.SelectedNames().isEmpty());
}

TEST_F(FilePaneTest, PatternDecidesWhatIsListed) {
    for (const char* name : {"a.gif", "b.PNG", "c.txt"})
        ASSERT_TRUE(MakeFile(Path(name)));
    FilePane pane(dir_.path());
    // Patterns are separated by semicolons, the space after one does not matter, and case is
    // ignored both ways: "*.png" finds b.PNG and "*.TXT" finds c.txt. The list changes without a
    // call to Refresh.
    pane.SetPattern("*.png; *.TXT");
    EXPECT_EQ(Names(pane), (QStringList{"b.PNG", "c.txt"}));
    // An empty pattern matches nothing; it does not mean every file.
    pane.SetPattern("");
    EXPECT_EQ(pane.count(), 0);
}

TEST_F(FilePaneTest, AFolderThatCannotBeReadGivesAnEmptyPane) {
    ASSERT_TRUE(MakeFolder(Path("sub")));
    ASSERT_TRUE(MakeFile(Path("sub/a.gif")));
    FilePane pane(Path("sub"));
    ASSERT_EQ(pane.count(), 1);
    // Selected and made current first, so that the refresh has an index to reset once the entry is
    // gone.
    pane.SetSelected(0, true);
    pane.SetCurrent(0);

    ASSERT_TRUE(QDir(Path("sub")).removeRecursively()); // the folder vanishes
    pane.Refresh();
    EXPECT_EQ(pane.count(), 0);
    EXPECT_EQ(pane.current(), -1);

    pane.SetFolder(Path("never-there"));
    EXPECT_EQ(pane.count(), 0);
    // The name fits the listed suffixes, so a pane that showed the file itself instead of reading
    // a folder would count 1.
    ASSERT_TRUE(MakeFile(Path("plain.gif")));
    pane.SetFolder(Path("plain.gif")); // a file is no folder
    EXPECT_EQ(pane.count(), 0);
}

TEST_F(FilePaneTest, RefreshShowsChangesAndKeepsTheSelectionOfWhatRemains) {
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"})
        ASSERT_TRUE(MakeFile(Path(name)));
    FilePane pane(dir_.path());
    pane.SetSelected(1, true); // b
    pane.SetSelected(2, true); // c
    pane.SetCurrent(3);        // d, not selected

    ASSERT_TRUE(QFile::remove(Path("b.gif")));
    ASSERT_TRUE(QFile::rename(Path("c.gif"), Path("e.gif")));
    ASSERT_TRUE(MakeFile(Path("0.gif")));
    pane.Refresh();

    EXPECT_EQ(Names(pane), (QStringList{"0.gif", "a.gif", "d.gif", "e.gif"}));
    EXPECT_TRUE(pane.SelectedNames().isEmpty()); // b is gone, c has a new name
    // The current entry is followed by name, not by index: d.gif was at 3 and moves to 2, because
    // 0.gif is added in front while b.gif and c.gif leave their places before it.
    EXPECT_EQ(pane.current(), 2);                // still d

    pane.SetSelected(1, true);
    // Nothing changed on disk this time, so the selection of a.gif must survive the re-read.
    pane.Refresh();
    EXPECT_EQ(pane.SelectedNames(), QStringList{"a.gif"});

    // Another folder starts without selection.
    ASSERT_TRUE(MakeFolder(Path("sub")));
    pane.SetFolder(Path("sub"));
    EXPECT_EQ(pane.count(), 0);
    // The current entry was still d.gif, at index 2, before the folder changed.
    EXPECT_EQ(pane.current(), -1);
}

// With a single file only index 0 is valid; indexes past the end and below zero are dropped
// without any effect on the selection or the current entry.
TEST_F(FilePaneTest, SelectionIgnoresIndexesOutOfRange) {
    ASSERT_TRUE(MakeFile(Path("a.gif")));
    FilePane pane(dir_.path());
    pane.SetSelected(5, true);
    pane.SetSelected(-1, true);
    pane.SetCurrent(7);
    EXPECT_TRUE(pane.SelectedNames().isEmpty());
    EXPECT_EQ(pane.current(), -1);
}

// On demand (the command line's panes), the folder is read on the first look at the entries,
// not when it is set; once read, the listing stays until a refresh, as at once.
TEST_F(FilePaneTest, OnDemandTheFolderIsReadOnTheFirstLook) {
    ASSERT_TRUE(MakeFile(Path("a.gif")));
    FilePane pane(dir_.path(), kGraphicFilePattern, PaneListing::OnDemand);
    ASSERT_TRUE(MakeFile(Path("b.gif"))); // after the pane was made, before it was looked at
    pane.Refresh();                       // nothing seen yet: nothing to keep
    EXPECT_EQ(Names(pane), (QStringList{"a.gif", "b.gif"}));

    ASSERT_TRUE(MakeFile(Path("c.gif")));
    EXPECT_EQ(pane.count(), 2);
    pane.SetSelected(0, true);
    pane.Refresh();
    EXPECT_EQ(Names(pane), (QStringList{"a.gif", "b.gif", "c.gif"}));
    EXPECT_EQ(pane.SelectedNames(), QStringList{"a.gif"});

    ASSERT_TRUE(MakeFolder(Path("sub")));
    pane.SetFolder(Path("sub"));
    ASSERT_TRUE(MakeFile(Path("sub/d.gif")));
    EXPECT_EQ(Names(pane), QStringList{"d.gif"});
    EXPECT_EQ(pane.current(), -1);
}
