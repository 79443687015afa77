// The uninstall engine over whole logs, in a sandbox: drive C and the registry, Windows and
// menu folders all lie in a temporary folder; message boxes and Program Manager requests are
// recorded in one event list, so their order against the file system can be checked.

#include "uninstall/core/engine.h"
#include "uninstall/core/log_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace sweeper;

namespace {

// Stands in for the message boxes: a box is written to the event list and answered at once. It
// holds only references, so the list and the probe must outlive it; both are members of the
// fixture that creates it.
class Recorder : public Prompter {
public:
    explicit Recorder(std::vector<std::string>& events, std::function<std::string()>& probe)
        : events_(events), probe_(probe) {}
    int Box(const std::string& text, const std::string& caption, BoxIcon icon,
            BoxButtons buttons) override {
        // The engine is expected to show nothing but plain notices, so any box with another icon
        // or a choice of buttons fails the running test.
        EXPECT_EQ(icon, BoxIcon::Exclamation);
        EXPECT_EQ(buttons, BoxButtons::Ok);
        // The probe runs while the box is "open", so its text describes the sandbox at exactly
        // that point of the run.
        events_.push_back("box " + caption + "|" + text + (probe_ ? probe_() : ""));
        return kAnswerOk;
    }

private:
    std::vector<std::string>& events_;
    std::function<std::string()>& probe_;
};

// Fixture that runs the real engine against a temporary folder. A test fills the sandbox with Put
// and Log, calls Run, then checks the files and the event list.
class Engine : public ::testing::Test {
protected:
    Engine() {
        // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "sweeper-engine-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (const char* folder : {"c", "reg", "win", "menu", "tmp"})
            fs::create_directories(root_ / folder);
        host_.drives['C'] = (root_ / "c").string();
        host_.registryRoot = (root_ / "reg").string();
        host_.windowsDir = (root_ / "win").string();
        host_.menuFolder = (root_ / "menu").string();
        // Unlike the other folders of the host, this one is given with a trailing slash.
        host_.tempDir = (root_ / "tmp").string() + "/";
    }
    ~Engine() override { fs::remove_all(root_); }

