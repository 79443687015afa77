// Compaction of a closed database file, and replacing a file by another atomically.

#include "archive/database.h"
#include "browser/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vimo {

namespace {

// Writes a compacted copy of source into dest, which exists and is empty. VACUUM INTO does
// not flush its output, so the copy is synced here before anyone relies on it.
bool VacuumInto(const QString& source, const QString& dest, QString* errorText) {
    QString error;
    sql::ConnectionHandle db = sql::OpenExisting(source, &error);
    if (!db || !sql::Execute(db.get(), QStringLiteral("VACUUM INTO ?"), {dest}, &error)) {
        if (errorText)
            *errorText = error;
        return false;
    }
    db.reset();
    if (!files::SyncFile(dest)) {
        if (errorText)
            *errorText = QStringLiteral("cannot flush %1 to the disk").arg(dest);
        return false;
    }
    return true;
}

} // namespace

bool ArchiveDatabase::CompactDatabase(const QString& source, const QString& dest,
                                      QString* errorText) {
    // Taking the name first makes sure it is ours to remove if compaction fails.
    QString error;
    if (!files::CreateNewFile(dest, &error)) {
        if (errorText)
            *errorText = QStringLiteral("cannot create %1: %2").arg(dest, error);
        return false;
    }
    if (!VacuumInto(source, dest, errorText)) {
        QFile::remove(dest);
        return false;
    }
    files::SyncFolderOf(dest);
    return true;
}

bool ArchiveDatabase::ReplaceFile(const QString& from, const QString& to, QString* errorText) {
    const QByteArray target = QFile::encodeName(to);
    // The old file stays open across the rename and its last reference goes on a thread of
    // its own: freeing the blocks of a large database can take a good part of a second, and
    // nothing needs to wait for it.
    const int old = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    // rename(2) replaces the target in one step: there is never a moment without a file.
    if (std::rename(QFile::encodeName(from).constData(), target.constData()) != 0) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        if (old >= 0)
            ::close(old);
        return false;
    }
    files::SyncFolderOf(to);
    if (old >= 0)
        std::thread([old] { ::close(old); }).detach();
    return true;
}

bool ArchiveDatabase::CompactInPlace(const QString& path, QString* errorText) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (errorText)
            *errorText = QStringLiteral("%1 is not a file").arg(path);
        return false;
    }
    // Beside the database, so the rename stays on one file system.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.vimo-compact-XXXXXX.mdb"));
    if (!temp.open()) {
        if (errorText)
            *errorText = temp.errorString();
        return false;
    }
    temp.close();
    if (!VacuumInto(path, temp.fileName(), errorText))
        return false; // the temporary file removes itself
    QFile::setPermissions(temp.fileName(), QFile::permissions(path));
    if (!ReplaceFile(temp.fileName(), path, errorText))
        return false;
    temp.setAutoRemove(false); // it has the database's name now
    return true;
}

} // namespace vimo
