// The two stages without a window: the start-up's choice of stage, the first stage's
// temporary copies and the start of the copy, the cleanup at the exit, and the file pieces
// they are made of. Boxes go to a scripted prompter; started programs are this process's
// children and are waited for, so no test depends on how long anything takes.

#include "temp_tree.h"
#include "uninstall/core/posix_file.h"
#include "uninstall/core/stages.h"
#include "uninstall/core/store_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sweeper::test {
namespace {

namespace fs = std::filesystem;

// Answers every Yes/No box with answer and records each box as "<icon> <text>", the icon as
// "x" (stop), "!" (exclamation) or "?" (question).
class ScriptedPrompter : public Prompter {
public:
    explicit ScriptedPrompter(int answer = kAnswerYes) : answer_(answer) {}
    int Box(const std::string& text, const std::string& caption, BoxIcon icon,
            BoxButtons buttons) override {
        EXPECT_EQ(caption, " ");
        const char* mark = icon == BoxIcon::Stop ? "x " : icon == BoxIcon::Question ? "? " : "! ";
        boxes.push_back(mark + text);
        return buttons == BoxButtons::Ok ? kAnswerOk : answer_;
    }
    std::vector<std::string> boxes;

private:
    int answer_;
};

// Waits for every child this process started; true when there were none.
bool ReapAll() {
    bool none = true;
    while (::waitpid(-1, nullptr, 0) > 0)
        none = false;
    return none;
}

// True when no child was started since the last ReapAll.
bool NothingStarted() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

fs::perms PermsOf(const std::string& path) {
    return fs::status(path).permissions();
}

// A sandbox whose application folder c/APP holds install.log and whose temporary folder is
// tmp/; the current directory is put back after each test.
class StagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* cwd = ::getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        cwd_ = cwd;
        std::free(cwd);
        tree.Write("c/APP/install.log", "UNINSTALLBEGINPROMPT \"Remove Demo?\"\n"
                                        "UNINSTALLTITLEPROMPT \"Demo\"\n"
                                        "UNINSTALLENDPROMPT \"Demo removed.\"\n");
        tree.MakeFolder("tmp");
        ReapAll();
    }
    void TearDown() override {
        ReapAll();
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }

    std::string Temp(const char* name) const { return tree.Path("tmp/") + name; }

    // The program file with sweeper.pif stored behind its program part (none when pif is
    // empty).
    void WriteProgram(const std::string& relative, const std::string& programPart,
                      const std::string& pif) {
        std::vector<store::Entry> entries;
        if (!pif.empty())
            entries.push_back({"SWEEPER.PIF", pif});
        tree.Write(relative, *store::BuildStore(programPart, entries));
    }

    // The start-up of the program c/APP/sweeper in its folder, which is to choose the first
    // stage, then the first stage; the boxes shown.
    std::vector<std::string> HandOver() {
        EXPECT_EQ(::chdir(tree.Path("c/APP").c_str()), 0);
        Stages stages("", tree.Path("c/APP/sweeper"), host);
        ScriptedPrompter prompter;
        EXPECT_EQ(stages.Start(prompter), Stage::First);
        stages.HandOver(prompter);
        return prompter.boxes;
    }

    std::string cwd_;
    TempTree tree;
    Host host = tree.MakeHost();
};

