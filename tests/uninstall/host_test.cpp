// The host: where a logged "X:\..." path lies on this machine, and the places taken from the
// environment.

#include "temp_tree.h"
#include "uninstall/core/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace sweeper::test {
namespace {

// Checks how a Host turns logged drive paths into local ones and how Host::FromEnvironment fills
// its places from environment variables. The MapPath and DriveAIsFixed tests fill the drive map by
// hand. The EnvironmentHost tests share a fixture that clears the variables concerned and puts
// them back afterwards, and each sets its own variables before it calls FromEnvironment.
TEST(MapPath, TurnsLoggedPathsIntoPlacesOfTheDriveMap) {
    Host host;
    host.drives['C'] = "/sandbox/c";
    // This folder ends in a slash while the one of C does not; "D:\A\B" must still give
    // /sandbox/d/A/B, with a single slash at the join.
    host.drives['D'] = "/sandbox/d/";
    const struct {
        const char* logged;
        std::optional<std::string> mapped;
    } cases[] = {
        {"C:\\APP\\X.DLL", "/sandbox/c/APP/X.DLL"},
        {"c:\\app\\x.dll", "/sandbox/c/app/x.dll"},
        {"D:\\A\\B", "/sandbox/d/A/B"},
        {"C:\\APP\\", "/sandbox/c/APP/"},
        {"C:\\", "/sandbox/c"},
        // ".." takes away the part before it as text, before any link is looked at.
        {"C:\\APP\\..\\X", "/sandbox/c/X"},
        {"C:\\APP\\.\\..\\X", "/sandbox/c/X"},
        {"C:\\l\\..\\victim", "/sandbox/c/victim"},
        {"C:\\A\\\\B\\.\\C", "/sandbox/c/A/B/C"},
        {"C:\\APP\\..", "/sandbox/c"},
        {"C:APP\\..\\X", "/sandbox/c/X"},
        // Climbing above the drive's folder maps nowhere.
        {"C:\\..\\X", std::nullopt},
        {"C:\\APP\\..\\..\\X", std::nullopt},
        {"C:..\\X", std::nullopt},
        {"C:\\.\\..", std::nullopt},
        // A letter the map does not hold names no place.
        {"E:\\X", std::nullopt},
        // Without a drive letter the path is simplified the same way and used as it stands.
        {"\\APP\\X", "/APP/X"},
        {"\\l\\..\\X", "/X"},
        {"rel\\x.txt", "rel/x.txt"},
        {"rel\\..\\x.txt", "x.txt"},
        {"1:\\x", "1:/x"},
        {"..\\x", std::nullopt},
        {"rel\\..\\..\\x", std::nullopt},
        {"\\..\\x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.MapPath(c.logged), c.mapped) << c.logged;
}

// Gives each test an environment in which only HOME is set out of the names in kNames, so the
// settings of the machine that runs the tests cannot change the expected places.
class EnvironmentHost : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            // The value is copied before unsetenv, because the pointer getenv returns need not
            // stay valid once the environment changes. Null means the variable was not set and is
            // kept as nullopt, apart from an empty value.
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("HOME", "/home/tester", 1);
    }
    void TearDown() override {
        // A variable that was not set before is removed again, not left behind as an empty one.
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    // A test that sets another variable must add its name here, or the value stays set for the
    // tests that run after it in the same process.
    static constexpr const char* kNames[] = {"HOME",
                                             "SWEEPER_DRIVE_A",
                                             "SWEEPER_DRIVE_C",
                                             "SWEEPER_DRIVE_Q",
                                             "SWEEPER_REGISTRY",
                                             "SWEEPER_WINDIR",
                                             "XDG_DATA_HOME",
                                             "TMPDIR"};
    // The names point at the string literals of kNames, which last as long as the program, so only
    // the values need a copy.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(EnvironmentHost, DefaultsLieInTheHomeFolder) {
    TempTree tree;
    ::setenv("TMPDIR", tree.root().c_str(), 1);
    const Host host = Host::FromEnvironment();
    // With no drive variable set, C is the only drive and stands for the root of the file system.
    EXPECT_EQ(host.drives, (std::map<char, std::string>{{'C', "/"}}));
    EXPECT_EQ(host.registryRoot, "/home/tester/.local/share/sweeper/registry");
    EXPECT_EQ(host.windowsDir, "/home/tester/.config");
    EXPECT_EQ(host.menuFolder, "/home/tester/.local/share/applications");
    // TMPDIR is handed over without this last slash; the host adds it.
    EXPECT_EQ(host.tempDir, tree.root() + "/");
}

TEST_F(EnvironmentHost, VariablesNameThePlaces) {
    ::setenv("SWEEPER_DRIVE_C", "/srv/c", 1);
    ::setenv("SWEEPER_DRIVE_Q", "/srv/q", 1);
    ::setenv("SWEEPER_REGISTRY", "/srv/registry", 1);
    ::setenv("SWEEPER_WINDIR", "/srv/windows", 1);
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    const Host host = Host::FromEnvironment();
    // Setting C replaces its default "/", and drive A, which the fixture unset, gets no entry.
    EXPECT_EQ(host.drives, (std::map<char, std::string>{{'C', "/srv/c"}, {'Q', "/srv/q"}}));
    EXPECT_EQ(host.registryRoot, "/srv/registry");
    EXPECT_EQ(host.windowsDir, "/srv/windows");
    EXPECT_EQ(host.menuFolder, "/srv/data/applications");
    EXPECT_EQ(host.MapPath("q:\\x"), "/srv/q/x");
}

TEST_F(EnvironmentHost, RelativeDataHomeIsIgnored) {
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // A relative value is treated as if it were not set, so the folder falls back to the one below
    // HOME.
    EXPECT_EQ(Host::FromEnvironment().menuFolder, "/home/tester/.local/share/applications");
}

TEST(DriveAIsFixed, OnlyWhenDriveANamesAnExistingFolder) {
    TempTree tree;
    tree.MakeFolder("a");
    tree.Write("file", "x");
    const struct {
        std::optional<std::string> driveA;
        bool fixed;
    } cases[] = {
        {std::nullopt, false},
        {tree.Path("a"), true},
        {tree.Path("missing"), false},
        {tree.Path("file"), false},
    };
    for (const auto& c : cases) {
        Host host;
        // Without a value the map gets no entry for A at all, which is a different case from an
        // entry whose folder is missing.
        if (c.driveA)
            host.drives['A'] = *c.driveA;
        EXPECT_EQ(host.DriveAIsFixed(), c.fixed) << c.driveA.value_or("(none)");
    }
}

} // namespace
} // namespace sweeper::test
