// The folder pane: the way from "/" down to the folder, then its subfolders.

#include "browser/folder_pane.h"
#include "browser_test_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

// The trees are built in a temporary folder, then the pane's flat list is checked in two parts:
// the ancestors up to and including pathIndex(), and the subfolders behind it, one level deeper.
TEST(FolderPaneTest, AncestorsThenSubfoldersSortedWithoutCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path() + "/pics";
    for (const char* sub : {"b", "A", "c d", ".cache"})
        ASSERT_TRUE(MakeFolder(base + "/" + sub));
    // A picture beside the subfolders must not show up among the entries.
    ASSERT_TRUE(MakeFile(base + "/cat.gif"));

    FolderPane pane(base + "/"); // a trailing "/" names the same folder
    EXPECT_EQ(pane.path(), base);
    const auto& entries = pane.entries();
    // For "/tmp/x/pics" the split gives 3 parts, so the list holds 4 ancestors with "/" and 3
    // subfolders, 7 in all.
    const QStringList parts = base.split('/', Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), parts.size() + 1 + 3); // "/", each level, three subfolders

    EXPECT_EQ(entries[0].path, "/");
    EXPECT_EQ(entries[0].name, "/");
    // "/" takes index 0, so the folder itself stands at the number of its parts, which is also its
    // depth.
    EXPECT_EQ(pane.pathIndex(), parts.size());
    const FolderEntry& self = entries[static_cast<size_t>(pane.pathIndex())];
    EXPECT_EQ(self.path, base);
    EXPECT_EQ(self.name, "pics");
    EXPECT_TRUE(self.ancestor);
    EXPECT_EQ(self.depth, parts.size());

    QStringList below;
    for (size_t i = static_cast<size_t>(pane.pathIndex()) + 1; i < entries.size(); ++i) {
        below << entries[i].name;
        EXPECT_FALSE(entries[i].ancestor);
        EXPECT_EQ(entries[i].path, base + "/" + entries[i].name);
        EXPECT_EQ(entries[i].depth, self.depth + 1);
    }
    EXPECT_EQ(below, (QStringList{"A", "b", "c d"})); // hidden folders left out
}

TEST(FolderPaneTest, RootShowsOneAncestor) {
    FolderPane pane("/");
    EXPECT_EQ(pane.path(), "/");
    EXPECT_EQ(pane.pathIndex(), 0);
    // Needs at least one visible folder directly below "/" on the machine that runs the test.
    ASSERT_GT(pane.entries().size(), 1u);
    EXPECT_EQ(pane.entries()[1].depth, 1);
}

TEST(FolderPaneTest, AFolderThatCannotBeListedIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MakeFile(dir.path() + "/file.gif"));
    FolderPane pane(dir.path());
    const size_t before = pane.entries().size();

    for (const QString& bad : {dir.path() + "/missing", dir.path() + "/file.gif", QString()}) {
        EXPECT_FALSE(CanListFolder(bad)) << bad.toStdString();
        EXPECT_FALSE(pane.SetPath(bad)) << bad.toStdString();
        // A refused path leaves the pane on the folder it had, with its entries unchanged.
        EXPECT_EQ(pane.path(), QDir::cleanPath(dir.path()));
        EXPECT_EQ(pane.entries().size(), before);
    }
}

// On demand, the subfolders are read on the first look, and again on the first look after a
// reload or a new path.
TEST(FolderPaneTest, OnDemandTheSubfoldersAreReadOnTheFirstLook) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path() + "/pics";
    ASSERT_TRUE(MakeFolder(base + "/a"));
    FolderPane pane(base, PaneListing::OnDemand);
    ASSERT_TRUE(MakeFolder(base + "/b")); // made before the first look
    // Asks the pane for its entries anew on each call, so that every call counts as a look; a list
    // kept outside the lambda would hide a second read.
    const auto names = [&pane] {
        QStringList below;
        for (size_t i = static_cast<size_t>(pane.pathIndex()) + 1; i < pane.entries().size(); ++i)
            below << pane.entries()[i].name;
        return below;
    };
    EXPECT_EQ(names(), (QStringList{"a", "b"}));
    ASSERT_TRUE(MakeFolder(base + "/c"));
    // "c" came after the first look, so the listing already read still stands until Reload().
    EXPECT_EQ(names(), (QStringList{"a", "b"}));
    pane.Reload();
    EXPECT_EQ(names(), (QStringList{"a", "b", "c"}));
    ASSERT_TRUE(pane.SetPath(base + "/a"));
    EXPECT_EQ(names(), QStringList{});
    EXPECT_EQ(pane.entries()[static_cast<size_t>(pane.pathIndex())].name, "a");
}