    // A file below the sandbox root, with its folders.
    void Put(const std::string& relative, const std::string& content = "x") {
        // The folders are made first, as opening an ofstream does not create them. An existing
        // file is replaced.
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    bool Has(const std::string& relative) const { return fs::exists(root_ / relative); }
    // A missing file reads as an empty string, the same as an empty one. Tests that care about the
    // difference use Has as well.
    std::string Read(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Writes c/APP/install.log and returns its path.
    std::string Log(const std::string& bytes) {
        // The log lies inside the folder that many logs list for removal, so c/APP can only go
        // once the log itself is deleted.
        Put("c/APP/install.log", bytes);
        return LogPathIn((root_ / "c/APP").string());
    }

    // Runs the engine; events get "box caption|text", "progman group|item" and "quit", each
    // with what probe says at that moment.
    void Run(const std::string& logPath, std::vector<std::string> servers = {}) {
        // The engine puts the names of a request into these two strings through the links and then
        // calls the request function, which reads them by reference. They must therefore live
        // until the engine has finished.
        std::string group;
        std::string item;
        Recorder prompter(events, probe);
        EngineLinks links{prompter, group, item,
                          [&] {
                              // The event is recorded before onRequest is called, so the probe
                              // sees the state before the hook changes anything.
                              events.push_back("progman " + group + "|" + item +
                                               (probe ? probe() : ""));
                              if (onRequest)
                                  onRequest(item);
                          },
                          [&] { events.push_back("quit"); }};
        UninstallEngine engine(host_, links);
        engine.RunUninstall(logPath, servers, endMessage);
        // The engine takes the servers out of the list as it works; none may be left at the end.
        EXPECT_TRUE(servers.empty());
    }

    fs::path root_;
    Host host_;
    std::string endMessage = kDefaultEndMessage;
    // Grows over the runs of one test, so a test that runs the engine more than once clears it in
    // between.
    std::vector<std::string> events;
    // Optional. Its text is added to box and request events, but not to "quit".
    std::function<std::string()> probe;
    // Optional. Lets a test change the sandbox in the middle of a run; item is empty for a group
    // request.
    std::function<void(const std::string& item)> onRequest;
};

// The two blanks are meant: the first ends the word "box ", the second is the caption, a single
// blank.
const std::string kEndBox = std::string("box  |") + kDefaultEndMessage;

TEST_F(Engine, DeletesFilesAndRemovesEmptiedDirectoriesChildFirst) {
    Put("c/APP/DATA/a.txt");
    Put("c/APP/ro.txt");
    ::chmod((root_ / "c/APP/ro.txt").c_str(), 0444);
    Put("c/APP/b.dll");
    Put("c/KEEP/SUB/gone.txt");
    Put("c/KEEP/SUB/keep.txt");
    fs::create_directories(root_ / "d");
    host_.drives['D'] = (root_ / "d").string();
    // The directories are logged parent first, so removing them in log order would find APP still
    // holding DATA. The lines also mix the spellings the parser accepts: keywords in any case, a
    // colon or comma after them, and names with or without quotes.
    const std::string log = Log("DIRECTORY \"C:\\APP\"\n"
                                "DIRECTORY C:\\APP\\DATA\n"
                                "DIRECTORY \"C:\\KEEP\"\n"
                                "DIRECTORY \"C:\\KEEP\\SUB\"\n"
                                "DIRECTORY \"C:\\\"\n"
                                "DIRECTORY \"D:\\\"\n"
                                "DIRECTORY \"C:\\MISSING\"\n"
                                "FILE \"C:\\APP\\DATA\\a.txt\"\n"
                                "file: \"C:\\APP\\ro.txt\"\n"
                                "FiLe, C:\\APP\\b.dll\n"
                                "FILE \"C:\\KEEP\\SUB\\gone.txt\"\n"
                                "FILE \"C:\\NOTTHERE.TXT\"\n");
    Run(log);
    EXPECT_FALSE(Has("c/APP")); // log gone first, then DATA, then APP
    EXPECT_FALSE(Has("c/KEEP/SUB/gone.txt"));
    // One file that the log does not name is enough to keep SUB, and with it KEEP.
    EXPECT_TRUE(Has("c/KEEP/SUB/keep.txt"));
    EXPECT_TRUE(Has("d")); // a drive root is never removed
    EXPECT_TRUE(Has("c"));
    // The missing file and the missing directory cause no box; the end message is the only one.
    EXPECT_EQ(events, (std::vector<std::string>{kEndBox, "quit"}));
}

TEST_F(Engine, DeferredStepsRunInTheirOrder) {
    Put("c/APP/sweeper.exe");
    Put("c/DATA/new.txt", "new");
    Put("c/DATA/old.txt", "old");
    Put("c/DATA/victim.txt", "victim");
    const std::string log = Log("DIRECTORY \"C:\\APP\"\n"
                                "FILE \"C:\\APP\\sweeper.exe\"\n"
                                "RENAME C:\\DATA\\new.txt C:\\DATA\\old.txt\n"
                                "RENAME C:\\DATA\\absent.txt,C:\\DATA\\victim.txt\n"
                                "WINITEM \"Tools\"\n"
                                "WINITEM \"Tools\" \"Readme\"\n"
                                "WINITEM: \"Main\"\n"
                                "UNINSTALLENDPROMPT \"All gone.\"\n");
    // Written into each event, so the expected list below is a trace of the sandbox: is the log
    // there, what does old.txt hold, is the own file there, is its folder there.
    probe = [this] {
        return " log=" + std::to_string(Has("c/APP/install.log")) +
               " old=" + Read("c/DATA/old.txt") +
               " own=" + std::to_string(Has("c/APP/sweeper.exe")) +
               " app=" + std::to_string(Has("c/APP"));
    };
    // The own file is held (made again) until the groups are done, so only the own-file
    // loop after the end message can remove it, and the directory only after that.
    onRequest = [this](const std::string& item) {
        if (item.empty())
            Put("c/APP/sweeper.exe");
    };
    Run(log);
    // The item request is sent while the log is still being read: the file line before it has
    // taken effect (own=0), but the rename logged earlier has not (old=old). Then the log is
    // deleted and the renames are made, before the groups go in log order. The hook restores the
    // own file after the "Tools" event, so own=1 first shows at "Main".
    EXPECT_EQ(events, (std::vector<std::string>{
                          "progman Tools|Readme log=1 old=old own=0 app=1",
                          "progman Tools| log=0 old=new own=0 app=1",
                          "progman Main| log=0 old=new own=1 app=1",
                          "box  |All gone. log=0 old=new own=1 app=1",
                          "quit",
                      }));
    // Proves both last steps: the own file was present at the end box, and the folder could be
    // removed only after that file had gone.
    EXPECT_FALSE(Has("c/APP"));
    EXPECT_FALSE(Has("c/DATA/new.txt"));
    EXPECT_FALSE(Has("c/DATA/victim.txt")); // the target goes even when the source is missing
}

TEST_F(Engine, OwnFileIsTheLastFileEndingInTheProgramName) {
    // "c/B/XSWEEPER.EXE" ends in the program name when case is ignored, although a letter stands
    // before it, and it is logged after the one in A. The ".bak" and ".ex" names do not end that
    // way.
    const char* names[] = {"c/A/sweeper.exe", "c/B/XSWEEPER.EXE", "c/C/sweeper.exe.bak",
                           "c/D/sweeper.ex"};
    for (const char* name : names)
        Put(name);
    const std::string log = Log("FILE \"C:\\A\\sweeper.exe\"\n"
                                "FILE \"C:\\B\\XSWEEPER.EXE\"\n"
                                "FILE \"C:\\C\\sweeper.exe.bak\"\n"
                                "FILE \"C:\\D\\sweeper.ex\"\n");
    // Everything comes back before the own-file loop: only the own file goes again.
    probe = [&] {
        // Used for its side effect. The end box is the only event here that calls the probe, so
        // the four files come back once, after their lines were carried out.
        for (const char* name : names)
            Put(name);
        return std::string();
    };
    Run(log);
    EXPECT_TRUE(Has("c/A/sweeper.exe"));
    EXPECT_FALSE(Has("c/B/XSWEEPER.EXE"));
    EXPECT_TRUE(Has("c/C/sweeper.exe.bak"));
    EXPECT_TRUE(Has("c/D/sweeper.ex"));
}

// One bad line and what the error box must say about it. The box shows bad word for word as its
// text and number in its caption.
struct SyntaxCase {
    const char* name;
    std::string lead; // lines before the fixed part of the log
    std::string bad;
    int number;
};

// GoogleTest finds this function by the type of its argument and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const SyntaxCase& c, std::ostream* os) {
    *os << c.name;
}

class SyntaxError : public Engine, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(SyntaxError, StopsAtTheLineAndSkipsTheDeferredSteps) {
    const SyntaxCase& c = GetParam();
    for (const char* name : {"a", "b", "c", "d"})
        Put(std::string("c/APP/") + name);
    fs::create_directories(root_ / "c/APP/EMPTY");
    // With an empty lead the bad line is number 9: the REM line, the blank line, DIRECTORY,
    // WINITEM, RENAME and three FILE lines come before it. Blank and REM lines count too.
    const std::string log = Log(c.lead +
                                "REM start\n"
                                "\n"
                                "DIRECTORY \"C:\\APP\\EMPTY\"\n"
                                "WINITEM \"Grp\"\n"
                                "RENAME C:\\APP\\d C:\\APP\\e\n"
                                "FILE \"C:\\APP\\a\"\n"
                                "FILE \"C:\\APP\\b\"\n"
                                "FILE \"C:\\APP\\c\"\n" +
                                c.bad +
                                "\n"
                                "FILE \"C:\\APP\\d\"\n");
    Run(log);
    // The absence of a "progman Grp|" event shows that the group request was dropped, although its
    // line came before the error.
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "box Syntax error, line:  " + std::to_string(c.number) + "|" + c.bad, "quit"}));
    // File lines act as soon as they are read, so those above the error are already done and stay
    // done.
    EXPECT_FALSE(Has("c/APP/a"));
    EXPECT_FALSE(Has("c/APP/b"));
    EXPECT_FALSE(Has("c/APP/c"));
    // The FILE line for d follows the error and is not reached. The rename of d to e was only
    // noted for later, so neither name changes.
    EXPECT_TRUE(Has("c/APP/d"));
    EXPECT_FALSE(Has("c/APP/e"));
    EXPECT_TRUE(Has("c/APP/EMPTY"));
    // After a syntax error the log is kept.
    EXPECT_TRUE(Has("c/APP/install.log"));
}

