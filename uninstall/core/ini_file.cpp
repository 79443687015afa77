/*
 * Edits one setting in a profile file while leaving the rest of its bytes alone.
 * WritePrivateProfileString reads the file, hands the text to EditProfileText and writes back what
 * that returns. EditProfileText splits the text into lines that keep their own line ends, finds
 * the section, changes, removes or adds lines, and joins them again. An empty optional means that
 * nothing changed, so the file is not rewritten. When a section or a key occurs twice, the first
 * one is acted on.
 */
#include "uninstall/core/ini_file.h"

#include "uninstall/core/posix_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace sweeper {

namespace {

// Text and ending together hold each byte of the line, so joining lines nobody touched gives back
// the input exactly.
struct Line {
    std::string text;   // without its line end
    std::string ending; // "\r\n", "\n", or empty for a last line without one
};

enum class LineKind { Header, Key, Other };

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back({std::string(text.substr(start)), ""});
            break;
        }
        // A CR directly before the line feed belongs to the ending: for "a=1\r\n" the text is
        // "a=1" and the ending "\r\n". A CR elsewhere stays in the text.
        std::size_t end = feed;
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back({std::string(text.substr(start, end - start)),
                         std::string(text.substr(end, feed + 1 - end))});
        start = feed + 1;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The kind of a line and its name: the section of a header ("[name]", the name up to the
// first "]"), the key of a "key=value" line. A line beginning with ";" is a comment.
LineKind Classify(std::string_view text, std::string_view& name) {
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
        // Without a "]" the find gives npos and substr keeps the whole rest, so "[abc" still opens
        // section "abc".
        std::string_view inside = trimmed.substr(1);
        inside = inside.substr(0, inside.find(']'));
        name = Trim(inside);
        return LineKind::Header;
    }
    if (trimmed.empty() || trimmed.front() == ';')
        return LineKind::Other;
    // The first "=" splits the line, so "a=b=c" has the key "a". The search runs on the untrimmed
    // text, as EditProfileText does when it looks for the value.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return LineKind::Other;
    name = Trim(text.substr(0, equals));
    return LineKind::Key;
}

std::string Join(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& line : lines)
        out += line.text + line.ending;
    return out;
}

} // namespace

std::optional<std::string> EditProfileText(std::string_view text, std::string_view section,
                                           const std::optional<std::string>& key,
                                           const std::optional<std::string>& value) {
    std::vector<Line> lines = SplitLines(text);
    // New lines take the line end the file already uses.
    std::string eol = "\n";
    for (const Line& line : lines)
        if (!line.ending.empty()) {
            eol = line.ending;
            break;
        }

    // Both start as lines.size(), which stands for "no such section" in header and for "up to the
    // end of the text" in sectionEnd.
    std::size_t header = lines.size();
    std::size_t sectionEnd = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (Classify(lines[i].text, name) != LineKind::Header)
            continue;
        // Once the section is found, the next header of any name closes it, even one with the same
        // name.
        if (header < lines.size()) {
            sectionEnd = i;
            break;
        }
        if (AsciiIEquals(name, section))
            header = i;
    }

    const auto at = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
    if (!key) {
        if (header == lines.size())
            return std::nullopt;
        // The range is half open: the header goes and the line at sectionEnd, the next section's
        // header, stays.
        lines.erase(lines.begin() + at(header), lines.begin() + at(sectionEnd));
        return Join(lines);
    }

    if (header == lines.size()) {
        if (!value)
            return std::nullopt;
        // A last line without a line end must get one first, or the new header would be glued to
        // it, as in "a=1[new]".
        if (!lines.empty() && lines.back().ending.empty())
            lines.back().ending = eol;
        lines.push_back({"[" + std::string(section) + "]", eol});
        lines.push_back({*key + "=" + *value, eol});
        return Join(lines);
    }

    // With the lines "[s]", "a=1", "" and "[t]" this ends at "a=1", so a new key lands before the
    // blank line that sets off the next section. In an empty section it stays on the header.
    std::size_t lastFilled = header; // new keys go after the last non-blank line
    for (std::size_t i = header + 1; i < sectionEnd; ++i) {
        std::string_view name;
        const LineKind kind = Classify(lines[i].text, name);
        if (!Trim(lines[i].text).empty())
            lastFilled = i;
        if (kind != LineKind::Key || !AsciiIEquals(name, *key))
            continue;
        if (!value) {
            // Erasing shifts the later lines and makes sectionEnd stale, so the function returns
            // at once; a second line with the same key stays.
            lines.erase(lines.begin() + at(i));
            return Join(lines);
        }
        // Keep the key as written, the "=" and the blanks after it; replace the value.
        std::size_t valueStart = lines[i].text.find('=') + 1;
        while (valueStart < lines[i].text.size() &&
               (lines[i].text[valueStart] == ' ' || lines[i].text[valueStart] == '\t'))
            ++valueStart;
        lines[i].text = lines[i].text.substr(0, valueStart) + *value;
        return Join(lines);
    }
    if (!value)
        return std::nullopt;
    if (lines[lastFilled].ending.empty())
        lines[lastFilled].ending = eol;
    lines.insert(lines.begin() + at(lastFilled + 1), Line{*key + "=" + *value, eol});
    return Join(lines);
}

bool WritePrivateProfileString(std::string_view section, const std::optional<std::string>& key,
                               const std::optional<std::string>& value, const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 || errno != ENOENT)
            return false; // there, but unreadable: never replace what we could not read
        if (!key || !value)
            return true; // nothing to delete
        text.clear();
    }
    // An edit that changes nothing counts as success, for example deleting a key that is not
    // there.
    const std::optional<std::string> edited = EditProfileText(text, section, key, value);
    if (!edited)
        return true;
    return ReplaceFileContent(path, *edited);
}

} // namespace sweeper
