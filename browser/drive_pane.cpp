/*
 * Keeps the list of mount points rebuilt from the volume source, and matches paths against it by
 * whole folder names.
 */
#include "browser/drive_pane.h"

#include <algorithm>

namespace vimo {

DrivePane::DrivePane(VolumeSource source) : source_(std::move(source)) {
    Reload();
}

void DrivePane::Reload() {
    drives_.clear();
    // Calling an empty std::function would throw, so no source simply means no volumes.
    const std::vector<Volume> volumes = source_ ? source_() : std::vector<Volume>{};
    for (const Volume& volume : volumes) {
        // A volume mounted twice (bind mounts) is one drive.
        if (IndexOf(volume.rootPath) < 0)
            drives_.push_back({volume.rootPath, volume.label});
    }
    // Added before the sort so it lands in its usual place; its label is no longer known.
    if (!current_.isEmpty() && IndexOf(current_) < 0)
        drives_.push_back({current_, QString()});
    Sort();
}

void DrivePane::Sort() {
    std::sort(drives_.begin(), drives_.end(), [](const Drive& a, const Drive& b) {
        const bool aRoot = a.root == QLatin1String("/");
        const bool bRoot = b.root == QLatin1String("/");
        // "/" compared with itself falls through to the plain comparison and gives false, as
        // std::sort requires.
        if (aRoot != bRoot)
            return aRoot;
        return a.root < b.root;
    });
}

int DrivePane::IndexOf(const QString& root) const {
    for (size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].root == root)
            return static_cast<int>(i);
    return -1;
}

QString DrivePane::DriveOf(const QString& path) const {
    QString best;
    for (const Drive& drive : drives_) {
        const QString& root = drive.root;
        // The added slash keeps "/mnt/a" from holding "/mnt/ab/x"; "/" already ends in one.
        const bool holds =
            path == root ||
            (root.endsWith(QLatin1Char('/')) ? path.startsWith(root) : path.startsWith(root + '/'));
        if (holds && root.size() > best.size())
            best = root;
    }
    return best;
}

} // namespace vimo