// INIFILE takes either two fields or at least four, so one and three are errors. A quote that is
// never closed takes in the rest of the line, which leaves REGKEY with a single field. The long
// REM line has 4 + 1496 = 1500 characters and is read as two lines, so the bad line becomes 2 + 8
// + 1 = 11.
const SyntaxCase kSyntaxCases[] = {
    {"FileAlone", "", "FILE", 9},
    {"DirectoryWithSeparators", "", "DIRECTORY ,\t", 9},
    {"RegKeyWithoutSubkey", "", "REGKEY \"HKEY_CURRENT_USER\"", 9},
    {"AutoexecWithoutPrefix", "", "AUTOEXEC \"SET X=1\"", 9},
    {"ConfigAlone", "", "config:", 9},
    {"AddTextWithoutPrefix", "", "ADDTEXT \"old\" C:\\F.TXT", 9},
    {"RenameWithoutTarget", "", "RENAME C:\\APP\\x", 9},
    {"WinItemAlone", "", "WINITEM", 9},
    {"IniFileWithSectionOnly", "", "INIFILE \"S\"", 9},
    {"IniFileWithThreeFields", "", "INIFILE \"S\" \"K\" \"X\"", 9},
    {"UnterminatedQuoteEndsTheLine", "", "REGKEY \"HKEY_CURRENT_USER\\Software", 9},
    {"LongLineCountsTwice", "REM " + std::string(1496, 'r') + "\n", "FILE", 11},
};

