#pragma once
// Finding the pictures of whole folder trees, for adding a collection: the files of every
// picture type in a folder and, when asked, in every folder below it. Hidden files and
// folders are skipped, links to folders are not followed (so a tree that links back into
// itself is read once), and a folder that cannot be listed is reported and skipped.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace vimo {

// One picture file to add: where it is, the name it comes in under (its file name, without
// folder) and its size when it was found.
struct PictureFile {
    QString path;
    QString name;
    int64_t size = 0;
};

struct PictureScan {
    // In the byte order of their paths.
    std::vector<PictureFile> files;
    // Regular files met in the folders that are of no picture type (a camera's movies and
    // side files); they are not added.
    int notPictures = 0;
    // Folders that could not be listed; nothing below them was looked at.
    QStringList unreadableFolders;
};

// Adds the pictures of folder (and, with recursive, of every folder below it) to scan, then
// sorts scan.files by the bytes of their paths. pause runs once per folder listed (the
// window lets pending events run there); it may be empty.
void ScanFolder(const QString& folder, bool recursive, PictureScan& scan,
                const std::function<void()>& pause = {});

// True when path names a picture file that a folder's scan would list: a regular file (or a
// link to one), not hidden, of a picture type by its name.
bool IsListedPicture(const QString& path);

} // namespace vimo
