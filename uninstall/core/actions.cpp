#include "uninstall/core/actions.h"

#include "uninstall/core/ini_file.h"
#include "uninstall/core/posix_file.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <dlfcn.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sweeper {

bool UnregisterServer(const Host& host, const std::string& library) {
    const std::optional<std::string> path = host.MapPath(library);
    if (!path)
        return false;
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    void* entry = ::dlsym(handle, "DllUnregisterServer");
    if (entry) {
        using UnregisterFn = long (*)();
        reinterpret_cast<UnregisterFn>(entry)(); // its result is not looked at
    }
    ::dlclose(handle);
    return entry != nullptr;
}

bool DeleteLoggedFile(const Host& host, const std::string& path) {
    const std::optional<std::string> mapped = host.MapPath(path);
    if (!mapped)
        return false;
    // A file's own write bit does not govern its removal here, so there is no second try
    // with the file made writable: a failed delete leaves the file exactly as it was.
    return ::unlink(mapped->c_str()) == 0;
}

namespace {

bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "C:\" itself, and any other spelling that lands on a drive's folder ("C:", "C:\\").
bool IsDriveRoot(const Host& host, const std::string& path) {
    if (path.size() == 3 && path[1] == ':' && path[2] == '\\')
        return true;
    return HasDriveLetter(path) && host.MapPath(path) == host.MapPath(path.substr(0, 2));
}

} // namespace

bool RemoveLoggedDirectory(const Host& host, const std::string& path) {
    if (IsDriveRoot(host, path))
        return false;
    const std::optional<std::string> mapped = host.MapPath(path);
    struct stat st {};
    if (!mapped || ::stat(mapped->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    ::rmdir(mapped->c_str()); // succeeds only when empty; a failure is quiet
    return true;
}

namespace {

constexpr std::array<const char*, 6> kRegistryRoots = {"HKEY_CLASSES_ROOT",   "HKEY_USERS",
                                                       "HKEY_LOCAL_MACHINE",  "HKEY_CURRENT_USER",
                                                       "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Removes a key folder with the values stored as files in it, unless it has a subkey folder.
void RemoveKeyFolder(const std::string& folder) {
    std::vector<std::string> values;
    {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            if (::lstat((folder + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                return; // a subkey (or an entry we cannot judge): the key stays
            values.push_back(name);
        }
    }
    for (const std::string& name : values)
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

} // namespace

void DeleteLoggedRegistryKey(const Host& host, const std::string& rootName,
                             const std::string& subkey) {
    const char* root = nullptr;
    for (const char* name : kRegistryRoots)
        if (AsciiIEquals(rootName, name))
            root = name;
    if (!root)
        return;
    std::string folder = host.registryRoot + "/" + root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(subkey.find('\\', start), subkey.size());
        const std::string part = subkey.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
            return;
        const std::optional<std::string> found =
            FindEntryNoCase(folder, part, EntryKind::RealDirectory);
        if (!found)
            return;
        folder += "/" + *found;
        if (end == subkey.size())
            break;
        start = end + 1;
    }
    RemoveKeyFolder(folder);
}

namespace {

// The profile file a logged name stands for: a name beginning with "\" or with ":" second is
// a full name, any other lies in the Windows directory. When the exact name is missing, a
// file of that name in another case is taken.
std::optional<std::string> ProfilePath(const Host& host, const std::string& file) {
    const bool full = !file.empty() && (file[0] == '\\' || (file.size() >= 2 && file[1] == ':'));
    const std::optional<std::string> path =
        full ? host.MapPath(file) : JoinBelow(host.windowsDir, file);
    if (!path)
        return std::nullopt;
    const std::size_t slash = path->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path->substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    const std::optional<std::string> found = FindEntryNoCase(folder, name, EntryKind::NotDirectory);
    if (!found)
        return path;
    return slash == std::string::npos ? *found : folder + *found;
}

bool OpensForReading(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

void UndoProfileEntry(const Host& host, const std::string& section, const std::string& key,
                      const std::string& file, const std::string& value) {
    const std::optional<std::string> path = ProfilePath(host, file);
    if (!path)
        return;
    // A profile file that is gone is not made again; WIN.INI is always written.
    if (!AsciiIEquals(file, "WIN.INI") && !OpensForReading(*path))
        return;
    if (key.empty())
        WritePrivateProfileString(section, std::nullopt, std::nullopt, *path);
    else if (value.empty())
        WritePrivateProfileString(section, key, std::nullopt, *path);
    else
        WritePrivateProfileString(section, key, value, *path);
}

} // namespace sweeper