// The name becomes part of the test name, so it must be unique in the table and made of letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(Logs, SyntaxError, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, UnopenableLogIsReportedAfterTheServers) {
    const std::string marker = (root_ / "marker").string();
    ::setenv("SWEEPER_TEST_SERVER_MARKER", marker.c_str(), 1);
    Put("c/APP/keep.txt");
    // No log was written, only its path is passed. The servers must be unregistered all the same.
    Run(LogPathIn((root_ / "c/APP").string()), {SWEEPER_TEST_SERVER_A, SWEEPER_TEST_SERVER_B});
    EXPECT_EQ(Read("marker"), "A\nB\n");
    // The box gives the bare file name, without its folder.
    EXPECT_EQ(events, (std::vector<std::string>{"box  |File not found: <install.log>", "quit"}));
    EXPECT_TRUE(Has("c/APP/keep.txt"));
}

TEST_F(Engine, ServersOfTheSetupPassAreUnregisteredInLogOrder) {
    const std::string marker = (root_ / "marker").string();
    ::setenv("SWEEPER_TEST_SERVER_MARKER", marker.c_str(), 1);
    // The macros are string literals, so the compiler joins each path with the quotes around it. B
    // is logged before A to tell log order from any sorted order.
    const std::string log = Log("REGSERVER \"" SWEEPER_TEST_SERVER_B "\"\n"
                                "REGSERVER \"" SWEEPER_TEST_SERVER_PLAIN "\"\n"
                                "REGSERVER \"C:\\MISSING.DLL\"\n"
                                "REGSERVER \"" SWEEPER_TEST_SERVER_A "\"\n");
    LogTexts texts;
    std::vector<std::string> servers;
    // The setup pass collects the servers from the log; Run then gets that list together with the
    // same log.
    ASSERT_TRUE(RunSetupPass(log, texts, servers));
    Run(log, servers);
    // The library without the entry and the missing one are skipped without stopping the rest.
    // Each letter appears once, so the REGSERVER lines are not carried out again when the engine
    // reads the log.
    EXPECT_EQ(Read("marker"), "B\nA\n");
    EXPECT_EQ(events, (std::vector<std::string>{kEndBox, "quit"}));
    EXPECT_FALSE(Has("c/APP/install.log"));
}