TEST_F(StagesTest, StartUpChoosesTheStage) {
    struct Case {
        const char* name;
        bool folderArgument; // else the program is started in the application folder
        const char* self;    // the program's file, below the sandbox
        bool log;
        int answer;
        Stage stage;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"first stage, yes",
         false,
         "c/APP/sweeper",
         true,
         kAnswerYes,
         Stage::First,
         {"? Remove Demo?"}},
        {"first stage, no",
         false,
         "c/APP/sweeper",
         true,
         kAnswerNo,
         Stage::None,
         {"? Remove Demo?"}},
        {"folder argument, yes",
         true,
         "c/APP/sweeper",
         true,
         kAnswerYes,
         Stage::Second,
         {"? Remove Demo?"}},
        {"folder argument to a copy still asks",
         true,
         "tmp/~0000.exe",
         true,
         kAnswerYes,
         Stage::Second,
         {"? Remove Demo?"}},
        {"the copy does not ask", false, "tmp/~0000.exe", true, kAnswerNo, Stage::Second, {}},
        {"no log, first stage",
         false,
         "c/APP/sweeper",
         false,
         kAnswerYes,
         Stage::None,
         {"! File not found: <install.log>"}},
        {"no log, folder argument",
         true,
         "c/APP/sweeper",
         false,
         kAnswerYes,
         Stage::None,
         {"! File not found: <install.log>"}},
    };
    const std::string log = tree.Read("c/APP/install.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.log)
            tree.Write("c/APP/install.log", log);
        else
            fs::remove(tree.Path("c/APP/install.log"));
        ASSERT_EQ(::chdir((c.folderArgument ? tree.root() : tree.Path("c/APP")).c_str()), 0);
        Stages stages(c.folderArgument ? tree.Path("c/APP") : "", tree.Path(c.self), host);
        ScriptedPrompter prompter(c.answer);
        EXPECT_EQ(stages.Start(prompter), c.stage);
        EXPECT_EQ(prompter.boxes, c.boxes);
        EXPECT_EQ(fs::current_path(), fs::canonical(tree.Path("c/APP")));
    }
}

TEST_F(StagesTest, CurrentDirectoryGoneIsAnInvalidDirectory) {
    tree.MakeFolder("gone");
    ASSERT_EQ(::chdir(tree.Path("gone").c_str()), 0);
    ASSERT_EQ(::rmdir(tree.Path("gone").c_str()), 0);
    Stages stages("", tree.Path("c/APP/sweeper"), host);
    ScriptedPrompter prompter;
    EXPECT_EQ(stages.Start(prompter), Stage::None);
    EXPECT_EQ(prompter.boxes, std::vector<std::string>{"x Invalid directory."});
}

// The copy reads the log's title and servers; without the log it says so.
TEST_F(StagesTest, SecondStageReadsTheSetupPass) {
    ASSERT_EQ(::chdir(tree.Path("c/APP").c_str()), 0);
    Stages stages("", tree.Path("tmp/~0000.exe"), host);
    ScriptedPrompter prompter;
    ASSERT_EQ(stages.Start(prompter), Stage::Second);
    EXPECT_TRUE(stages.ReadSetup(prompter));
    EXPECT_EQ(stages.texts().title, "Demo");
    EXPECT_EQ(stages.texts().endMessage, "Demo removed.");
    EXPECT_TRUE(prompter.boxes.empty());

    fs::remove(tree.Path("c/APP/install.log"));
    EXPECT_FALSE(stages.ReadSetup(prompter));
    EXPECT_EQ(prompter.boxes, std::vector<std::string>{"! File not found: <install.log>"});
}

