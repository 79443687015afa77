#include "browser/picture_scan.h"

#include "core/image_types.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace vimo {

namespace {

// The file pane's wildcards, matched as it matches them (whatever the case).
const QStringList& PictureFilters() {
    static const QStringList filters =
        GraphicFilePattern().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return filters;
}

bool IsPictureName(const QString& name) {
    return QDir::match(PictureFilters(), name);
}

bool IsHidden(const QByteArray& name) {
    return name.startsWith('.');
}

// Closes a folder listing on every way out.
class FolderListing {
public:
    explicit FolderListing(const QByteArray& path) : dir_(::opendir(path.constData())) {}
    ~FolderListing() {
        if (dir_)
            ::closedir(dir_);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool opened() const { return dir_ != nullptr; }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

class Scanner {
public:
    Scanner(bool recursive, PictureScan& scan, const std::function<void()>& pause)
        : recursive_(recursive), scan_(scan), pause_(pause) {}

    // Paths are kept as the bytes the system gives, so a name that does not decode cleanly
    // still leads to the folders below it; only the results are decoded.
    void Folder(const QByteArray& path, const struct stat& info) {
        // A folder met again (a bind mount of a folder above it) is not read twice.
        if (!visited_.insert({info.st_dev, info.st_ino}).second)
            return;
        FolderListing listing(path);
        if (!listing.opened()) {
            scan_.unreadableFolders << QFile::decodeName(path);
            return;
        }
        if (pause_)
            pause_();
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        std::vector<std::pair<QByteArray, struct stat>> folders;
        bool complete = true;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (!entry) {
                complete = complete && errno == 0;
                break;
            }
            const QByteArray name(entry->d_name);
            if (IsHidden(name)) // also "." and ".."
                continue;
            const QByteArray child = prefix + name;
            struct stat own {};
            if (::lstat(child.constData(), &own) != 0) {
                // Gone since the listing is no fault; a folder listed but not searchable
                // (read without execute permission) is.
                if (errno != ENOENT)
                    complete = false;
                continue;
            }
            if (S_ISDIR(own.st_mode)) {
                if (recursive_)
                    folders.emplace_back(child, own);
                continue;
            }
            struct stat target = own;
            // A link is taken when it leads to a regular file; links to folders are not
            // followed, and broken ones are nothing.
            if (S_ISLNK(own.st_mode) && ::stat(child.constData(), &target) != 0)
                continue;
            if (!S_ISREG(target.st_mode))
                continue;
            const QString fileName = QFile::decodeName(name);
            if (IsPictureName(fileName))
                scan_.files.push_back({QFile::decodeName(child), fileName, target.st_size});
            else
                ++scan_.notPictures;
        }
        if (!complete)
            scan_.unreadableFolders << QFile::decodeName(path);
        // Sorted, so the folders below are read, and reported, in the same order each time.
        std::sort(folders.begin(), folders.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [child, own] : folders)
            Folder(child, own);
    }

private:
    bool recursive_;
    PictureScan& scan_;
    const std::function<void()>& pause_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

} // namespace

void ScanFolder(const QString& folder, bool recursive, PictureScan& scan,
                const std::function<void()>& pause) {
    QByteArray path = QFile::encodeName(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    // The folder named is followed when it is a link: it was asked for by name.
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        scan.unreadableFolders << folder;
    else
        Scanner(recursive, scan, pause).Folder(path, info);

    // Each path is encoded once, not at every comparison.
    std::vector<std::pair<QByteArray, PictureFile>> keyed;
    keyed.reserve(scan.files.size());
    for (PictureFile& file : scan.files)
        keyed.emplace_back(QFile::encodeName(file.path), std::move(file));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    scan.files.clear();
    for (auto& [key, file] : keyed)
        scan.files.push_back(std::move(file));
}

bool IsListedPicture(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    struct stat info {};
    return !name.isEmpty() && !IsHidden(name) && ::stat(bytes.constData(), &info) == 0 &&
           S_ISREG(info.st_mode) && IsPictureName(QFile::decodeName(name));
}

} // namespace vimo
