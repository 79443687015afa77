// sweeper's options, run as a user runs the program: --help and --version answer without a
// display and never start an uninstall, another option is a usage error, and "--" lets a
// folder whose name starts with a dash be uninstalled.

#include "tests/uninstall/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using sweeper::test::ReadAll;
using sweeper::test::WriteFile;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class SweeperOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sweeper-options.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        app_ = root_ / "c" / "-odd app";
        for (const char* folder : {"tmp", "registry", "windir", "data", "home"})
            fs::create_directories(root_ / folder);
        WriteFile(app_ / "ONE.DLL", "one");
        WriteFile(app_ / "install.log", "UNINSTALLBEGINPROMPT \"Remove Demo?\"\n"
                                        "UNINSTALLENDPROMPT \"Demo removed.\"\n"
                                        "FILE \"C:\\-odd app\\ONE.DLL\"\n");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs sweeper in cwd inside the sandbox, every box answered Yes (and logged); platform
    // is Qt's platform plugin, none that exists unless named.
    Outcome Run(const fs::path& cwd, const std::string& arguments,
                const std::string& platform = "no-such-platform") {
        const fs::path out = root_ / "out.txt";
        const fs::path err = root_ / "err.txt";
        const std::string command =
            "cd '" + cwd.string() +
            "' && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=" + platform + " HOME='" +
            (root_ / "home").string() + "' TMPDIR='" + (root_ / "tmp").string() +
            "' SWEEPER_DRIVE_C='" + (root_ / "c").string() + "' SWEEPER_REGISTRY='" +
            (root_ / "registry").string() + "' SWEEPER_WINDIR='" + (root_ / "windir").string() +
            "' XDG_DATA_HOME='" + (root_ / "data").string() +
            "' SWEEPER_BOX_ANSWER=yes SWEEPER_BOX_LOG='" + (root_ / "boxes.txt").string() +
            "' '" SWEEPER_PATH "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() +
            "'";
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadAll(out);
        outcome.err = ReadAll(err);
        return outcome;
    }

    fs::path root_, app_;
};

TEST_F(SweeperOptionsTest, HelpAndVersionNeedNoDisplayAndNeverStartAnUninstall) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string out; // the start of standard output (empty: none at all)
        std::string err; // somewhere in standard error (empty: none at all)
    };
    const Case cases[] = {
        {"--help", 0, "Usage: sweeper [FOLDER]\n", ""},
        {"-h", 0, "Usage: sweeper [FOLDER]\n", ""},
        {"--version", 0, std::string("sweeper ") + PROJECT_VERSION_TEXT + "\n", ""},
        {"'../-odd app' --help", 0, "Usage: sweeper", ""}, // an option after the folder too
        {"--bogus", 2, "", "sweeper: unknown option: --bogus\nUsage: sweeper [FOLDER]"},
        {"'-odd app'", 2, "", "sweeper: unknown option: -odd app\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Run(app_, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err;
        if (c.out.empty())
            EXPECT_EQ(run.out, "") << c.arguments;
        else
            EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.arguments << ":\n" << run.out;
        if (c.err.empty())
            EXPECT_EQ(run.err, "") << c.arguments;
        else
            EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ":\n" << run.err;
    }
    // Nothing was asked, removed or copied to the temporary folder.
    EXPECT_FALSE(fs::exists(root_ / "boxes.txt"));
    EXPECT_TRUE(fs::exists(app_ / "ONE.DLL"));
    EXPECT_TRUE(fs::exists(app_ / "install.log"));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(SweeperOptionsTest, AfterDoubleDashAFolderNamedLikeAnOptionIsUninstalled) {
    const Outcome run = Run(root_ / "c", "-- '-odd app'", "offscreen");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAll(root_ / "boxes.txt"), " \tRemove Demo?\n \tDemo removed.\n");
    EXPECT_FALSE(fs::exists(app_ / "ONE.DLL"));
    EXPECT_FALSE(fs::exists(app_ / "install.log"));
}

} // namespace
