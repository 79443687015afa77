/*
 * Splits install.log into lines and each line into a keyword and fields, then runs two early
 * passes over it. Each pass opens its own LogReader, reads to the end and builds a fresh
 * LogLineParser per line, because the parser keeps just a view into the line's text. The parser is
 * a cursor, so the keyword must be read before the fields, and the fields in their order.
 * Malformed fields read as empty and leave the defaults in place; a log that cannot be opened is
 * the one failure the passes report.
 */
#include "uninstall/core/log_parser.h"

#include "uninstall/core/posix_file.h"

#include <array>
#include <unistd.h>
#include <utility>

namespace sweeper {

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Letters of the installers' code page (Windows-1252): ASCII letters, the accented letters
// from 0xC0 on (but the multiplication and division signs) and the few letters below 0xC0.
bool IsLetter(char ch) {
    // Where char is signed, a byte such as 0xE9 would be negative and fail the comparison with
    // 0xC0, hence the cast.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (c >= 0xC0)
        return c != 0xD7 && c != 0xF7;
    constexpr std::string_view kOtherLetters = "\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB5\xBA";
    return kOtherLetters.find(ch) != std::string_view::npos;
}

} // namespace

void LogLineParser::SkipSeparators() {
    while (pos_ < line_.size() && IsSeparator(line_[pos_]))
        ++pos_;
}

std::string LogLineParser::ReadKeyword() {
    SkipSeparators();
    // A line that starts with anything but a letter gives an empty keyword, which KeywordOf turns
    // into Other, and the cursor stays on that character.
    if (pos_ >= line_.size() || !IsLetter(line_[pos_]))
        return {};
    const std::size_t start = pos_;
    while (pos_ < line_.size() && (IsLetter(line_[pos_]) || IsDigit(line_[pos_])))
        ++pos_;
    std::string keyword(line_.substr(start, pos_ - start));
    // Colons are skipped here because the field readers do not skip them: after "FILE: " the
    // cursor must stand on the quote for ReadQuoted to see it.
    while (pos_ < line_.size() && (IsSeparator(line_[pos_]) || line_[pos_] == ':'))
        ++pos_;
    return keyword;
}

std::string LogLineParser::ReadQuoted() {
    SkipSeparators();
    if (pos_ >= line_.size() || line_[pos_] != '"')
        return {};
    std::string text;
    // Each round copies the text up to the next quote. A doubled quote adds one quote and goes on
    // behind the pair, and a single one ends the field, so "a ""b"" c" in its outer quotes reads
    // as a "b" c.
    for (std::size_t i = pos_ + 1;;) {
        const std::size_t quote = line_.find('"', i);
        if (quote == std::string_view::npos) {
            pos_ = line_.size(); // no closing quote: the field is empty
            return {};
        }
        text.append(line_.substr(i, quote - i));
        if (quote + 1 < line_.size() && line_[quote + 1] == '"') {
            text.push_back('"');
            i = quote + 2;
            continue;
        }
        pos_ = quote + 1;
        SkipSeparators();
        return text;
    }
}

std::string LogLineParser::ReadBare() {
    SkipSeparators();
    const std::size_t start = pos_;
    // "=" ends the token but stays under the cursor, so every later field reads empty.
    while (pos_ < line_.size() && !IsSeparator(line_[pos_]) && line_[pos_] != '=')
        ++pos_;
    std::string token(line_.substr(start, pos_ - start));
    SkipSeparators();
    return token;
}

// An empty pair of quotes is consumed, so the bare token behind it is taken: "" x reads as x.
// After a missing closing quote the cursor is at the end and the bare read is empty too.
std::string LogLineParser::ReadPath() {
    std::string path = ReadQuoted();
    if (path.empty())
        path = ReadBare();
    return path;
}

bool LogLineParser::AtEnd() const {
    for (std::size_t i = pos_; i < line_.size(); ++i)
        if (!IsSeparator(line_[i]))
            return false;
    return true;
}

