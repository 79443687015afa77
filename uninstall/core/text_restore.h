#pragma once
// Putting back one changed line of AUTOEXEC.BAT, CONFIG.SYS or any text file: the first line
// that begins with the prefix becomes the old line again; the file as it was stays beside it
// under a backup name.

#include "uninstall/core/host.h"

#include <string>

namespace sweeper {

enum class StartupFile { Autoexec, Config };

// "C:\AUTOEXEC.BAT" or "C:\CONFIG.SYS" with the boot drive's letter; true when rewritten.
bool RestoreStartupLine(const Host& host, char bootDrive, StartupFile kind, const std::string& line,
                        const std::string& prefix);
// Any text file; an empty old line removes the matching line. True when rewritten.
bool RestoreTextLine(const Host& host, const std::string& file, const std::string& line,
                     const std::string& prefix);

// The backup name of a text file: up to and including its last "." then "$$$"; with no "."
// after the first character, the whole name then ".$$$".
std::string TextBackupName(const std::string& file);

} // namespace sweeper
