#pragma once
// The volumes that the drive pane offers: the mounted file systems a user browses.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vimo {

struct Volume {
    QString rootPath;          // mount point, e.g. "/" or "/media/usb"
    QString label;             // volume label; empty when it has none
    QByteArray fileSystemType; // e.g. "ext4", "tmpfs"
    bool ready = true;
    bool valid = true;
};

// Gives the volumes to offer, in any order. Tests inject fakes; the program uses
// SystemVolumes.
using VolumeSource = std::function<std::vector<Volume>()>;

// The mounted volumes from the system, without pseudo file systems and without volumes
// that are not ready or whose root is not a folder. "/" is always among them.
std::vector<Volume> SystemVolumes();

// True for a volume a user browses: ready, valid, a real file system (not proc, sysfs,
// cgroup...), and not system plumbing under /proc, /sys, /dev or /run (removable media
// under /run/media are kept).
bool IsBrowsableVolume(const Volume& volume);

} // namespace vimo
