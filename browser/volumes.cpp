/*
 * Turns the system's mounted file systems into the list of volumes offered to the user. Each mount
 * is copied into a Volume, then tested by its state, its file system type and its place in the
 * tree, and last by whether its root is a folder. "/" is added when no mount that passed has that
 * path, so the list is never empty.
 */
#include "browser/volumes.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <array>

namespace vimo {

namespace {

// Kernel and service file systems that never hold a user's files.
constexpr std::array<const char*, 22> kPseudoTypes = {
    "proc",       "sysfs",  "cgroup",    "cgroup2",        "devpts",      "devtmpfs",
    "securityfs", "pstore", "bpf",       "debugfs",        "tracefs",     "configfs",
    "fusectl",    "mqueue", "hugetlbfs", "autofs",         "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs",   "selinuxfs", "fuse.gvfsd-fuse"};

// The added "/" keeps the match to whole path parts: "/dev/shm" is under "/dev", but "/devices" is
// not. The folder must come without a trailing "/".
bool IsUnder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool IsBrowsableVolume(const Volume& volume) {
    if (!volume.valid || !volume.ready || volume.rootPath.isEmpty())
        return false;
    // The comparison below is exact and the table is in lower case, so the type is lowered first.
    const QByteArray type = volume.fileSystemType.toLower();
    if (std::any_of(kPseudoTypes.begin(), kPseudoTypes.end(),
                    [&type](const char* pseudo) { return type == pseudo; }))
        return false;
    const QString& root = volume.rootPath;
    // The place matters as well as the type: a tmpfs on "/dev/shm" is dropped here, while one on
    // "/tmp" passes.
    if (IsUnder(root, QStringLiteral("/proc")) || IsUnder(root, QStringLiteral("/sys")) ||
        IsUnder(root, QStringLiteral("/dev")))
        return false;
    // "/run/user/1000" is dropped and "/run/media/usb" is kept.
    if (IsUnder(root, QStringLiteral("/run")) && !IsUnder(root, QStringLiteral("/run/media")))
        return false;
    return true;
}

std::vector<Volume> SystemVolumes() {
    std::vector<Volume> volumes;
    bool haveRoot = false;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        Volume volume;
        volume.rootPath = info.rootPath();
        volume.fileSystemType = info.fileSystemType();
        volume.ready = info.isReady();
        volume.valid = info.isValid();
        // Without a label Qt gives the root path as the display name.
        if (info.displayName() != volume.rootPath)
            volume.label = info.displayName();
        // Bind mounts of single files (containers mount /etc/hosts so) are no drives.
        if (!IsBrowsableVolume(volume) || !QFileInfo(volume.rootPath).isDir())
            continue;
        // Set only after the tests, so a "/" that was filtered out still gets the entry below.
        haveRoot = haveRoot || volume.rootPath == QLatin1String("/");
        volumes.push_back(volume);
    }
    if (!haveRoot)
        volumes.insert(volumes.begin(), Volume{QStringLiteral("/"), QString(), QByteArray()});
    return volumes;
}

} // namespace vimo
