#include "app/shell/user_folder.h"

#include "app/art/program_art.h"
#include "app/shell/about_box.h"
#include "app/shell/options_file.h"
#include "archive/database.h"
#include "browser/durable_file.h"
#include "image/lib/imglib.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio> // renameat2
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vimo {

namespace {

const QString kDatabaseFile = QStringLiteral("vimo20.mdb");
const QString kAnimationFolder = QStringLiteral("animate");

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString WithoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The home folder of the account this process runs as; empty when it has none.
QString AccountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// Makes the folder and each missing folder above it, readable by the user alone (0700, as the
// XDG rules ask of a data home made on the user's behalf). Existing folders, links to folders
// included, are passed through as they are.
bool MakeFolders(const QString& folder, int mode, QString* reason) {
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        struct stat info {};
        if (::stat(name.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                *reason = QStringLiteral("'%1' is not a folder").arg(path);
                return false;
            }
            continue;
        }
        const int statError = errno;
        if (statError != ENOENT) {
            *reason = QStringLiteral("'%1': %2").arg(path, SystemError(statError));
            return false;
        }
        if (::mkdir(name.constData(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            *reason = QStringLiteral("'%1': %2").arg(path, SystemError(errno));
            return false;
        }
    }
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *reason = QStringLiteral("'%1' is not a folder").arg(folder);
        return false;
    }
    return true;
}

// A name beside target that nothing uses yet, for the file while it is written.
QString TemporaryNameFor(const QString& target) {
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
}

// Gives the written temporary file the target's name, unless something is there already:
// then that stays and the temporary file goes. A hard link never replaces a name; a file
// system without hard links gets a rename that does not replace either.
bool Publish(const QString& temp, const QString& target, QString* reason) {
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(target);
    int result = ::link(from.constData(), to.constData());
    int error = errno;
    if (result != 0 && error != EEXIST) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return true;
        error = errno;
    }
    ::unlink(from.constData());
    if (result == 0 || error == EEXIST)
        return true;
    *reason = SystemError(error);
    return false;
}

// Writes a file at the temporary path it is given; false with the reason.
using FileWriter = std::function<bool(const QString& temp, QString* reason)>;

// Makes target when nothing is at its name, through a temporary file whose bytes are on the
// disk before it takes the name (the caller syncs the folder once all names are given).
bool MakeMissingFile(const QString& target, const FileWriter& write, QString* error) {
    if (files::PathExists(target))
        return true;
    const QString temp = TemporaryNameFor(target);
    QString reason;
    if (!write(temp, &reason)) {
        QFile::remove(temp);
        *error = QStringLiteral("Can't make '%1': %2.").arg(target, reason.replace(temp, target));
        return false;
    }
    files::SyncFile(temp);
    if (!Publish(temp, target, &reason)) {
        *error = QStringLiteral("Can't make '%1': %2.").arg(target, reason);
        return false;
    }
    return true;
}

bool WriteOptions(const QString& temp, QString* reason) {
    // O_EXCL: the temporary name is ours alone, never a link put there.
    const int fd =
        ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *reason = SystemError(errno);
        return false;
    }
    const QByteArray bytes = DefaultOptionsBytes();
    const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int error = written < 0 ? errno : ENOSPC;
    ::close(fd);
    if (written != bytes.size()) {
        *reason = SystemError(error);
        return false;
    }
    return true;
}

// Draws a frame and saves it as a 24-bit BMP with the program's own writer, the one its
// reader is made for.
bool WriteFrame(int frame, const QString& temp, QString* reason) {
    if (!files::CreateNewFile(temp, reason))
        return false;
    const int32_t code = SavePictureAsBmp(DrawAnimationFrame(frame), temp);
    if (code != imglib::kOk) {
        *reason = QStringLiteral("the picture could not be written (code %1)").arg(code);
        return false;
    }
    return true;
}

} // namespace

QString UserFolderPath(const QString& xdgDataHome, const QString& home) {
    if (xdgDataHome.startsWith(QLatin1Char('/')))
        return WithoutTrailingSlashes(xdgDataHome) + QLatin1Char('/') + kUserFolderName;
    if (home.startsWith(QLatin1Char('/')))
        return WithoutTrailingSlashes(home) + QStringLiteral("/.local/share/") + kUserFolderName;
    return {};
}

QString UserFolderPath() {
    QString home = qEnvironmentVariable("HOME");
    if (!home.startsWith(QLatin1Char('/')))
        home = AccountHome();
    return UserFolderPath(qEnvironmentVariable("XDG_DATA_HOME"), home);
}

QByteArray DefaultOptionsBytes() {
    QByteArray bytes(kOptionsFileSize, '\0');
    bytes[0] = 1;                    // Delete Verification
    bytes[1] = 1;                    // About Box Animation
    bytes[kOptionsFileSize - 1] = 1; // Automatic Preview
    return bytes;
}

bool PrepareWorkingFolder(const QString& folder, QString* error) {
    QString reason;
    if (!MakeFolders(folder, 0700, &reason)) {
        *error = QStringLiteral("Can't make the folder '%1': %2.").arg(folder, reason);
        return false;
    }
    const QString base = WithoutTrailingSlashes(folder) + QLatin1Char('/');
    if (!MakeMissingFile(base + kDatabaseFile, CreateEmptyDatabase, error) ||
        !MakeMissingFile(base + kOptionsFileName, WriteOptions, error))
        return false;

    const QString animation = base + kAnimationFolder;
    if (!MakeFolders(animation, 0777, &reason)) {
        *error = QStringLiteral("Can't make the folder '%1': %2.").arg(animation, reason);
        return false;
    }
    for (int frame = 0; frame < kAnimationFrameCount; ++frame) {
        const FileWriter write = [frame](const QString& temp, QString* why) {
            return WriteFrame(frame, temp, why);
        };
        if (!MakeMissingFile(AnimationFramePath(base, frame), write, error))
            return false;
    }
    files::SyncFolderOf(base + kDatabaseFile);
    files::SyncFolderOf(AnimationFramePath(base, 0));
    return true;
}

bool EnterUserFolder(QString* error) {
    const QString folder = UserFolderPath();
    if (folder.isEmpty()) {
        *error = QStringLiteral("Can't find the user's folder: neither XDG_DATA_HOME nor HOME "
                                "names an absolute folder.");
        return false;
    }
    if (!PrepareWorkingFolder(folder, error))
        return false;
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        *error =
            QStringLiteral("Can't work in the folder '%1': %2.").arg(folder, SystemError(errno));
        return false;
    }
    return true;
}

} // namespace vimo
