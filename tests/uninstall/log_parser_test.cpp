// The install log: splitting a line into keyword and fields, reading the physical lines, and
// the lenient passes that pick out the texts and the servers.

#include "uninstall/core/log_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace sweeper;

namespace {

// A line, the reads done on it after the keyword ('q' quoted, 'b' bare, 'p' path), what each
// read gives, and whether the line has ended afterwards.
struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A std::string and not a C string, so that a case can carry a NUL byte inside the line.
    std::string line;
    std::string keyword;
    // One letter for each read, done from left to right. The fields hold one text for each letter,
    // an empty one where the read finds nothing.
    std::string reads;
    std::vector<std::string> fields;
    bool atEnd;
};

// googletest calls this to print the parameter of a failed test; without it the message would show
// the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, KeywordAndFields) {
    const ParseCase& c = GetParam();
    LogLineParser parser(c.line);
    EXPECT_EQ(parser.ReadKeyword(), c.keyword);
    std::vector<std::string> got;
    // The reads share one parser, each going on where the last one stopped. In "RENAME a=b c" the
    // first bare read gives "a" and stops before the equals sign; the three reads after it cannot
    // pass that sign, so they give empty texts and the line has not ended.
    for (const char read : c.reads)
        got.push_back(read == 'q'   ? parser.ReadQuoted()
                      : read == 'b' ? parser.ReadBare()
                                    : parser.ReadPath());
    EXPECT_EQ(got, c.fields);
    // Separators left at the end do not count as text: "FILE ,\t\r" has ended as soon as its
    // keyword is read.
    EXPECT_EQ(parser.AtEnd(), c.atEnd);
}

