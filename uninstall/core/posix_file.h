#pragma once
// The uninstaller's file helpers over POSIX calls, shared by its readers, the undo actions and
// the two stages: ASCII case-insensitive name matching (the logged names come from a
// case-insensitive system), joining a logged relative path below a base folder, reads and
// writes that carry on after an interruption, creating a file afresh, and replacing a file's
// content in one rename.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sweeper {

char AsciiLower(char c);
bool AsciiIEquals(std::string_view a, std::string_view b);
bool AsciiIStartsWith(std::string_view text, std::string_view prefix);

// Directory: a folder or a link to one; RealDirectory: a folder itself, never a link.
enum class EntryKind { Any, Directory, RealDirectory, NotDirectory };

// The name of an entry of folder that equals name: the exact name when it is there, else the
// first entry equal to it without regard to ASCII case.
std::optional<std::string> FindEntryNoCase(const std::string& folder, std::string_view name,
                                           EntryKind kind);

// A relative path simplified as text: "/" and "\" both separate, "." and empty parts go, and
// each ".." takes away the part before it. Parts are joined by "/", with a trailing "/" when
// the path ends with a separator. Nothing when a ".." has no part left to take away.
std::optional<std::string> SimplifyPath(std::string_view path);

// folder with a "/" at its end (an empty folder becomes "/").
std::string WithSlash(std::string folder);

// base + "/" + rest simplified; base itself when nothing is left of rest; nothing when rest
// climbs above base.
std::optional<std::string> JoinBelow(std::string_view base, std::string_view rest);

// read(2) retried while a signal interrupts it: the bytes read, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t count);

// pread(2) at offset, retried the same way.
ssize_t ReadSomeAt(int fd, void* buffer, std::size_t count, uint64_t offset);

// Reads exactly count bytes at offset; false on an error or a short read.
bool ReadAt(int fd, void* buffer, std::size_t count, uint64_t offset);

// Writes all of bytes; false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Creates path for writing with the given mode, never through a link and never sharing a file
// another process made: a stale entry of that name is removed first (a link itself, never its
// target), then the file is created exclusively. The descriptor, or -1.
int CreateFresh(const std::string& path, mode_t mode);

// Opens path for reading when it is a regular file (or a link to one); -1 for anything else.
// A FIFO or a device is never opened in a way that could wait.
int OpenRegularFile(const std::string& path);

// The largest text or profile file that is read whole: far beyond any real one.
constexpr std::size_t kMaxWholeFile = std::size_t(64) << 20;

// The content of a regular file of at most kMaxWholeFile bytes; false for anything else.
bool ReadWholeFile(const std::string& path, std::string& content);

// Gives the open file fd the owner, group and permission bits of old; false when that fails
// (a file that cannot keep its owner is not to take the place of the old one).
bool KeepOwnerAndMode(int fd, const struct stat& old);

// Writes content to a new file beside path and renames it over path, so a reader sees either
// the old content or the new, never half a file. An existing file keeps its owner, group and
// permission bits (else nothing is replaced); a new one gets 0666 less the umask. A file
// reached through a link is rewritten at its target.
bool ReplaceFileContent(const std::string& path, std::string_view content);

} // namespace sweeper
