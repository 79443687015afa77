/*
 * Thin wrappers over POSIX calls that create, flush, look up and write files, with failure
 * reported by a false return. They share no state, so the order is up to the caller: to replace a
 * file durably, write and sync its contents, then rename it, then sync the folder.
 */
#include "browser/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vimo::files {

namespace {

bool SyncDescriptorOf(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync flushes the file whichever descriptor wrote it, so a fresh read-only one is enough; a
    // folder cannot be opened for writing at all.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool CreateNewFile(const QString& path, QString* error) {
    // O_EXCL with O_CREAT refuses any existing name, symbolic links included.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}

bool SyncFile(const QString& path) {
    return SyncDescriptorOf(QFile::encodeName(path), O_RDONLY);
}

bool SyncFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    return SyncDescriptorOf(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
}

bool PathExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // After a short write, say 4 of 10 bytes, the next pass starts 4 bytes further on with 6
        // left.
        data += n;
        size -= n;
    }
    return true;
}

} // namespace vimo::files
