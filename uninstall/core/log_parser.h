#pragma once
// Reading install.log: the physical lines, the split of one line into a keyword and fields,
// and the two lenient passes that pick out the texts and the servers before anything is
// removed. The log is bytes (an installer's code page); nothing here decodes it.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sweeper {

// One physical read takes at most this many characters, the line feed included.
constexpr std::size_t kMaxLineText = 998;

// Text limits, in characters. Longer texts are cut to them; a longer file name makes its line
// do nothing.
constexpr std::size_t kMaxPromptText = 199; // begin prompt and end message
constexpr std::size_t kMaxTitleText = 99;
constexpr std::size_t kMaxProfileField = 499; // INIFILE section, key, file; ADDTEXT file
constexpr std::size_t kMaxMenuName = 498;     // WINITEM group and item

inline constexpr const char* kDefaultBeginPrompt =
    "Do you want this application removed from your system?";
inline constexpr const char* kDefaultTitle = "UnInstall";
inline constexpr const char* kDefaultEndMessage =
    "This application has been successfully removed from your system.";

// A cursor over one line text. Every field read first skips separators (space, TAB, CR, LF,
// comma).
class LogLineParser {
public:
    // The text ends at its first NUL byte, as a C string read of the line would.
    explicit LogLineParser(std::string_view line) : line_(line.substr(0, line.find('\0'))) {}

    // The keyword (a letter, then letters and digits), or empty when the first non-separator
    // character is no letter; the cursor is left behind the separators and colons after it.
    std::string ReadKeyword();
    // A double-quoted text ("" inside stands for one quote); empty, cursor unmoved, when the
    // cursor is not on a quote; empty, cursor at the end, when the closing quote is missing.
    std::string ReadQuoted();
    // The characters up to a separator, "=" (not consumed) or the end.
    std::string ReadBare();
    // Quoted; when that reads empty, bare from where the cursor now stands.
    std::string ReadPath();
    // Only separators are left.
    bool AtEnd() const;

private:
    void SkipSeparators();

    std::string_view line_;
    std::size_t pos_ = 0;
};

// The keywords of the log table; Other for any other keyword and for none.
enum class Keyword {
    Other,
    Rem,
    UninstallBeginPrompt,
    UninstallTitlePrompt,
    UninstallEndPrompt,
    RegServer,
    File,
    Directory,
    RegKey,
    IniFile,
    WinItem,
    Autoexec,
    Config,
    AddText,
    Rename,
};

// The table entry of a keyword, compared without regard to ASCII case.
Keyword KeywordOf(std::string_view keyword);

// A field cut to its limit.
inline std::string CutTo(std::string text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Hands out the lines of a log file: at most kMaxLineText characters a read, a CR before the
// line feed and the line feed removed. A longer line is cut and its rest read as the next.
class LogReader {
public:
    LogReader() = default;
    ~LogReader() { Close(); }
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    bool Open(const std::string& path);
    // False at the end of the file.
    bool ReadLine(std::string& line);
    void Close();

private:
    std::FILE* file_ = nullptr;
};

// The full name of install.log in a folder: the folder, "/" unless it ends with one, then
// "install.log".
std::string LogPathIn(const std::string& folder);

// The texts the log may replace, with their defaults.
struct LogTexts {
    std::string beginPrompt = kDefaultBeginPrompt;
    std::string title = kDefaultTitle;
    std::string endMessage = kDefaultEndMessage;
};

// The prompt pass: UNINSTALLBEGINPROMPT and UNINSTALLTITLEPROMPT. False when the log cannot
// be opened (texts unchanged).
bool RunPromptPass(const std::string& logPath, LogTexts& texts);
// The setup pass: UNINSTALLTITLEPROMPT, UNINSTALLENDPROMPT and REGSERVER (appended to
// servers in log order). False when the log cannot be opened.
bool RunSetupPass(const std::string& logPath, LogTexts& texts, std::vector<std::string>& servers);

} // namespace sweeper
