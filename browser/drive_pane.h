#pragma once
// The drive pane's model: the mounted volumes, "/" first, and the drive it shows.

#include "browser/volumes.h"

#include <QString>
#include <vector>

namespace vimo {

struct Drive {
    QString root;  // the drive's name as the pane gives it: its mount point
    QString label; // volume label, empty when none
};

class DrivePane {
public:
    explicit DrivePane(VolumeSource source);

    // Re-reads the volumes. The drive shown stays listed even when it went away, so that
    // the pane never shows a drive that is not in its list.
    void Reload();

    const std::vector<Drive>& drives() const { return drives_; }
    // Index of a drive by its root; -1 when not listed.
    int IndexOf(const QString& root) const;
    // The drive the pane shows (a root path); empty before one is set.
    const QString& current() const { return current_; }
    // Only what the pane shows; it raises nothing.
    void SetCurrent(const QString& root) { current_ = root; }
    // The listed drive that holds the path: the longest root that is the path or one of its
    // ancestors. Empty when no listed drive holds it.
    QString DriveOf(const QString& path) const;

private:
    void Sort();

    VolumeSource source_;
    std::vector<Drive> drives_;
    QString current_;
};

} // namespace vimo
