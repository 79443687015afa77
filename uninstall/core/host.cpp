/*
 * Works out where the places named in a log lie on this machine and turns logged paths into local
 * ones. FromEnvironment takes each folder from a variable and falls back to one below the home
 * folder or to a system default. MapPath and DriveAIsFixed then read just the drive map, so a Host
 * filled in by hand behaves the same. In MapPath the form of the path picks the folder that ".."
 * may not climb above.
 */
#include "uninstall/core/host.h"

#include "uninstall/core/posix_file.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweeper {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    // An unset and an empty HOME count alike, and the user database answers instead.
    if (home.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            home = user->pw_dir;
    return home;
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char UpperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

Host Host::FromEnvironment() {
    Host host;
    host.drives['C'] = "/";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = std::string("SWEEPER_DRIVE_") + letter;
        // An empty variable leaves the entry as it was: C keeps "/", and another letter stays
        // unmapped.
        if (const std::string folder = Env(name.c_str()); !folder.empty())
            host.drives[letter] = folder;
    }
    const std::string home = HomeFolder();
    host.registryRoot = Env("SWEEPER_REGISTRY");
    if (host.registryRoot.empty())
        host.registryRoot = home + "/.local/share/sweeper/registry";
    host.windowsDir = Env("SWEEPER_WINDIR");
    if (host.windowsDir.empty())
        host.windowsDir = home + "/.config";
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/')
        data = home + "/.local/share";
    host.menuFolder = data + "/applications";

    std::error_code error;
    std::string temp = std::filesystem::temp_directory_path(error).string();
    if (error || temp.empty())
        temp = host.drives['C']; // the root of the boot drive stands in
    host.tempDir = WithSlash(temp);
    return host;
}

std::optional<std::string> Host::MapPath(std::string_view logged) const {
    if (!HasDriveLetter(logged)) {
        if (!logged.empty() && (logged[0] == '\\' || logged[0] == '/'))
            return JoinBelow("/", logged);
        // A path that cancels itself out, such as "a\..", simplifies to an empty text, which names
        // no file, so "." is returned for the current directory.
        const std::optional<std::string> path = SimplifyPath(logged);
        return path && path->empty() ? std::optional<std::string>(".") : path;
    }
    const auto drive = drives.find(UpperLetter(logged[0]));
    if (drive == drives.end() || drive->second.empty())
        return std::nullopt;
    // Dropping the two characters "X:" leaves the part below the drive: with C at "/",
    // "c:\app\x.txt" becomes "/app/x.txt", and so does "C:app\x.txt".
    return JoinBelow(drive->second, logged.substr(2));
}

bool Host::DriveAIsFixed() const {
    const auto drive = drives.find('A');
    struct stat st {};
    return drive != drives.end() && !drive->second.empty() &&
           ::stat(drive->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace sweeper
