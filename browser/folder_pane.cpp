#include "browser/folder_pane.h"

#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>

namespace vimo {

bool CanListFolder(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // Opening the folder is the real test: a dead network mount or a folder without read
    // permission fails here while the folder itself still exists.
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

bool OpenDriveFolder(const QString& root, const std::map<QString, QString>& lastFolders,
                     const std::function<bool(const QString&)>& setFolder) {
    if (!CanListFolder(root))
        return false;
    const auto known = lastFolders.find(root);
    const bool back = known != lastFolders.end() && CanListFolder(known->second);
    return setFolder(back ? known->second : root);
}

bool FollowDrive(AppState& state, CommandHelpers& helpers, const QString& root,
                 const std::map<QString, QString>& lastFolders,
                 const std::function<bool(const QString&)>& setFolder,
                 const std::function<void(const QString&)>& pickAgain) {
    state.lastResult = 0;
    if (!OpenDriveFolder(root, lastFolders, setFolder)) {
        state.lastResult = 1;
        helpers.ShowError(QStringLiteral("Cannot access this drive."));
        // Going back raises the drive change again, for a drive that opened before. When
        // that one fails too, the pane already shows it and the second pick does nothing.
        if (!state.lastDrive.isEmpty())
            pickAgain(state.lastDrive);
        return false;
    }
    return true;
}

QString CleanFolderPath(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

FolderPane::FolderPane(const QString& path, PaneListing listing)
    : path_(CleanFolderPath(path)), onDemand_(listing == PaneListing::OnDemand) {
    Reload();
}

bool FolderPane::SetPath(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString clean = CleanFolderPath(path);
    if (!CanListFolder(clean))
        return false;
    path_ = clean;
    Reload();
    return true;
}

void FolderPane::Reload() {
    listed_ = false;
    if (!onDemand_)
        List();
}

void FolderPane::List() const {
    listed_ = true;
    entries_.clear();
    // Ancestors: "/", then each level down to the path.
    entries_.push_back({QStringLiteral("/"), QStringLiteral("/"), 0, true});
    QString walked;
    const QStringList parts = path_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        walked += QLatin1Char('/') + part;
        entries_.push_back({walked, part, static_cast<int>(entries_.size()), true});
    }
    pathIndex_ = static_cast<int>(entries_.size()) - 1;

    // Subfolders, hidden ones left out as file managers do; none when unreadable.
    QDir dir(path_);
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    const int depth = static_cast<int>(entries_.size());
    std::vector<FolderEntry> below;
    for (const QFileInfo& info : subfolders)
        below.push_back({CleanFolderPath(info.absoluteFilePath()), info.fileName(), depth, false});
    std::sort(below.begin(), below.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    entries_.insert(entries_.end(), below.begin(), below.end());
}

} // namespace vimo
