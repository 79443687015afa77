// Putting back one line of AUTOEXEC.BAT, CONFIG.SYS or any text file, with its backup.

#include "temp_tree.h"
#include "uninstall/core/actions.h"
#include "uninstall/core/text_restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sweeper::test {
namespace {

// The last dot is looked for in the whole string, not only in the part after the last backslash.
// So "C:\\APP.V2\\README" loses everything from ".V2" on and its backup is C:\APP.$$$, outside the
// file's own folder. A name without a dot, or whose only dot is its first character, gets ".$$$"
// appended instead.
TEST(TextBackupName, TakesTheLastDotOfTheWholeName) {
    const struct {
        const char* file;
        const char* backup;
    } cases[] = {
        {"C:\\APP\\SETTINGS.TXT", "C:\\APP\\SETTINGS.$$$"},
        {"C:\\APP\\README", "C:\\APP\\README.$$$"},
        {"C:\\APP.V2\\README", "C:\\APP.$$$"},
        {"README.", "README.$$$"},
        {".profile", ".profile.$$$"},
        {"a.b.c", "a.b.$$$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBackupName(c.file), c.backup) << c.file;
}

// Picks the function under test and the file and backup paths that go with it.
enum class Kind { Autoexec, Config, Text };

// Every row is compared byte for byte, backup included, so a changed line end fails too. Startup
// files and text files follow different rules: an empty old line leaves an empty line in
// CONFIG.SYS but removes the line from a text file, and only startup files are matched in pieces
// of 254 characters.
TEST(RestoreLine, ReplacesTheFirstMatchingPieceAndKeepsTheRest) {
    // Exactly one full piece of a startup file. In longA + "DEVICE=OLD" the second piece starts at
    // "DEVICE", so the prefix matches in the middle of a line; as a text file the same bytes are
    // one piece starting with "A", and nothing matches. With longA + CR LF the first piece is the
    // letters alone: replacing it adds a line end, and the old one stays behind as an empty line.
    const std::string longA(254, 'A');
    const struct {
        const char* name;
        Kind kind;
        std::string before, line, prefix, after;
    } cases[] = {
        {"first of two matches", Kind::Autoexec,
         "@ECHO OFF\r\nPATH=C:\\APP;C:\\DOS\r\nPATH=C:\\APP;C:\\X\r\n", "PATH=C:\\DOS",
         "path=c:\\app", "@ECHO OFF\r\nPATH=C:\\DOS\r\nPATH=C:\\APP;C:\\X\r\n"},
        {"empty old line leaves an empty line", Kind::Config,
         "FILES=40\r\nDEVICE=APP.SYS\r\nBUFFERS=20\r\n", "", "DEVICE=APP",
         "FILES=40\r\n\r\nBUFFERS=20\r\n"},
        {"empty old line removes the text line", Kind::Text, "a\nremove me\nb\n", "", "REMOVE",
         "a\nb\n"},
        {"a LF file stays LF", Kind::Text, "x=1\ny=2\n", "y=old", "Y=", "x=1\ny=old\n"},
        {"the line end of the replaced line", Kind::Text, "a\r\nb\nc\r\n", "B2", "b",
         "a\r\nB2\nc\r\n"},
        {"last line without a line end gains the file's", Kind::Text, "a\r\nb", "B2", "b",
         "a\r\nB2\r\n"},
        {"empty prefix is the first line", Kind::Config, "one\ntwo\n", "zero", "", "zero\ntwo\n"},
        {"no match writes the file back as it was", Kind::Text, "a\r\nb\r\n", "x", "q",
         "a\r\nb\r\n"},
        {"case ignored for A to Z only", Kind::Text, "\xC4X=1\n\xE4X=2\n", "new", "\xE4x",
         "\xC4X=1\nnew\n"},
        {"a startup piece after 254 characters", Kind::Config, longA + "DEVICE=OLD\r\nX\r\n",
         "DEVICE=NEW", "DEVICE=", longA + "DEVICE=NEW\r\nX\r\n"},
        {"a text line of the same length is one piece", Kind::Text, longA + "DEVICE=OLD\r\nX\r\n",
         "DEVICE=NEW", "DEVICE=", longA + "DEVICE=OLD\r\nX\r\n"},
        {"a CR LF counts as one character of a piece", Kind::Config,
         std::string(253, 'B') + "\r\nDEVICE=OLD\r\n", "DEVICE=NEW",
         "DEVICE=", std::string(253, 'B') + "\r\nDEVICE=NEW\r\n"},
        {"the line feed alone as the last piece", Kind::Config, longA + "\r\nZ\r\n", "empty", "",
         "empty\r\n\r\nZ\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh tree for each row, so that a backup left by an earlier row cannot satisfy the
        // checks below.
        TempTree tree;
        const Host host = tree.MakeHost();
        std::string file, backup;
        bool rewritten = false;
        switch (c.kind) {
        case Kind::Autoexec:
            file = "c/AUTOEXEC.BAT", backup = "c/AUTOEXEC.BAK";
            tree.Write(file, c.before);
            rewritten = RestoreStartupLine(host, 'C', StartupFile::Autoexec, c.line, c.prefix);
            break;
        case Kind::Config:
            file = "c/CONFIG.SYS", backup = "c/CONFIG.BAK";
            tree.Write(file, c.before);
            rewritten = RestoreStartupLine(host, 'C', StartupFile::Config, c.line, c.prefix);
            break;
        case Kind::Text:
            file = "c/APP/SETTINGS.TXT", backup = "c/APP/SETTINGS.$$$";
            tree.Write(file, c.before);
            rewritten = RestoreTextLine(host, "C:\\APP\\SETTINGS.TXT", c.line, c.prefix);
            break;
        }
        // True means that the file was written back, not that a line matched: the row without a
        // match expects it as well.
        EXPECT_TRUE(rewritten) << c.name;
        EXPECT_EQ(tree.Read(file), c.after) << c.name;
        EXPECT_EQ(tree.Read(backup), c.before) << c.name;
    }
}

// Both drives start with the same text, so only the drive letter can decide which file changes.
TEST(RestoreLine, BootDriveLetterPicksTheDrive) {
    TempTree tree;
    Host host = tree.MakeHost();
    // The host is not const here because the test adds a second drive to the mapping before the
    // call.
    host.drives['A'] = tree.Path("a");
    tree.Write("a/CONFIG.SYS", "DEVICE=NEW\n");
    tree.Write("c/CONFIG.SYS", "DEVICE=NEW\n");
    EXPECT_TRUE(RestoreStartupLine(host, 'A', StartupFile::Config, "DEVICE=OLD", "DEVICE"));
    EXPECT_EQ(tree.Read("a/CONFIG.SYS"), "DEVICE=OLD\n");
    EXPECT_EQ(tree.Read("c/CONFIG.SYS"), "DEVICE=NEW\n");
    EXPECT_FALSE(tree.Exists("c/CONFIG.BAK"));
}

// The older backup goes even though there is nothing to restore, so a false result does not mean
// that the disk is unchanged. The missing startup file must not be created either.
TEST(RestoreLine, MissingFileChangesNothingButTheOlderBackup) {
    TempTree tree;
    const Host host = tree.MakeHost();
    tree.Write("c/AUTOEXEC.BAK", "older");
    EXPECT_FALSE(RestoreStartupLine(host, 'C', StartupFile::Autoexec, "x", "x"));
    EXPECT_FALSE(tree.Exists("c/AUTOEXEC.BAT"));
    EXPECT_FALSE(tree.Exists("c/AUTOEXEC.BAK"));
}

// The old backup has to be out of the way before the file is rewritten. Here a folder with a file
// in it holds the backup's name, so the call must give up while the file still has its content.
TEST(RestoreLine, BackupThatCannotBeRemovedLeavesTheFileUntouched) {
    TempTree tree;
    const Host host = tree.MakeHost();
    tree.Write("c/APP/SETTINGS.TXT", "a=new\n");
    tree.Write("c/APP/SETTINGS.$$$/held", "x"); // a folder no unlink removes
    EXPECT_FALSE(RestoreTextLine(host, "C:\\APP\\SETTINGS.TXT", "a=old", "a="));
    EXPECT_EQ(tree.Read("c/APP/SETTINGS.TXT"), "a=new\n");
}

// A name ending in ".$$$" is its own backup name: the file is left as it is, not deleted.
TEST(RestoreLine, FileThatIsItsOwnBackupIsLeftUntouched) {
    // Three spellings of one file. For the one with the trailing backslash, TextBackupName gives
    // "C:\\APP\\NOTES.$$$", which differs from the logged text though it names the same file, so
    // comparing the two strings is not enough.
    for (const char* logged :
         {"C:\\APP\\NOTES.$$$", "C:\\APP\\NOTES.$$$\\", "C:\\APP\\X\\..\\NOTES.$$$"}) {
        TempTree tree;
        const Host host = tree.MakeHost();
        tree.Write("c/APP/NOTES.$$$", "a=new\n");
        EXPECT_FALSE(RestoreTextLine(host, logged, "a=old", "a=")) << logged;
        EXPECT_EQ(tree.Read("c/APP/NOTES.$$$"), "a=new\n") << logged;
    }
}

// A rewritten file, and the backup of its old content, keep the file's owner and group as
// well as its mode. Giving a file away needs root.
TEST(RestoreLine, RewritesKeepOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const struct {
        const char* name;
        const char* file;
        const char* backup; // null: none is made
        // Wraps calls with different parameters in one signature. Their results are dropped; the
        // file's content is checked instead.
        std::function<void(const Host&)> rewrite;
        const char* after;
    } cases[] = {
        {"text file", "c/APP/NOTES.TXT", "c/APP/NOTES.$$$",
         [](const Host& host) { RestoreTextLine(host, "C:\\APP\\NOTES.TXT", "a=old", "a="); },
         "[S]\na=old\n"},
        {"startup file", "c/CONFIG.SYS", "c/CONFIG.BAK",
         [](const Host& host) {
             RestoreStartupLine(host, 'C', StartupFile::Config, "a=old", "a=");
         },
         "[S]\na=old\n"},
        {"profile file", "windows/APP.INI", nullptr,
         [](const Host& host) { UndoProfileEntry(host, "S", "a", "APP.INI", "old"); },
         "[S]\na=old\n"},
    };
    for (const auto& c : cases) {
        TempTree tree;
        const Host host = tree.MakeHost();
        tree.Write(c.file, "[S]\na=new\n");
        const std::string path = tree.Path(c.file);
        // Neither id is root's, so a file newly created by this process would fail the checks, and
        // the two differ, so swapping owner and group would show.
        ASSERT_EQ(::chown(path.c_str(), 4321, 5432), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        c.rewrite(host);
        EXPECT_EQ(tree.Read(c.file), c.after) << c.name;
        // The backup is a file of its own and must carry the same owner, group and mode; a null
        // backup is skipped.
        for (const char* made : {c.file, c.backup}) {
            struct stat st {};
            if (!made)
                continue;
            ASSERT_EQ(::stat(tree.Path(made).c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_uid, 4321u) << made;
            EXPECT_EQ(st.st_gid, 5432u) << made;
            // The mask drops the file type bits that st_mode also holds.
            EXPECT_EQ(st.st_mode & 07777, 0640u) << made;
        }
    }
}

// Drive C is the tree's "c" folder, so "C:\\.." would land on the tree's root, where a matching
// file waits. Were the path followed, that file would be rewritten and SETTINGS.$$$ would appear
// beside it.
TEST(RestoreLine, PathsClimbingOutOfTheDriveAreLeftAlone) {
    TempTree tree;
    const Host host = tree.MakeHost();
    tree.Write("SETTINGS.TXT", "a=new\n");
    EXPECT_FALSE(RestoreTextLine(host, "C:\\..\\SETTINGS.TXT", "a=old", "a="));
    EXPECT_EQ(tree.Read("SETTINGS.TXT"), "a=new\n");
    EXPECT_FALSE(tree.Exists("SETTINGS.$$$"));
}

} // namespace
} // namespace sweeper::test