// Some literals need care when edited. "AB\xD7" is split from the C that follows, because a hex
// escape takes in every hex digit after it and C is one. The NUL case gives its length as 12,
// eight characters before the NUL, the NUL itself and three after it, since otherwise the string
// would be cut at the NUL and the case would prove nothing.
const ParseCase kParseCases[] = {
    {"LowerCaseColonQuotedPath", R"(file: "C:\APP\A.DLL")", "file", "p", {R"(C:\APP\A.DLL)"}, true},
    {"MixedCaseCommaBarePath", R"(FiLe, C:\APP\A.DLL)", "FiLe", "p", {R"(C:\APP\A.DLL)"}, true},
    {"SpaceThenColons", "  \tFILE : :: \"x\"", "FILE", "p", {"x"}, true},
    {"KeywordAlone", "FILE", "FILE", "", {}, true},
    {"KeywordAloneTrailingSeparators", "FILE ,\t\r", "FILE", "", {}, true},
    {"DoubledQuote",
     R"(REM "say ""hi"" now" tail)",
     "REM",
     "qb",
     {R"(say "hi" now)", "tail"},
     true},
    {"FourQuotesAreOneQuote", R"(X """")", "X", "q", {"\""}, true},
    {"EmptyQuoted", R"(UNINSTALLTITLEPROMPT "")", "UNINSTALLTITLEPROMPT", "q", {""}, true},
    {"UnterminatedQuoteEndsLine", R"(X "abc def)", "X", "qb", {"", ""}, true},
    {"DoubledQuoteAtEndIsUnterminated", R"(X "abc"")", "X", "q", {""}, true},
    {"QuotedNotOnQuoteStays", R"(X abc "d")", "X", "qbq", {"", "abc", "d"}, true},
    {"CommaSeparatedQuotes",
     "\tINIFILE\t\"S\",\"K\",,\"\"\r",
     "INIFILE",
     "qqq",
     {"S", "K", ""},
     true},
    {"EqualsEndsBareAndStays", "RENAME a=b c", "RENAME", "bbqp", {"a", "", "", ""}, false},
    {"PathQuotedEmptyThenBare", R"(FILE "" next)", "FILE", "p", {"next"}, true},
    {"PathUnterminatedIsEmpty", R"(FILE "C:\A)", "FILE", "p", {""}, true},
    {"BareKeepsQuotes", R"(ADDTEXT x"y z)", "ADDTEXT", "bb", {"x\"y", "z"}, true},
    {"KeywordWithDigitsAndCodePageLetters", "K\xE9y2\x8A: \"v\"", "K\xE9y2\x8A", "q", {"v"}, true},
    {"MultiplicationSignEndsKeyword",
     "AB\xD7"
     "C \"v\"",
     "AB",
     "q",
     {""},
     false},
    {"DigitFirstHasNoKeyword", "1FILE \"x\"", "", "", {}, false},
    {"SemicolonHasNoKeyword", "; FILE", "", "", {}, false},
    {"QuoteFirstHasNoKeyword", "\"FILE\"", "", "", {}, false},
    {"BlankLine", "  \t ", "", "", {}, true},
    {"NulEndsTheText", std::string("FILE \"a\"\0\"b\"", 12), "FILE", "pq", {"a", ""}, true},
};

// Takes the test names from the table, so a failure shows a name such as DoubledQuote and not a
// bare index.
INSTANTIATE_TEST_SUITE_P(Lines, ParseLine, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeywordOf, MatchesTheTableWithoutRegardToCase) {
    const std::pair<const char*, Keyword> cases[] = {
        {"rem", Keyword::Rem},
        {"UnInstallBeginPrompt", Keyword::UninstallBeginPrompt},
        {"uninstalltitleprompt", Keyword::UninstallTitlePrompt},
        {"UNINSTALLENDPROMPT", Keyword::UninstallEndPrompt},
        {"RegServer", Keyword::RegServer},
        {"file", Keyword::File},
        {"Directory", Keyword::Directory},
        {"regKey", Keyword::RegKey},
        {"IniFile", Keyword::IniFile},
        {"winitem", Keyword::WinItem},
        {"AutoExec", Keyword::Autoexec},
        {"config", Keyword::Config},
        {"AddText", Keyword::AddText},
        {"rename", Keyword::Rename},
        {"FILES", Keyword::Other},
        {"FIL", Keyword::Other},
        {"", Keyword::Other},
        {"F\xC9LE", Keyword::Other}, // only ASCII letters fold
    };
    // The whole text has to match: "FILES" and "FIL" are both Other, so neither a longer word nor
    // a beginning of a keyword is taken for it.
    for (const auto& [text, keyword] : cases)
        EXPECT_EQ(KeywordOf(text), keyword) << text;
}

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "sweeper-log-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so it needs the writable buffer of a
        // string that is not const.
        path_ = ::mkdtemp(pattern.data());
    }
    // Also runs when an ASSERT ends the test early, since that is an ordinary return from the test
    // body.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const fs::path file = path_ / name;
        // Binary mode keeps CR, LF and NUL bytes as given. The stream is a temporary that closes
        // at the end of this statement, so the bytes are in the file before its path is returned.
        // A file of the same name is replaced.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

private:
    fs::path path_;
};

std::vector<std::string> ReadAll(const std::string& path) {
    LogReader reader;
    // An ASSERT cannot be used in a function that returns a value. If the open fails, the loop
    // below ends at once and the caller gets an empty list.
    EXPECT_TRUE(reader.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    return lines;
}

// A physical line holds at most 998 characters, and a longer one goes on as the next line: 1500
// characters give 998 and 502. With exactly 998 characters before the LF, the first line is full
// before the LF is reached, so the LF ends a second, empty line. With 997 characters, the CR LF
// still fits and no empty line follows.
TEST(LogReader, PhysicalLines) {
    const std::string x998(998, 'x');
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"LF and CR LF", "a\nb\r\nc", {"a", "b", "c"}},
        {"blank lines count", "\n\r\n\n", {"", "", ""}},
        {"lone CR is kept", "a\rb\n", {"a\rb"}},
        {"1500 characters are 998 and 502",
         std::string(998, 'a') + std::string(502, 'b') + "\nz\n",
         {std::string(998, 'a'), std::string(502, 'b'), "z"}},
        {"998 characters then LF leave an empty line", x998 + "\n", {x998, ""}},
        {"CR LF counts as one character",
         std::string(997, 'y') + "\r\nz",
         {std::string(997, 'y'), "z"}},
        {"NUL ends the text, not the line", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
    };
    // One folder serves the whole table, as each case overwrites the log of the one before.
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(dir.Write("install.log", c.bytes)), c.lines) << c.name;
}

TEST(LogReader, MissingFileDoesNotOpen) {
    TempDir dir;
    LogReader reader;
    EXPECT_FALSE(reader.Open((dir.path() / "install.log").string()));
    std::string line;
    // Reading without an open file just reports that there are no lines, so a read loop ends
    // without a check of its own.
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST(LogPathIn, AddsOneSlash) {
    EXPECT_EQ(LogPathIn("/opt/app"), "/opt/app/install.log");
    EXPECT_EQ(LogPathIn("/opt/app/"), "/opt/app/install.log");
    // The root is already a slash and must not become "//install.log".
    EXPECT_EQ(LogPathIn("/"), "/install.log");
}

TEST(LenientPasses, PickTheirTextsAndServersInLogOrder) {
    TempDir dir;
    // Each keyword appears here both with a usable quoted text and with something to pass over:
    // empty quotes, a bare word or nothing at all. The title has no usable text, as its only other
    // mention stands behind REM.
    const std::string log = dir.Write("install.log", "UNINSTALLTITLEPROMPT \"\"\n"
                                                     "UNINSTALLBEGINPROMPT: \"Remove it?\"\n"
                                                     "REGSERVER \"C:\\APP\\B.DLL\"\n"
                                                     "FILE\n"
                                                     "regserver, \"C:\\APP\\A.DLL\"\n"
                                                     "REGSERVER \"\"\n"
                                                     "REGSERVER C:\\APP\\BARE.DLL\n"
                                                     "REGSERVER\n"
                                                     "UNINSTALLENDPROMPT \"Bye\"\n"
                                                     "UNINSTALLENDPROMPT\n"
                                                     "UNINSTALLBEGINPROMPT unquoted\n"
                                                     "REM UNINSTALLTITLEPROMPT \"no\"\n"
                                                     "garbage \"\x01\xff\"\n");

    LogTexts prompt;
    ASSERT_TRUE(RunPromptPass(log, prompt));
    // The later line with an unquoted word does not replace this text.
    EXPECT_EQ(prompt.beginPrompt, "Remove it?");
    EXPECT_EQ(prompt.title, kDefaultTitle); // empty quotes keep the default
    // This pass takes only the title and the opening question, so the end message keeps its
    // default although the log holds "Bye".
    EXPECT_EQ(prompt.endMessage, kDefaultEndMessage);

    LogTexts setup;
    // The list starts with an entry to show that the pass adds to it and does not clear it.
    std::vector<std::string> servers{"C:\\FIRST.DLL"};
    ASSERT_TRUE(RunSetupPass(log, setup, servers));
    // The setup pass is the other half: it takes the end message and the servers and leaves the
    // opening question at its default, although the log sets one.
    EXPECT_EQ(setup.beginPrompt, kDefaultBeginPrompt);
    EXPECT_EQ(setup.title, kDefaultTitle);
    EXPECT_EQ(setup.endMessage, "Bye");
    // The order is that of the log, B before A. The lines with empty quotes, a bare path or no
    // path add no entry.
    EXPECT_EQ(servers,
              (std::vector<std::string>{"C:\\FIRST.DLL", "C:\\APP\\B.DLL", "C:\\APP\\A.DLL"}));
}

TEST(LenientPasses, LaterTextsWinAndLongTextsAreCut) {
    TempDir dir;
    // The lengths 150 and 300 have to stay above kMaxTitleText and kMaxPromptText; if a limit is
    // raised past them, nothing is cut any more and these texts must grow too.
    const std::string log = dir.Write("install.log", "UNINSTALLTITLEPROMPT \"First\"\n"
                                                     "UNINSTALLTITLEPROMPT \"" +
                                                         std::string(150, 't') +
                                                         "\"\n"
                                                         "UNINSTALLBEGINPROMPT \"" +
                                                         std::string(300, 'b') +
                                                         "\"\n"
                                                         "UNINSTALLENDPROMPT \"" +
                                                         std::string(300, 'e') + "\"\n");
    LogTexts prompt;
    ASSERT_TRUE(RunPromptPass(log, prompt));
    // Nothing but t's shows that the second title replaced "First" as a whole before the cut was
    // checked.
    EXPECT_EQ(prompt.title, std::string(kMaxTitleText, 't'));
    EXPECT_EQ(prompt.beginPrompt, std::string(kMaxPromptText, 'b'));

    LogTexts setup;
    std::vector<std::string> servers;
    ASSERT_TRUE(RunSetupPass(log, setup, servers));
    EXPECT_EQ(setup.endMessage, std::string(kMaxPromptText, 'e'));
}

TEST(LenientPasses, UnopenableLogLeavesTheTexts) {
    TempDir dir;
    const std::string missing = (dir.path() / "install.log").string();
    LogTexts texts;
    std::vector<std::string> servers;
    EXPECT_FALSE(RunPromptPass(missing, texts));
    EXPECT_FALSE(RunSetupPass(missing, texts, servers));
    // A folder is a case of its own, because on Linux open can succeed on a folder for reading and
    // only the read then fails.
    EXPECT_FALSE(RunSetupPass(dir.path().string(), texts, servers)); // a folder
    EXPECT_EQ(texts.beginPrompt, kDefaultBeginPrompt);
    EXPECT_EQ(texts.title, kDefaultTitle);
    EXPECT_EQ(texts.endMessage, kDefaultEndMessage);
    EXPECT_TRUE(servers.empty());
}

} // namespace
