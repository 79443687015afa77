#pragma once
// Small file-system and name helpers shared by the undo actions: ASCII case-insensitive name
// matching (the logged names come from a case-insensitive system), joining a logged relative
// path below a base folder, and replacing a file's content in one rename.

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

// base + "/" + rest, with "\" in rest turned into "/"; nothing when rest climbs above base
// with "..".
std::optional<std::string> JoinBelow(std::string_view base, std::string_view rest);

bool ReadWholeFile(const std::string& path, std::string& content);

// Writes content to a new file beside path and renames it over path, so a reader sees either
// the old content or the new, never half a file. An existing file keeps its permission bits;
// a new one gets 0666 less the umask. A file reached through a link is rewritten at its
// target.
bool ReplaceFileContent(const std::string& path, std::string_view content);

} // namespace sweeper