TEST_F(Engine, LinesReachTheirActionsWithTheirFields) {
    Put("win/app.ini", "[Keep]\nk=v\n[Gone]\nx=1\n[Set]\nk=new\nz=1\n[Del]\nk=1\nj=2\n");
    Put("reg/HKEY_CURRENT_USER/Software/Vendor/value");
    Put("reg/HKEY_CURRENT_USER/Software/Other/value");
    Put("c/AUTOEXEC.BAT", "@ECHO OFF\nSET PATH=C:\\APP;C:\\DOS\n");
    Put("c/CONFIG.SYS", "FILES=40\nDEVICE=APP.SYS\n");
    Put("c/APP/SETTINGS.TXT", "a\nadded line\nb\n");
    // With two fields, INIFILE names a section and its file. With more, the fields are section,
    // key, one that is ignored, file and the value to restore; anything after that is ignored, and
    // a missing value removes the key. AUTOEXEC, CONFIG and ADDTEXT give the new text first and
    // the start of the line to look for last.
    const std::string log = Log("INIFILE \"Gone\" \"app.ini\"\n"
                                "INIFILE \"Set\" \"k\" \"ignored\" \"app.ini\" \"old\" \"extra\"\n"
                                "INIFILE \"Del\" \"k\" \"\" \"APP.INI\"\n"
                                "INIFILE \"Any\" \"k\" \"\" \"missing.ini\" \"v\"\n"
                                "REGKEY \"hkey_current_user\" \"Software\\Vendor\"\n"
                                "REGKEY \"HKEY_NOWHERE\" \"Software\\Other\"\n"
                                "AUTOEXEC \"SET PATH=C:\\DOS\" \"set path\"\n"
                                "CONFIG \"\" \"DEVICE=APP\"\n"
                                "ADDTEXT \"\" C:\\APP\\SETTINGS.TXT \"added\"\n"
                                "WINITEM \"Grp\" \"Item\"\n"
                                "WINITEM \"Main\" \"\"\n");
    Run(log);

    const std::string ini = Read("win/app.ini");
    EXPECT_NE(ini.find("[Keep]\nk=v\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("[Gone]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Set]\nk=old\nz=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Del]\nj=2\n"), std::string::npos) << ini;
    // A value to restore does not bring back a file that is gone.
    EXPECT_FALSE(Has("win/missing.ini"));

    EXPECT_FALSE(Has("reg/HKEY_CURRENT_USER/Software/Vendor"));
    EXPECT_TRUE(Has("reg/HKEY_CURRENT_USER/Software/Other"));

    EXPECT_EQ(Read("c/AUTOEXEC.BAT"), "@ECHO OFF\nSET PATH=C:\\DOS\n");
    // An empty replacement in CONFIG leaves an empty line behind, while ADDTEXT below takes the
    // whole line out: "a", "added line", "b" becomes "a", "b".
    EXPECT_EQ(Read("c/CONFIG.SYS"), "FILES=40\n\n");
    EXPECT_EQ(Read("c/APP/SETTINGS.TXT"), "a\nb\n");

    // An empty quoted item still makes the line an item request, sent at once.
    EXPECT_EQ(events,
              (std::vector<std::string>{"progman Grp|Item", "progman Main|", kEndBox, "quit"}));
}