Keyword KeywordOf(std::string_view keyword) {
    static constexpr std::array<std::pair<std::string_view, Keyword>, 14> kTable{{
        {"REM", Keyword::Rem},
        {"UNINSTALLBEGINPROMPT", Keyword::UninstallBeginPrompt},
        {"UNINSTALLTITLEPROMPT", Keyword::UninstallTitlePrompt},
        {"UNINSTALLENDPROMPT", Keyword::UninstallEndPrompt},
        {"REGSERVER", Keyword::RegServer},
        {"FILE", Keyword::File},
        {"DIRECTORY", Keyword::Directory},
        {"REGKEY", Keyword::RegKey},
        {"INIFILE", Keyword::IniFile},
        {"WINITEM", Keyword::WinItem},
        {"AUTOEXEC", Keyword::Autoexec},
        {"CONFIG", Keyword::Config},
        {"ADDTEXT", Keyword::AddText},
        {"RENAME", Keyword::Rename},
    }};
    for (const auto& [name, value] : kTable)
        if (AsciiIEquals(keyword, name))
            return value;
    return Keyword::Other;
}

bool LogReader::Open(const std::string& path) {
    // A reader may be opened again; the file it held is closed first.
    Close();
    // Only a regular file is a log: a folder, a FIFO or a device is one that cannot be opened.
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    file_ = ::fdopen(fd, "rb");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (file_ == nullptr)
        ::close(fd);
    return file_ != nullptr;
}

bool LogReader::ReadLine(std::string& line) {
    line.clear();
    if (file_ == nullptr)
        return false;
    // One read as a text-mode read of at most kMaxLineText characters: CR LF counts as the
    // one line feed it stands for.
    bool any = false;
    std::size_t count = 0;
    // The line feed uses up one of the 998 characters. A line of exactly 998 characters before its
    // line feed therefore fills one read, and the next read returns an empty line.
    while (count < kMaxLineText) {
        int c = std::getc(file_);
        if (c == EOF)
            break;
        any = true;
        if (c == '\r') {
            // A CR is dropped just before a line feed. Any other CR stays in the text, and the
            // character read ahead goes back for the next round.
            const int next = std::getc(file_);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file_);
        }
        ++count;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    // Cuts after reading, so the file position is already behind the whole line and the next read
    // starts at the right place.
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos)
        line.resize(nul);
    return any;
}

void LogReader::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::string LogPathIn(const std::string& folder) {
    return WithSlash(folder) + "install.log";
}

namespace {

// The lenient passes: each acted-on keyword's one quoted field replaces its text when it is
// not empty; nothing in them is an error.
template <typename Act> bool LenientPass(const std::string& logPath, Act act) {
    LogReader reader;
    if (!reader.Open(logPath))
        return false;
    std::string line;
    while (reader.ReadLine(line)) {
        LogLineParser parser(line);
        const Keyword keyword = KeywordOf(parser.ReadKeyword());
        // The other keywords reach act even when a pass has no use for them; the pass picks its
        // own and ignores the rest.
        if (keyword == Keyword::Other || keyword == Keyword::Rem)
            continue;
        act(keyword, parser);
    }
    return true;
}

void Replace(std::string& text, std::string field, std::size_t limit) {
    // An empty field keeps the text from before, either the default or an earlier line's. When a
    // keyword is repeated, the last non-empty field wins.
    if (!field.empty())
        text = CutTo(std::move(field), limit);
}

} // namespace

bool RunPromptPass(const std::string& logPath, LogTexts& texts) {
    return LenientPass(logPath, [&](Keyword keyword, LogLineParser& parser) {
        if (keyword == Keyword::UninstallBeginPrompt)
            Replace(texts.beginPrompt, parser.ReadQuoted(), kMaxPromptText);
        else if (keyword == Keyword::UninstallTitlePrompt)
            Replace(texts.title, parser.ReadQuoted(), kMaxTitleText);
    });
}

bool RunSetupPass(const std::string& logPath, LogTexts& texts, std::vector<std::string>& servers) {
    return LenientPass(logPath, [&](Keyword keyword, LogLineParser& parser) {
        if (keyword == Keyword::UninstallTitlePrompt) {
            Replace(texts.title, parser.ReadQuoted(), kMaxTitleText);
        } else if (keyword == Keyword::UninstallEndPrompt) {
            Replace(texts.endMessage, parser.ReadQuoted(), kMaxPromptText);
        } else if (keyword == Keyword::RegServer) {
            // Library names are kept at full length, unlike the texts, and a name that occurs
            // twice is listed twice.
            if (std::string library = parser.ReadQuoted(); !library.empty())
                servers.push_back(std::move(library));
        }
    });
}

} // namespace sweeper
