#pragma once
// The folder pane's model: a folder path, its ancestors from "/" down to it and its
// subfolders, the way a folder tree shows the way to the current folder.

#include "browser/pane_listing.h"

#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace vimo {

struct AppState;
class CommandHelpers;

struct FolderEntry {
    QString path;          // full path, without a trailing "/" except for "/"
    QString name;          // "/" for the root, else the folder's own name
    int depth = 0;         // 0 for "/", one more for each level below
    bool ancestor = false; // on the way to the pane's path (the path itself included)
};

// True when the folder exists and its entries can be read.
bool CanListFolder(const QString& path);

// Opens a drive a drive pane picked: it opens when its root can be listed, and the folder
// pane is then set (through setFolder) to the folder last shown on that drive, when there is
// one that can still be listed, or else to the root. False when the drive did not open.
bool OpenDriveFolder(const QString& root, const std::map<QString, QString>& lastFolders,
                     const std::function<bool(const QString&)>& setFolder);

// Follows the drive a drive pane shows after a pick: opens its folder (OpenDriveFolder). A
// drive that does not open says "Cannot access this drive." and goes back through
// pickAgain(lastDrive), when there is one. True (lastResult 0) when the drive opened: the
// caller then makes the drive shown lastDrive.
bool FollowDrive(AppState& state, CommandHelpers& helpers, const QString& root,
                 const std::map<QString, QString>& lastFolders,
                 const std::function<bool(const QString&)>& setFolder,
                 const std::function<void(const QString&)>& pickAgain);

// "/a/b/" and "/a/./b" become "/a/b"; "/" stays "/". Relative paths are taken from the
// process's current directory.
QString CleanFolderPath(const QString& path);

class FolderPane {
public:
    // Shows the folder, read at once or on the first look; an unreadable start folder still
    // shows its ancestors.
    explicit FolderPane(const QString& path, PaneListing listing = PaneListing::AtOnce);

    // Shows another folder. False, and nothing changes, when it cannot be listed.
    bool SetPath(const QString& path);
    // Re-reads the subfolders of the path shown.
    void Reload();

    const QString& path() const { return path_; }
    const std::vector<FolderEntry>& entries() const {
        EnsureListed();
        return entries_;
    }
    // The entry of the path itself (the last ancestor).
    int pathIndex() const {
        EnsureListed();
        return pathIndex_;
    }

private:
    // Reads the ancestors and subfolders of the path.
    void List() const;
    void EnsureListed() const {
        if (!listed_)
            List();
    }

    QString path_;
    bool onDemand_ = false;
    // The listing, made on the first look when on demand.
    mutable bool listed_ = false;
    mutable std::vector<FolderEntry> entries_;
    mutable int pathIndex_ = 0;
};

} // namespace vimo