// A file name longer than its field is not cut to the limit and acted on: the cut name could
// be another file. The line does nothing; the lines around it still run.
TEST_F(Engine, OverLongFileNamesNameNothing) {
    // "C:\" + 200 + "\" + 200 + "\" + 94 characters: a logged name of exactly 499.
    const std::string folders = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    // Split over three names because common file systems limit a single name to 255 bytes. The
    // total is 3 + 200 + 1 + 200 + 1 + 94 = 499.
    const std::string fits =
        "C:\\" + std::string(200, 'a') + "\\" + std::string(200, 'b') + "\\" + std::string(94, 'c');
    ASSERT_EQ(fits.size(), kMaxProfileField);
    // 504 characters. Cut to 499 it would be exactly the name in fits, which exists too, so acting
    // on a cut name would change that file.
    const std::string tooLong = fits + "X.INI";
    const std::string ini = "[S]\nk=new\n";
    Put("c/" + folders + std::string(94, 'c'), ini);
    Put("c/" + folders + std::string(94, 'c') + "X.INI", ini);
    Put("c/after.txt");
    // Each line form that takes such a file name gets the long one. The last line shows that the
    // engine carried on after them.
    const std::string log =
        Log("ADDTEXT \"k=old\" " + tooLong + " \"k=\"\n" + "INIFILE \"S\" \"" + tooLong + "\"\n" +
            "INIFILE \"S\" \"k\" \"\" \"" + tooLong + "\" \"old\"\n" + "FILE \"C:\\after.txt\"\n");
    Run(log);
    EXPECT_EQ(Read("c/" + folders + std::string(94, 'c')), ini);
    EXPECT_EQ(Read("c/" + folders + std::string(94, 'c') + "X.INI"), ini);
    // No file with the extension changed to $$$ may be left beside the untouched one.
    EXPECT_FALSE(Has("c/" + folders + std::string(94, 'c') + "X.$$$"));
    EXPECT_FALSE(Has("c/after.txt"));
    EXPECT_EQ(events, (std::vector<std::string>{kEndBox, "quit"}));

    // At the limit the name is used.
    events.clear();
    Run(Log("INIFILE \"S\" \"k\" \"\" \"" + fits + "\" \"old\"\n"));
    EXPECT_EQ(Read("c/" + folders + std::string(94, 'c')), "[S]\nk=old\n");
}

TEST_F(Engine, FixedDriveAIsTheBootDrive) {
    Put("a/AUTOEXEC.BAT", "SET X=1\n");
    Put("c/AUTOEXEC.BAT", "SET X=1\n");
    // Without a drive A in the host, the same kind of line changes the file on C, as the test of
    // the line fields shows.
    host_.drives['A'] = (root_ / "a").string();
    Run(Log("AUTOEXEC \"SET X=0\" \"SET X\"\n"));
    EXPECT_EQ(Read("a/AUTOEXEC.BAT"), "SET X=0\n");
    EXPECT_EQ(Read("c/AUTOEXEC.BAT"), "SET X=1\n");
}

TEST_F(Engine, BadInputFinishes) {
    // A fixed seed: the standard defines the output of mt19937, so each run gets the same bytes.
    std::mt19937 random(20240601);
    std::string garbage(1 << 16, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    std::string rems;
    for (int i = 0; i < 1'000'000; ++i)
        rems += "REM\n";
    // The length of 10 in the NUL row matters: without it the string would end at the NUL after
    // FILE, and the rest of the line would be lost.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"binary garbage", garbage},
        {"NUL bytes", std::string(5000, '\0') + std::string("FILE\0 \"x\"\n", 10)},
        {"100,000-character lines",
         "REM " + std::string(100'000, 'x') + "\nFILE \"" + std::string(100'000, 'y') + "\n"},
        {"unterminated quotes", "UNINSTALLENDPROMPT \"abc\nWINITEM \"g\nREM \"\"\"\n"},
        {"a million REM lines", rems},
    };
    for (const auto& c : cases) {
        events.clear();
        Run(Log(c.bytes));
        // Stops here on an empty list, because back() below may not be called on one. What else is
        // in the list is left open, as garbage may end in a syntax error or in the end message; it
        // must just finish with one "quit".
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back(), "quit") << c.name;
        EXPECT_EQ(std::count(events.begin(), events.end(), "quit"), 1) << c.name;
    }
}

} // namespace
