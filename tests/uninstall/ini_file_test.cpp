// The profile-file editor: what one WritePrivateProfileString call does to a file's text, and
// how the file is rewritten.

#include "temp_tree.h"
#include "uninstall/core/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sweeper::test {
namespace {

// Checks the editing of profile files at two levels. EditProfileText works on a text in memory, so
// its cases are a plain table of texts before and after, with nullopt where there is nothing to
// delete. WritePrivateProfileString makes the same kinds of change to a file on disk, and its
// tests look at what surrounds the text: whether the file is created, its mode, and a link that
// leads to it.
TEST(EditProfileText, ActsOnTheNamedSectionOrKeyAndKeepsEveryOtherLine) {
    const std::optional<std::string> none;
    const struct {
        const char* name;
        const char* text;
        const char* section;
        // These two choose the operation: neither deletes the whole section, a key alone deletes
        // that key's line, and both together set the value. A new key goes after the last line
        // that is not blank in its section, so adding b=2 to "[s]\na=1\n\n[t]\n" puts it before
        // the blank line, not after it.
        std::optional<std::string> key, value;
        std::optional<std::string> edited; // nullopt: the text stays as it is
    } cases[] = {
        {"section goes with the lines up to the next", "top\n[a]\nx=1\n; c\n\n[b]\ny=2\n", "A",
         none, none, "top\n[b]\ny=2\n"},
        {"last section goes to the end", "[a]\nx=1\n[b]\ny=2", "b", none, none, "[a]\nx=1\n"},
        {"missing section: nothing to delete", "[a]\nx=1\n", "z", none, none, none},
        {"key found without regard to case", "[S]\r\nKey=1\r\nOther=2\r\n", "s", "KEY", none,
         "[S]\r\nOther=2\r\n"},
        {"same key of another section stays", "[a]\nk=1\n[b]\nk=2\n", "b", "k", none,
         "[a]\nk=1\n[b]\n"},
        {"missing key: nothing to delete", "[a]\nk=1\n", "a", "q", none, none},
        {"header with blanks", "  [ Sec ]  \nk=1\n", "sec", "k", none, "  [ Sec ]  \n"},
        {"value replaced in place", "; c\n[s]\nk = old\nz=9\n", "S", "K", "new",
         "; c\n[s]\nk = new\nz=9\n"},
        {"key added after the last line of its section", "[s]\na=1\n\n[t]\n", "s", "b", "2",
         "[s]\na=1\nb=2\n\n[t]\n"},
        {"key added to an empty section", "[s]\n[t]\n", "s", "b", "2", "[s]\nb=2\n[t]\n"},
        {"section added with the file's line end", "[s]\r\na=1", "n", "k", "v",
         "[s]\r\na=1\r\n[n]\r\nk=v\r\n"},
        {"section added to an empty text", "", "n", "k", "v", "[n]\nk=v\n"},
        {"a comment is no key", "[s]\n;k=1\n", "s", "k", "2", "[s]\n;k=1\nk=2\n"},
        {"odd lines stay", "[s]\nodd line\nk=1\n", "s", "k", "2", "[s]\nodd line\nk=2\n"},
        {"key of an earlier section is not taken", "[a]\nk=1\n[b]\n", "b", "k", "2",
         "[a]\nk=1\n[b]\nk=2\n"},
        {"bytes above 127 kept", "[s]\nk=\xE9t\xE9\n", "s", "k", "\xFC", "[s]\nk=\xFC\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditProfileText(c.text, c.section, c.key, c.value), c.edited) << c.name;
}

TEST(WritePrivateProfileString, MissingFileIsCreatedOnlyToSetAValue) {
    TempTree tree;
    const std::string path = tree.Path("app.ini");
    // Deleting from a file that does not exist counts as success, since nothing is there to
    // remove, and it must not leave an empty file behind.
    EXPECT_TRUE(WritePrivateProfileString("s", std::nullopt, std::nullopt, path));
    EXPECT_TRUE(WritePrivateProfileString("s", std::string("k"), std::nullopt, path));
    EXPECT_FALSE(tree.Exists("app.ini"));
    EXPECT_TRUE(WritePrivateProfileString("s", std::string("k"), std::string("v"), path));
    EXPECT_EQ(tree.Read("app.ini"), "[s]\nk=v\n");
}

TEST(WritePrivateProfileString, RewritesInPlaceKeepingModeAndLinks) {
    TempTree tree;
    tree.Write("real/app.ini", "[s]\r\nk=1\r\n");
    ::chmod(tree.Path("real/app.ini").c_str(), 0640);
    // The link lies in another folder than the file, so the count at the end looks only at the
    // folder of the real file.
    ASSERT_EQ(::symlink(tree.Path("real/app.ini").c_str(), tree.Path("link.ini").c_str()), 0);

    // The write is made through the link and must reach the file behind it. Moving a new file onto
    // the link's own name would replace the link and leave real/app.ini with its old text.
    EXPECT_TRUE(
        WritePrivateProfileString("S", std::string("K"), std::string("2"), tree.Path("link.ini")));

    // The call named "S" and "K", yet the section and key keep the spelling they had in the file,
    // and the line keeps its CR LF.
    EXPECT_EQ(tree.Read("real/app.ini"), "[s]\r\nk=2\r\n");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report a regular file.
    ASSERT_EQ(::lstat(tree.Path("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(tree.Path("real/app.ini").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which chmod set outright, so
    // the umask plays no part.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing of the rewrite is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Path("real")),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace sweeper::test
