#include "uninstall/core/text_restore.h"

#include "uninstall/core/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sweeper {

namespace {

// How many characters one read takes, the line feed counted as one (a CR LF reads as one
// line feed); a longer line is handled piece by piece.
constexpr std::size_t kStartupReadSize = 254;
constexpr std::size_t kTextReadSize = 498;

struct Line {
    std::string_view text;
    std::string_view ending; // "\r\n", "\n", or empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t feed = content.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back({content.substr(start), {}});
            break;
        }
        std::size_t end = feed;
        if (end > start && content[end - 1] == '\r')
            --end;
        lines.push_back({content.substr(start, end - start), content.substr(end, feed + 1 - end)});
        start = feed + 1;
    }
    return lines;
}

// The content with the first piece that begins with prefix replaced by oldLine (or, with
// dropEmpty and an empty oldLine, left out). Every other byte stays as it was.
std::string Rewrite(std::string_view content, std::size_t readSize, const std::string& oldLine,
                    const std::string& prefix, bool dropEmpty) {
    const std::vector<Line> lines = SplitLines(content);
    std::string_view fileEnding = "\n";
    for (const Line& line : lines)
        if (!line.ending.empty()) {
            fileEnding = line.ending;
            break;
        }

    std::string out;
    out.reserve(content.size() + oldLine.size() + 2);
    bool replaced = false;
    for (const Line& line : lines) {
        // The line as a read sees it: its text and, when it has a line end, one line feed.
        const std::size_t length = line.text.size() + (line.ending.empty() ? 0 : 1);
        for (std::size_t at = 0; at < length; at += readSize) {
            const bool last = at + readSize >= length;
            const bool endsLine = last && !line.ending.empty();
            const std::string_view piece =
                line.text.substr(std::min(at, line.text.size()), readSize);
            if (!replaced && AsciiIStartsWith(piece, prefix)) {
                replaced = true;
                if (dropEmpty && oldLine.empty())
                    continue;
                out += oldLine;
                out += line.ending.empty() ? fileEnding : line.ending;
                continue;
            }
            out += piece;
            if (endsLine)
                out += line.ending;
        }
    }
    return out;
}

// A new file holding content, with the owner, group and mode of the file it was read from.
bool WriteNewFile(const std::string& path, std::string_view content, const struct stat& from) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = KeepOwnerAndMode(fd, from) && WriteAll(fd, content);
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// Two mapped names of one place, a trailing "/" aside.
bool SamePlace(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/')
        a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/')
        b.remove_suffix(1);
    return a == b;
}

bool Restore(const Host& host, const std::string& loggedFile, const std::string& loggedBackup,
             std::size_t readSize, const std::string& oldLine, const std::string& prefix,
             bool dropEmpty) {
    const std::optional<std::string> file = host.MapPath(loggedFile);
    const std::optional<std::string> backup = host.MapPath(loggedBackup);
    if (!file || !backup || SamePlace(*file, *backup))
        return false; // a name ending in ".$$$" is its own backup name: left untouched
    // An older backup that stays would leave us no place for the current content.
    if (::unlink(backup->c_str()) != 0 && errno != ENOENT)
        return false;
    std::string content;
    struct stat st {};
    if (!ReadWholeFile(*file, content) || ::stat(file->c_str(), &st) != 0)
        return false;
    if (!WriteNewFile(*backup, content, st))
        return false;
    return ReplaceFileContent(*file, Rewrite(content, readSize, oldLine, prefix, dropEmpty));
}

} // namespace

bool RestoreStartupLine(const Host& host, char bootDrive, StartupFile kind, const std::string& line,
                        const std::string& prefix) {
    const std::string drive = std::string(1, bootDrive) + ":\\";
    const bool autoexec = kind == StartupFile::Autoexec;
    return Restore(host, drive + (autoexec ? "AUTOEXEC.BAT" : "CONFIG.SYS"),
                   drive + (autoexec ? "AUTOEXEC.BAK" : "CONFIG.BAK"), kStartupReadSize, line,
                   prefix, false);
}

bool RestoreTextLine(const Host& host, const std::string& file, const std::string& line,
                     const std::string& prefix) {
    return Restore(host, file, TextBackupName(file), kTextReadSize, line, prefix, true);
}

std::string TextBackupName(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return file + ".$$$";
    return file.substr(0, dot + 1) + "$$$";
}

} // namespace sweeper
