/*
 * Compares names without regard to ASCII case, resolves logged paths as plain text and wraps the
 * POSIX calls for reading and replacing files. JoinBelow builds on SimplifyPath, which refuses a
 * path that climbs out of its base. ReadWholeFile opens through OpenRegularFile, so folders, pipes
 * and devices are turned away before a read. ReplaceFileContent fills a temporary file with
 * WriteAll, gives it the old owner and mode and renames it last, so a failure on the way leaves
 * the old file as it was. Reads and writes interrupted by a signal are repeated.
 */
#include "uninstall/core/posix_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sweeper {

// Works on ASCII letters alone and ignores the locale, so bytes of accented letters have to match
// exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool AsciiIEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool AsciiIStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiIEquals(text.substr(0, prefix.size()), prefix);
}

namespace {

bool KindFits(const std::string& path, EntryKind kind) {
    if (kind == EntryKind::Any)
        return true;
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails here, though it passes as Directory
    // through the stat below.
    if (kind == EntryKind::RealDirectory)
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (::stat(path.c_str(), &st) != 0) // a dangling link is no folder
        return kind == EntryKind::NotDirectory && ::lstat(path.c_str(), &st) == 0;
    return S_ISDIR(st.st_mode) == (kind == EntryKind::Directory);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

std::optional<std::string> FindEntryNoCase(const std::string& folder, std::string_view name,
                                           EntryKind kind) {
    // These two would name the folder itself or its parent, not an entry in it.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    struct stat st {};
    // The exact name wins over a spelling that differs in case. If it is there but of the wrong
    // kind, the scan goes on: asked for the folder "Data" where "Data" is a file and "data" a
    // folder, the result is "data".
    if (::lstat((prefix + std::string(name)).c_str(), &st) == 0 &&
        KindFits(prefix + std::string(name), kind))
        return std::string(name);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view found(entry->d_name);
        if (found == "." || found == "..")
            continue;
        if (AsciiIEquals(found, name) && KindFits(prefix + std::string(found), kind))
            return std::string(found);
    }
    return std::nullopt;
}

std::optional<std::string> SimplifyPath(std::string_view path) {
    // Done on the text alone, as the logging system resolved names: a link is never looked
    // at, so "l/.." is nothing even when l leads somewhere else.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes path.size(), so the part after a final separator is visited too; it is
    // empty and dropped. For "\a\.\b\..\c\" the parts left are a and c, and the result is "a/c/".
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // Nothing is left to take away, so the path climbs above its start and is refused as a
            // whole, even if later parts would lead back down.
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string simple;
    for (const std::string_view part : parts) {
        if (!simple.empty())
            simple += '/';
        simple += part;
    }
    // A separator at the end is kept, as "/", except when no part is left: the empty result must
    // not turn into the root "/".
    if (!simple.empty() && !path.empty() && (path.back() == '/' || path.back() == '\\'))
        simple += '/';
    return simple;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::optional<std::string> JoinBelow(std::string_view base, std::string_view rest) {
    const std::optional<std::string> tail = SimplifyPath(rest);
    if (!tail)
        return std::nullopt;
    // The base comes back as given, with no slash added.
    if (tail->empty())
        return std::string(base);
    return WithSlash(std::string(base)) + *tail;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
    ssize_t got;
    do
        got = ::read(fd, buffer, count);
    while (got < 0 && errno == EINTR);
    return got;
}

// pread leaves the descriptor's own read position alone, so it can be mixed with ReadSome on the
// same descriptor.
ssize_t ReadSomeAt(int fd, void* buffer, std::size_t count, uint64_t offset) {
    ssize_t got;
    do
        got = ::pread(fd, buffer, count, off_t(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

bool ReadAt(int fd, void* buffer, std::size_t count, uint64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ReadSomeAt(fd, out + done, count - done, offset + done);
        // A 0 means the file ended before count bytes were there. That is a failure like an error,
        // so true promises a full buffer, and after false the buffer may be partly filled.
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        // write may take fewer bytes than offered; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

int CreateFresh(const std::string& path, mode_t mode) {
    ::unlink(path.c_str());
    // O_EXCL makes the open fail if the name is still there or has come back since the unlink, so
    // the descriptor belongs to a newly made file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
        (void)::fchmod(fd, mode); // the mode asked for, whatever the umask
    return fd;
}

int OpenRegularFile(const std::string& path) {
    struct stat st {};
    // Checking before the open keeps a device or a pipe from being opened at all, which could have
    // effects of its own.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Not blocking, in case the name has become a FIFO since; checked again on what opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The flag served just the open, so it is taken off again and callers get an ordinary blocking
    // descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st {};
    // Refuses a file that is too large before reading it. The check in the loop is still needed,
    // because a file can grow meanwhile or report a size smaller than what it delivers.
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) > kMaxWholeFile) {
        ::close(fd);
        return false;
    }
    content.clear();
    char buffer[32768];
    bool ok = true;
    for (;;) {
        const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
        // After a failure here content holds what was read so far, so callers must not use it when
        // the result is false.
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > kMaxWholeFile) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool KeepOwnerAndMode(int fd, const struct stat& old) {
    // The owner first: a change of owner clears the set-user and set-group bits.
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    // fchown is skipped when owner and group already match. If it is needed and refused, the
    // replacement fails rather than leaving the file with another owner.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool ReplaceFileContent(const std::string& linkOrPath, std::string_view content) {
    // A file reached through a link is rewritten where it lies; the link stays a link.
    std::string path = linkOrPath;
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISLNK(old.st_mode))
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    // This stat overwrites what lstat put into old, so the owner and mode kept below are those of
    // the file itself and not of a link.
    const bool existed = ::stat(path.c_str(), &old) == 0;
    std::string temp;
    int fd = -1;
    // The temporary file lies beside path because rename cannot cross file systems. A taken name,
    // such as "a.ini.~4711-0", leads to the next number; any other error ends the attempt at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content);
    if (ok && existed)
        ok = KeepOwnerAndMode(fd, old);
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file without its content.
    if (ok)
        ok = ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure; its own result counts because a
    // write error may show up only then.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // Without the rename the temporary file would stay behind as litter; path still has its old
    // content.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace sweeper
