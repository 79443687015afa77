// The uninstaller end to end: the real program in a sandbox whose drive C, temporary folder,
// registry, profile folder and menu folder are all its own, with scripted message boxes.

#include "tests/uninstall/temp_tree.h"
#include "uninstall/core/store_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kLog = "UNINSTALLBEGINPROMPT \"Remove Demo?\"\n"
                         "UNINSTALLENDPROMPT \"Demo removed.\"\n"
                         "FILE \"C:\\My App\\ONE.DLL\"\n"
                         "FILE \"C:\\My App\\Data\\TWO.TXT\"\n"
                         "FILE \"C:\\My App\\sweeper\"\n"
                         "DIRECTORY \"C:\\My App\"\n"
                         "DIRECTORY \"C:\\My App\\Data\"\n"
                         "WINITEM \"Demo\", \"Readme\"\n"
                         "WINITEM \"Demo\"\n";
const char* const kAsked = " \tRemove Demo?\n";
const char* const kEnded = " \tDemo removed.\n";
const char* const kTempNames[] = {"~0000.exe", "~0000.pif", "~0000.bat"};

using sweeper::test::ReadAll;
using sweeper::test::WriteFile;

class TwoStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second stage and the cleanup script outlive the process this test starts; as a
        // subreaper the test reaps them, so the script sees the second stage end.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        char pattern[] = "/tmp/sweeper-two-stage.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        app_ = root_ / "c" / "My App";
        temp_ = root_ / "tmp dir";
        for (const char* folder :
             {"tmp dir", "registry", "windir", "data/applications", "home", "runtime"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        WriteFile(app_ / "ONE.DLL", "one");
        WriteFile(app_ / "Data" / "TWO.TXT", "two");
        WriteFile(app_ / "install.log", kLog);
        fs::copy_file(SWEEPER_DIST_PATH, app_ / "sweeper");
        WriteFile(MenuGroup() / "Readme.desktop", "[Desktop Entry]\n");
    }

    fs::path MenuGroup() const { return root_ / "data" / "applications" / "Demo"; }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Starts program in cwd with the sandbox's environment; removeCwd takes the folder away
    // after the child has entered it.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const fs::path& cwd, const std::string& answer, bool removeCwd = false) {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::size_t eq = text.find('=');
            if (eq != std::string::npos && text.rfind("SWEEPER_", 0) != 0)
                env[text.substr(0, eq)] = text.substr(eq + 1);
        }
        env["TMPDIR"] = temp_;
        env["HOME"] = root_ / "home";
        env["SWEEPER_DRIVE_C"] = root_ / "c";
        env["SWEEPER_REGISTRY"] = root_ / "registry";
        env["SWEEPER_WINDIR"] = root_ / "windir";
        env["XDG_DATA_HOME"] = root_ / "data";
        env["XDG_RUNTIME_DIR"] = root_ / "runtime";
        env["SWEEPER_BOX_ANSWER"] = answer;
        env["SWEEPER_BOX_LOG"] = root_ / "boxes.txt";
        env["QT_QPA_PLATFORM"] = "offscreen";
        std::vector<std::string> envText;
        for (const auto& [key, value] : env)
            envText.push_back(key + "=" + value);
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), args.begin(), args.end());

        std::vector<char*> argv, envp;
        for (std::string& arg : argText)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : envText)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string output = root_ / "output.txt";

        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0 || (removeCwd && rmdir(cwd.c_str()) != 0))
                _exit(126);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, 1);
            dup2(out, 2);
            if (fileLimit_ != 0) { // a write beyond it fails, and does not end the program
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileLimit_, fileLimit_};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    // Reaps every child until pid has ended; its exit status, or -1 when it did not end.
    static int Wait(pid_t pid) {
        for (int tries = 0; tries < 600; ++tries) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (ended <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Reaps children while waiting for done(); false when it never held.
    template <typename Done> static bool PollUntil(Done done) {
        for (int tries = 0; tries < 600; ++tries) {
            if (done())
                return true;
            int status = 0;
            while (waitpid(-1, &status, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    std::string TempListing() const {
        std::string names;
        for (const auto& entry : fs::directory_iterator(temp_))
            names += entry.path().filename().string() + " ";
        return names;
    }

    bool TempClean() const {
        for (const char* name : kTempNames)
            if (fs::symlink_status(temp_ / name).type() != fs::file_type::not_found)
                return false;
        return true;
    }

    std::string Boxes() const { return ReadAll(root_ / "boxes.txt"); }

    void RunBothStages() {
        const pid_t first = Start((app_ / "sweeper").string(), {}, app_, "yes");
        ASSERT_EQ(Wait(first), 0) << ReadAll(root_ / "output.txt");
        const bool finished = PollUntil([&] {
            return !fs::exists(app_) && !fs::exists(MenuGroup()) &&
                   Boxes() == std::string(kAsked) + kEnded && TempClean();
        });
        EXPECT_TRUE(finished) << "boxes:\n"
                              << Boxes() << "app folder left: " << fs::exists(app_)
                              << "\nmenu group left: " << fs::exists(MenuGroup())
                              << "\ntemporary folder: " << TempListing() << "\noutput:\n"
                              << ReadAll(root_ / "output.txt");
    }

    // True once every process this test started, and each one those started, has ended.
    static bool NoProcessLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

    fs::path root_, app_, temp_;
    rlim_t fileLimit_ = 0; // RLIMIT_FSIZE of the started program; 0: none
};

// The program asks once, its temporary copy removes everything the log names without asking
// again, shows the end message, and the cleanup script then removes the three temporary files.
TEST_F(TwoStageTest, FirstStageHandsOverAndEverythingIsRemoved) {
    RunBothStages();
}

// A stale link at a temporary file's name is replaced itself; what it points to is untouched.
TEST_F(TwoStageTest, StaleLinksInTheTemporaryFolderAreNotFollowed) {
    for (const char* name : kTempNames) {
        const fs::path outside = root_ / (std::string("outside") + name);
        WriteFile(outside, "keep me");
        fs::create_symlink(outside, temp_ / name);
    }
    RunBothStages();
    for (const char* name : kTempNames)
        EXPECT_EQ(ReadAll(root_ / (std::string("outside") + name)), "keep me") << name;
}

// A program without a store is copied whole, and sweeper.pif is taken from its folder.
TEST_F(TwoStageTest, ProgramWithoutStoreTakesSweeperPifFromItsFolder) {
    fs::remove(app_ / "sweeper");
    fs::copy_file(SWEEPER_PATH, app_ / "sweeper");
    fs::copy_file(SWEEPER_PIF_PATH, app_ / "sweeper.pif");
    WriteFile(app_ / "install.log", std::string(kLog) + "FILE \"C:\\My App\\sweeper.pif\"\n");
    RunBothStages();
}

// A first stage that cannot hand over says so with the name of the temporary file at fault,
// removes what it made and starts nothing: a copy of the program that does not start (here
// its program part is cut to the first 64 bytes), a copy of sweeper.pif cut short (by a
// file-size limit), a temporary folder whose name would split a line of the batch file.
TEST_F(TwoStageTest, FirstStageFailuresLeaveNoTemporaryFiles) {
    const struct {
        const char* name;
        bool brokenCopy;
        std::size_t pifSize; // of a sweeper.pif in the folder; 0: the one in the store
        rlim_t fileLimit;
        const char* tempName;
        const char* named;
    } cases[] = {
        {"copy that cannot start", true, 0, 0, "tmp dir", "~0000.exe"},
        {"sweeper.pif cut short", true, 10000, 4096, "tmp dir", "~0000.pif"},
        {"line break in the temporary folder", false, 0, 0, "tmp\nline", "~0000.bat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_ = root_ / c.tempName;
        fs::create_directories(temp_);
        fs::remove(root_ / "boxes.txt");
        fs::remove(app_ / "sweeper");
        fs::remove(app_ / "sweeper.pif");
        if (c.brokenCopy) {
            std::string program = ReadAll(SWEEPER_PATH);
            const std::size_t at = program.size();
            program.append(sweeper::store::kTrailerSize, '\0');
            program.replace(at, sizeof sweeper::store::kMarker, sweeper::store::kMarker,
                            sizeof sweeper::store::kMarker);
            sweeper::store::PutLe32(program, at + 8, 64);
            WriteFile(app_ / "sweeper", program);
            fs::permissions(app_ / "sweeper", fs::perms::owner_all);
        } else {
            fs::copy_file(SWEEPER_DIST_PATH, app_ / "sweeper");
        }
        if (c.pifSize != 0)
            WriteFile(app_ / "sweeper.pif", std::string(c.pifSize, '#') + "\n");
        fileLimit_ = c.fileLimit;
        const pid_t first = Start((app_ / "sweeper").string(), {}, app_, "yes");
        fileLimit_ = 0;
        ASSERT_EQ(Wait(first), 0) << ReadAll(root_ / "output.txt");
        std::string named = (temp_ / c.named).string();
        for (std::size_t at = named.find('\n'); at != std::string::npos; at = named.find('\n'))
            named.replace(at, 1, "\\n");
        EXPECT_TRUE(PollUntil(NoProcessLeft));
        EXPECT_EQ(Boxes(), std::string(kAsked) + " \tCannot create file " + named + ". \n");
        EXPECT_TRUE(fs::is_empty(temp_)) << TempListing();
        for (const char* file : {"ONE.DLL", "Data/TWO.TXT", "install.log"})
            EXPECT_TRUE(fs::exists(app_ / file)) << file;
    }
}

// Without a sweeper.pif no cleanup runs: a ~0000.pif left in the temporary folder by an
// earlier run is removed, never started.
TEST_F(TwoStageTest, StalePifIsNeverRunWithoutSweeperPif) {
    fs::remove(app_ / "sweeper");
    fs::copy_file(SWEEPER_PATH, app_ / "sweeper");
    const fs::path ran = root_ / "stale script ran";
    WriteFile(temp_ / "~0000.pif", "touch '" + ran.string() + "'\n");
    ASSERT_EQ(Wait(Start((app_ / "sweeper").string(), {}, app_, "yes")), 0)
        << ReadAll(root_ / "output.txt");
    EXPECT_TRUE(PollUntil([&] { return Boxes() == std::string(kAsked) + kEnded; })) << Boxes();
    EXPECT_TRUE(PollUntil(NoProcessLeft));
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_FALSE(fs::exists(temp_ / "~0000.pif"));
    EXPECT_FALSE(fs::exists(app_ / "ONE.DLL"));
}

TEST_F(TwoStageTest, AnsweringNoChangesNothing) {
    ASSERT_EQ(Wait(Start((app_ / "sweeper").string(), {}, app_, "no")), 0);
    EXPECT_EQ(Boxes(), kAsked);
    EXPECT_TRUE(fs::is_empty(temp_));
    for (const char* file : {"ONE.DLL", "Data/TWO.TXT", "install.log", "sweeper"})
        EXPECT_TRUE(fs::exists(app_ / file)) << file;
    EXPECT_TRUE(fs::exists(MenuGroup() / "Readme.desktop"));
}

// A folder on the command line (here split over two arguments at its space) is uninstalled
// by the process itself: everything is gone when it ends, and no temporary file was made.
TEST_F(TwoStageTest, FolderArgumentRunsInOneProcess) {
    const std::string folder = app_.string();
    const std::size_t space = folder.rfind(' ');
    const pid_t pid =
        Start(SWEEPER_PATH, {folder.substr(0, space), folder.substr(space + 1)}, root_, "yes");
    ASSERT_EQ(Wait(pid), 0) << ReadAll(root_ / "output.txt");
    EXPECT_FALSE(fs::exists(app_));
    EXPECT_FALSE(fs::exists(MenuGroup()));
    EXPECT_EQ(Boxes(), std::string(kAsked) + kEnded);
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Start-up failures: one message, nothing removed, nothing made in the temporary folder.
TEST_F(TwoStageTest, StartUpFailuresStopBeforeAnythingIsDone) {
    struct Case {
        const char* name;
        bool folderArgument;
        bool removeCwd;
        const char* box;
    };
    const Case cases[] = {
        {"no log, first stage", false, false, " \tFile not found: <install.log>\n"},
        {"no log, folder argument", true, false, " \tFile not found: <install.log>\n"},
        {"current directory gone", false, true, " \tInvalid directory.\n"},
    };
    fs::remove(app_ / "install.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "boxes.txt");
        const fs::path cwd = c.removeCwd ? root_ / "gone" : app_;
        fs::create_directories(cwd);
        std::vector<std::string> args;
        if (c.folderArgument)
            args.push_back(app_.string());
        ASSERT_EQ(Wait(Start((app_ / "sweeper").string(), args, c.folderArgument ? root_ : cwd,
                             "yes", c.removeCwd)),
                  0);
        EXPECT_EQ(Boxes(), c.box);
        EXPECT_TRUE(fs::is_empty(temp_));
        EXPECT_TRUE(fs::exists(app_ / "ONE.DLL"));
    }
}

} // namespace
