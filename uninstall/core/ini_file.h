#pragma once
// Our profile-file editor, with the semantics of WritePrivateProfileString: sections and keys
// are compared without regard to ASCII case, and every line it does not act on (comments,
// blank lines, lines of any other shape) is kept byte for byte with its own line end.

#include <optional>
#include <string>
#include <string_view>

namespace sweeper {

// The edit of one call: without a key the whole section goes (its header and every line up
// to the next section); with a key but no value that key's line goes; with both the key's
// value is replaced in place, or the key is added at the end of its section, or the section
// is added at the end of the text. Nothing (nullopt) when the text stays as it is.
std::optional<std::string> EditProfileText(std::string_view text, std::string_view section,
                                           const std::optional<std::string>& key,
                                           const std::optional<std::string>& value);

// Applies EditProfileText to the file at path, writing a new file beside it and renaming it
// over. A missing file is created only to set a value. False when the file cannot be read or
// written.
bool WritePrivateProfileString(std::string_view section, const std::optional<std::string>& key,
                               const std::optional<std::string>& value, const std::string& path);

} // namespace sweeper