// The first stage copies the program part (0700) and the stored sweeper.pif (0600), writes
// the batch file and starts the copy, which here leaves a mark beside itself.
TEST_F(StagesTest, FirstStageMakesTheCopiesAndStartsTheProgram) {
    const std::string program = "#!/bin/sh\n: > \"$0.ran\"\n";
    WriteProgram("c/APP/sweeper", program, "echo cleanup\n");
    EXPECT_EQ(HandOver(), std::vector<std::string>{"? Remove Demo?"});
    EXPECT_FALSE(ReapAll());
    EXPECT_EQ(tree.Read("tmp/~0000.exe"), program);
    EXPECT_EQ(PermsOf(Temp(kTempProgram)), fs::perms::owner_all);
    EXPECT_EQ(tree.Read("tmp/~0000.pif"), "echo cleanup\n");
    EXPECT_EQ(PermsOf(Temp(kTempPif)), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(tree.Read("tmp/~0000.bat"), BatchText(tree.Path("tmp/")));
    EXPECT_TRUE(tree.Exists("tmp/~0000.exe.ran"));
}

// A first stage that cannot hand over removes what it made, names the file at fault and
// starts nothing.
TEST_F(StagesTest, FirstStageFailuresLeaveNoTemporaryFiles) {
    struct Case {
        const char* name;
        const char* programPart; // nullptr: no program file at all
        const char* temp;        // the temporary folder, below the sandbox
        const char* named;
    };
    const Case cases[] = {
        {"program missing", nullptr, "tmp/", kTempProgram},
        {"copy that cannot start", "not a program\n", "tmp/", kTempProgram},
        {"line break in the temporary folder", "#!/bin/sh\n", "tmp\nline/", kTempBatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tree.Path("c/APP/sweeper"));
        if (c.programPart)
            WriteProgram("c/APP/sweeper", c.programPart, "echo cleanup\n");
        host.tempDir = tree.Path(c.temp);
        tree.MakeFolder(c.temp);
        tree.Write(std::string(c.temp) + kTempPif, "stale");
        const std::vector<std::string> boxes{
            "? Remove Demo?", "! Cannot create file " + tree.Path(c.temp) + c.named + ". "};
        EXPECT_EQ(HandOver(), boxes);
        EXPECT_TRUE(NothingStarted());
        for (const char* name : {kTempProgram, kTempBatch})
            EXPECT_FALSE(tree.Exists(std::string(c.temp) + name)) << name;
        fs::remove_all(tree.Path(c.temp));
    }
}

// Without a sweeper.pif a ~0000.pif of an earlier run goes, so no cleanup can run it.
TEST_F(StagesTest, StalePifGoesWithoutSweeperPif) {
    WriteProgram("c/APP/sweeper", "#!/bin/sh\n", "");
    tree.Write("tmp/~0000.pif", "stale");
    EXPECT_EQ(HandOver(), std::vector<std::string>{"? Remove Demo?"});
    EXPECT_FALSE(ReapAll());
    EXPECT_FALSE(tree.Exists("tmp/~0000.pif"));
    EXPECT_TRUE(tree.Exists("tmp/~0000.bat"));
}

// At the exit only a copy run without a folder argument starts the cleanup script, and only
// when the script is there: from the temporary folder, told this process's id.
TEST_F(StagesTest, ExitStartsTheCleanupOnlyFromTheCopy) {
    struct Case {
        const char* name;
        const char* self;
        bool folderArgument;
        bool script;
        bool runs;
    };
    const Case cases[] = {
        {"the copy", "tmp/~0000.exe", false, true, true},
        {"the copy without a script", "tmp/~0000.exe", false, false, false},
        {"the copy with a folder argument", "tmp/~0000.exe", true, true, false},
        {"the program itself", "c/APP/sweeper", false, true, false},
    };
    const std::string out = tree.Path("cleanup.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        fs::remove(Temp(kTempPif));
        if (c.script)
            tree.Write("tmp/~0000.pif", "echo \"$(pwd)|$*|$" + std::string(kStagePidVariable) +
                                            "\" > '" + out + "'\n");
        ASSERT_EQ(::chdir(tree.Path("c/APP").c_str()), 0);
        Stages stages(c.folderArgument ? tree.Path("c/APP") : "", tree.Path(c.self), host);
        ScriptedPrompter prompter;
        stages.Start(prompter);
        stages.Finish();
        if (!c.runs) {
            EXPECT_TRUE(NothingStarted());
            continue;
        }
        EXPECT_FALSE(ReapAll());
        EXPECT_EQ(tree.Read("cleanup.txt"), fs::canonical(tree.Path("tmp")).string() + "|/C " +
                                                Temp(kTempBatch) + "|" +
                                                std::to_string(::getpid()) + "\n");
    }
}

TEST(StageNames, ArgumentsProgramNameTempFolderAndBatch) {
    char a0[] = "sweeper", a1[] = "/opt/My", a2[] = "App";
    char* argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(JoinArguments(3, argv), "/opt/My App");
    EXPECT_EQ(JoinArguments(1, argv), "");

    const std::pair<const char*, const char*> names[] = {{"/tmp/~0000.exe", "~0000"},
                                                         {"/opt/app/sweeper", "sweeper"},
                                                         {"/a.b/setup.x.y", "setup.x"},
                                                         {"/opt/.hidden", ".hidden"},
                                                         {"plain", "plain"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(ProgramNameOf(path), name) << path;

    EXPECT_EQ(BatchText("/t/"),
              "@ECHO OFF\ndel /t/~0000.exe\ndel /t/~0000.pif\ndel /t/~0000.bat\n");

    TempTree tree;
    tree.MakeFolder("a");
    const struct {
        std::string temp;
        std::map<char, std::string> drives;
        std::string folder;
    } folders[] = {
        {"/var/tmp", {{'C', "/c"}}, "/var/tmp/"},
        {"", {{'C', "/c"}}, "/c/"},
        {"", {{'A', tree.Path("a")}, {'C', "/c"}}, tree.Path("a") + "/"},
        {"", {{'A', tree.Path("missing")}, {'C', "/c/"}}, "/c/"},
        {"", {}, "/"},
    };
    for (const auto& f : folders) {
        Host host;
        host.tempDir = f.temp;
        host.drives = f.drives;
        EXPECT_EQ(TempFolderOf(host), f.folder) << f.temp;
    }
}

// Block edges of the 32,768-byte copy: n = 0 copies the whole file, else exactly n bytes.
TEST(CopyProgramPart, CopiesExactlyTheProgramPart) {
    struct Case {
        std::size_t fileSize;
        uint32_t n;
        std::size_t copied;
    };
    const Case cases[] = {
        {70000, 0, 70000},     {32768, 0, 32768},     {65536, 0, 65536},    {0, 0, 0},
        {70000, 40000, 40000}, {70000, 32768, 32768}, {70000, 70000, 70000}};
    TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, n = " + std::to_string(c.n));
        std::string bytes(c.fileSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 251);
        tree.Write("program", bytes);
        ASSERT_TRUE(CopyProgramPart(tree.Path("program"), tree.Path("copy"), c.n, 0700));
        EXPECT_EQ(tree.Read("copy"), bytes.substr(0, c.copied));
        EXPECT_EQ(PermsOf(tree.Path("copy")), fs::perms::owner_all);
    }
}

// A program part that claims more bytes than the file has, or a missing file, leaves no copy
// behind that could be started.
TEST(CopyProgramPart, FailureLeavesNoCopy) {
    TempTree tree;
    tree.Write("program", std::string(1000, 'x'));
    EXPECT_FALSE(CopyProgramPart(tree.Path("program"), tree.Path("copy"), 5000, 0700));
    EXPECT_FALSE(tree.Exists("copy"));
    EXPECT_FALSE(CopyProgramPart(tree.Path("missing"), tree.Path("copy"), 0, 0700));
    EXPECT_FALSE(tree.Exists("copy"));
}

TEST(CreateFresh, ReplacesAStaleEntryWithoutTouchingALinkTarget) {
    TempTree tree;
    tree.Write("target", "keep");
    fs::create_symlink(tree.Path("target"), tree.Path("link"));
    tree.Write("stale", "old contents");
    for (const char* name : {"link", "stale", "new"}) {
        SCOPED_TRACE(name);
        const int fd = CreateFresh(tree.Path(name), 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(WriteAll(fd, "fresh"));
        ::close(fd);
        EXPECT_EQ(fs::symlink_status(tree.Path(name)).type(), fs::file_type::regular);
        EXPECT_EQ(tree.Read(name), "fresh");
    }
    EXPECT_EQ(tree.Read("target"), "keep");
}

} // namespace
} // namespace sweeper::test
