// The engine's single undo actions on a sandbox: servers, files, directories, registry keys
// and profile entries, and the paths that climb out of their drive.

#include "temp_tree.h"
#include "uninstall/core/actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sweeper::test {
namespace {

// Fixture for the tests below: each test gets its own sandbox tree and a host that points into it.
// host is initialised from tree, and members are built in declaration order, so tree must stay
// declared first.
class Actions : public ::testing::Test {
protected:
    TempTree tree;
    Host host = tree.MakeHost();
};

// --- UnregisterServer -----------------------------------------------------------------

std::string ReadWhole(const char* path) {
    // Binary mode keeps the library bytes exact. A file that does not open gives an empty string,
    // not an error.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(Actions, UnregisterServerCallsTheEntryOfALoadableLibrary) {
    // The test libraries are built with the tests: A has the entry (it appends "A" to the
    // marker file), the plain one has not.
    tree.Write("c/server.so", ReadWhole(SWEEPER_TEST_SERVER_A));
    tree.Write("c/plain.so", ReadWhole(SWEEPER_TEST_SERVER_PLAIN));
    // A copy of the working library, placed beside the folder of drive C. It would load and leave
    // its mark if reached, so its false below can only come from the path being refused.
    tree.Write("outside/escape.so", tree.Read("c/server.so"));
    tree.Write("c/broken.so", "not a library");
    ::setenv("SWEEPER_TEST_SERVER_MARKER", tree.Path("called").c_str(), 1);
    // The row that succeeds has to stay last. The marker file is not removed between rows, so once
    // "called" exists a later row that expects false would fail on it.
    const struct {
        const char* library;
        bool unregistered;
    } cases[] = {
        {"C:\\plain.so", false},  {"C:\\missing.so", false},
        {"C:\\broken.so", false}, {"C:\\..\\outside\\escape.so", false},
        {"C:\\server.so", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnregisterServer(host, c.library), c.unregistered) << c.library;
        // The marker shows whether the library's entry really ran, which the return value alone
        // does not prove.
        EXPECT_EQ(tree.Exists("called"), c.unregistered) << c.library;
    }
    ::unsetenv("SWEEPER_TEST_SERVER_MARKER");
}

// --- DeleteLoggedFile -----------------------------------------------------------------

TEST_F(Actions, DeleteLoggedFileRemovesWhatThePathNames) {
    tree.Write("c/APP/X.DLL", "x");
    // Made read-only on the next line. On POSIX a delete needs write permission on the folder, not
    // on the file, so this file must still go.
    tree.Write("c/APP/RO.TXT", "x");
    ::chmod(tree.Path("c/APP/RO.TXT").c_str(), 0444);
    tree.Write("outside.txt", "x");
    tree.Write("target.txt", "x");
    // The link itself has to go while its target stays, which is checked after the loop. As
    // target.txt still exists, a link left behind could not pass for a missing one.
    ASSERT_EQ(::symlink(tree.Path("target.txt").c_str(), tree.Path("c/APP/LINK").c_str()), 0);
    // "l\.." is nothing, as text: it never leads through the link to the folder above its
    // target.
    tree.Write("elsewhere/victim", "x");
    tree.Write("c/victim", "x");
    tree.MakeFolder("elsewhere/deep");
    // The system would resolve c/l/../victim to elsewhere/victim, because it follows the link
    // first. Dropping "l\.." as text gives c/victim. Both files exist, so a wrong choice shows in
    // one of the two checks.
    ASSERT_EQ(::symlink(tree.Path("elsewhere/deep").c_str(), tree.Path("c/l").c_str()), 0);
    // gone is both the expected return value and whether place must be absent afterwards.
    const struct {
        const char* logged;
        bool gone;
        const char* place; // what must be gone (or still there) afterwards
    } cases[] = {
        {"C:\\APP\\X.DLL", true, "c/APP/X.DLL"},       {"C:\\APP\\RO.TXT", true, "c/APP/RO.TXT"},
        {"C:\\APP\\LINK", true, "c/APP/LINK"},         {"C:\\APP\\MISSING", false, "c/APP/MISSING"},
        {"C:\\..\\outside.txt", false, "outside.txt"}, {"Z:\\outside.txt", false, "outside.txt"},
        {"C:\\l\\..\\victim", true, "c/victim"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeleteLoggedFile(host, c.logged), c.gone) << c.logged;
        // Checks one direction only: MISSING returns false and is absent anyway, so a false row
        // says nothing here about its place. The files that must survive are checked after the
        // loop.
        EXPECT_FALSE(c.gone && tree.Exists(c.place)) << c.logged;
    }
    EXPECT_TRUE(tree.Exists("outside.txt"));
    EXPECT_TRUE(tree.Exists("target.txt"));
    EXPECT_TRUE(tree.Exists("elsewhere/victim"));
}

// A delete that fails leaves the file exactly as it was: its mode is not changed on the way.
// The delete is refused by a folder its caller may not write, so a root run makes the call as
// another user, in a child process.
TEST_F(Actions, FailedDeleteLeavesTheModeAlone) {
    tree.Write("c/RO/KEEP.TXT", "x");
    const std::string file = tree.Path("c/RO/KEEP.TXT");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Without write permission on the folder, an ordinary user cannot unlink KEEP.TXT. The last
    // line of the test gives the permission back, which a later removal of the tree by such a user
    // needs.
    ASSERT_EQ(::chmod(tree.Path("c/RO").c_str(), 0555), 0);
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
        // The child's user must own the file. Only an owner (or root) may change a mode, so with
        // another owner a stray chmod would be refused and the test could not notice it.
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        // Lets the other user walk into the sandbox. Otherwise the delete would fail on the way to
        // the file and not at the folder under test.
        ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped first, since a process that has given up root may no longer change
        // it. Exit codes: 0 when the delete was refused as expected, 1 when it succeeded, 2 when
        // the user could not be switched. _exit ends the child without running the parent's exit
        // handlers or the rest of the test program.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(2);
        ::_exit(DeleteLoggedFile(host, "C:\\RO\\KEEP.TXT") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ::chmod(tree.Path("c/RO").c_str(), 0755);
}

// --- RemoveLoggedDirectory ------------------------------------------------------------

TEST_F(Actions, RemoveLoggedDirectoryRemovesOnlyEmptyFoldersBelowADriveRoot) {
    // Writing the root as "D:\", as "d:" in lower case without a backslash, or with a doubled
    // backslash must make no difference.
    host.drives['D'] = tree.Path("d"); // an empty drive: a root removal would succeed
    tree.MakeFolder("d");
    tree.MakeFolder("c/EMPTY");
    tree.Write("c/FULL/file", "x");
    tree.Write("c/FILE", "x");
    tree.MakeFolder("outside");
    // attempted is the return value and tells whether a removal was tried, not whether it worked:
    // C:\FULL gives true and yet stays, because it holds a file. A missing folder, a plain file
    // and a path leaving the drive are not tried at all.
    const struct {
        const char* logged;
        bool attempted;
        const char* place;
        bool stays;
    } cases[] = {
        {"D:\\", false, "d", true},          {"d:", false, "d", true},
        {"D:\\\\", false, "d", true},        {"C:\\EMPTY", true, "c/EMPTY", false},
        {"C:\\FULL", true, "c/FULL", true},  {"C:\\MISSING", false, "c/MISSING", false},
        {"C:\\FILE", false, "c/FILE", true}, {"C:\\..\\outside", false, "outside", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoveLoggedDirectory(host, c.logged), c.attempted) << c.logged;
        EXPECT_EQ(tree.Exists(c.place), c.stays) << c.logged;
    }
}

// --- DeleteLoggedRegistryKey ----------------------------------------------------------

TEST_F(Actions, RegistryKeyFolderGoesOnlyWithoutSubkeys) {
    // Two rows lead to "outside" if taken literally: two steps up from registry/HKEY_CURRENT_USER,
    // or four from Software/Vendor below it, both end at the sandbox root. The row with
    // App2\..\App names an existing key, yet the dots must stop it instead of being resolved.
    const struct {
        const char* root;
        const char* subkey;
        std::vector<const char*> gone; // every other folder of the tree stays
    } cases[] = {
        {"hkey_current_user", "software\\vendor\\app", {"HKEY_CURRENT_USER/Software/Vendor/App"}},
        {"HKEY_CURRENT_USER",
         "Software\\Vendor\\App2\\Sub",
         {"HKEY_CURRENT_USER/Software/Vendor/App2/Sub"}},
        {"HKEY_CURRENT_USER", "Software\\Vendor\\App2", {}},
        {"HKEY_LOCAL_MACHINE", "Software\\Vendor\\App", {}},
        {"HKEY_BOGUS", "Software\\Vendor\\App", {}},
        {"HKEY_CURRENT_USER", "Software\\Vendor\\Missing", {}},
        {"HKEY_CURRENT_USER", "Software\\Vendor\\", {}},
        {"HKEY_CURRENT_USER", "Software\\\\Vendor\\App", {}},
        {"HKEY_CURRENT_USER", "Software\\Vendor\\App2\\..\\App", {}},
        {"HKEY_CURRENT_USER", "..\\..\\outside", {}},
        {"HKEY_CURRENT_USER", "Software\\Vendor/../../../../outside", {}},
        {"HKEY_CURRENT_USER", "", {}},
    };
    const std::vector<std::string> folders = {"registry/HKEY_CURRENT_USER/Software/Vendor/App",
                                              "registry/HKEY_CURRENT_USER/Software/Vendor/App2/Sub",
                                              "outside"};
    for (const auto& c : cases) {
        // Each row starts from a freshly built registry, because an earlier row may have removed a
        // key. App holds just a value file and so can go. App2 holds the folder Sub, a subkey, and
        // so must stay.
        std::filesystem::remove_all(tree.Path("registry"));
        tree.Write("registry/HKEY_CURRENT_USER/Software/Vendor/App/Version", "1.0");
        tree.Write("registry/HKEY_CURRENT_USER/Software/Vendor/App2/Sub/Path", "x");
        tree.MakeFolder("outside");

        // The return value is not looked at; the outcome is read from the folders.
        DeleteLoggedRegistryKey(host, c.root, c.subkey);

        for (const std::string& folder : folders) {
            bool expectGone = false;
            // The first row lists HKEY_CURRENT_USER/Software/Vendor/App. With "registry/" in front
            // it equals the first watched folder, so that one must be gone and the other two must
            // remain.
            for (const char* gone : c.gone)
                expectGone = expectGone || folder == std::string("registry/") + gone;
            EXPECT_EQ(tree.Exists(folder), !expectGone)
                << c.root << " " << c.subkey << ": " << folder;
        }
        // Removing a key never takes its parent along, and "Software\Vendor\" with its trailing
        // backslash does not remove Vendor.
        EXPECT_TRUE(tree.Exists("registry/HKEY_CURRENT_USER/Software/Vendor"));
    }
}

// --- UndoProfileEntry -----------------------------------------------------------------

TEST_F(Actions, ProfileEntriesArePutBackInTheFileTheLogNames) {
    const std::string app = "[Old]\nk=1\n[App]\nKey=installed\nMore=2\n";
    // An empty key removes the whole section, and an empty value removes the key. Any other value
    // is written back in place, keeping the spelling of the key in the file. Sections, keys and
    // file names match in any case.
    const struct {
        const char* name;
        const char* existing; // file below the sandbox made before the call, or null
        const char* section;
        const char* key;
        const char* file;
        const char* value;
        const char* place;      // where to look afterwards
        const char* afterwards; // its content; null: the file is not there
    } cases[] = {
        {"section", "windows/APP.INI", "app", "", "APP.INI", "", "windows/APP.INI", "[Old]\nk=1\n"},
        {"key", "windows/APP.INI", "App", "key", "APP.INI", "", "windows/APP.INI",
         "[Old]\nk=1\n[App]\nMore=2\n"},
        {"value", "windows/APP.INI", "App", "Key", "APP.INI", "before", "windows/APP.INI",
         "[Old]\nk=1\n[App]\nKey=before\nMore=2\n"},
        {"name in another case", "windows/APP.INI", "App", "More", "app.ini", "", "windows/APP.INI",
         "[Old]\nk=1\n[App]\nKey=installed\n"},
        {"gone file is not made again", nullptr, "App", "Key", "APP.INI", "v", "windows/APP.INI",
         nullptr},
        {"WIN.INI is always written", nullptr, "App", "Key", "win.ini", "v", "windows/win.ini",
         "[App]\nKey=v\n"},
        {"WIN.INI found in another case", "windows/win.ini", "App", "Key", "WIN.INI", "v",
         "windows/win.ini", "[Old]\nk=1\n[App]\nKey=v\nMore=2\n"},
        {"full name on a drive", "c/APP/APP.INI", "App", "", "C:\\APP\\APP.INI", "",
         "c/APP/APP.INI", "[Old]\nk=1\n"},
        {"full name climbing out", "APP.INI", "App", "", "C:\\..\\APP.INI", "", "APP.INI",
         app.c_str()},
        {"relative name climbing out", "APP.INI", "App", "", "..\\APP.INI", "", "APP.INI",
         app.c_str()},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(tree.Path("windows"));
        tree.MakeFolder("windows");
        // This file lies at the sandbox root, where the two climbing names would lead. It is
        // removed before each row, so only the rows that write it find it.
        std::filesystem::remove(tree.Path("APP.INI"));
        if (c.existing)
            tree.Write(c.existing, app);

        UndoProfileEntry(host, c.section, c.key, c.file, c.value);

        EXPECT_EQ(tree.Exists(c.place), c.afterwards != nullptr) << c.name;
        if (c.afterwards) {
            EXPECT_EQ(tree.Read(c.place), c.afterwards) << c.name;
        }
        // A second entry would mean that the name was written again in another spelling, such as
        // app.ini beside APP.INI, or that a work file was left behind. The folder may also be
        // empty, so the limit is at most one.
        EXPECT_LE(std::distance(std::filesystem::directory_iterator(tree.Path("windows")),
                                std::filesystem::directory_iterator()),
                  1)
            << c.name;
    }
}

} // namespace
} // namespace sweeper::test
