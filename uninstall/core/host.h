#pragma once
// Where the places a log names are on this machine: the drive map for "X:\..." paths, the
// registry folder tree, the Windows directory of profile files, the desktop menu folder and
// the temporary folder. Tests build a Host whose places all lie in a sandbox.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sweeper {

struct Host {
    // Drive letter (upper case) -> folder. Letters without an entry name no place.
    std::map<char, std::string> drives;
    std::string registryRoot; // the registry's folder tree
    std::string windowsDir;   // where a profile file named without a folder lives
    std::string menuFolder;   // desktop menu folder: a group is a subfolder
    std::string tempDir;      // ends with "/"

    // From the environment: SWEEPER_DRIVE_<X> (C defaults to "/"), SWEEPER_REGISTRY
    // (default ~/.local/share/sweeper/registry), SWEEPER_WINDIR (default ~/.config),
    // $XDG_DATA_HOME/applications (default ~/.local/share/applications), the system's
    // temporary folder.
    static Host FromEnvironment();

    // A logged path on this machine, simplified as text first (".." takes away the part
    // before it, whatever links lie on the way). "X:\a\b" is drive X's folder + "a/b"; a path
    // without a drive letter is used as it stands with "\" turned into "/". Nothing (nullopt)
    // for an unmapped drive letter or a path that climbs above its drive's folder (or, without
    // a letter, above "/" or the current directory) with "..".
    std::optional<std::string> MapPath(std::string_view logged) const;

    // "A:\ is a fixed disk": drive A is mapped to an existing folder.
    bool DriveAIsFixed() const;
};

} // namespace sweeper
