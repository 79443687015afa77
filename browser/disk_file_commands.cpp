/*
 * Copies, moves, renames and deletes files, and runs the file pane's commands for them. The
 * functions in files work on paths through system calls and report success as a bool; a copy is
 * built under a temporary name beside its target and renamed over it, so the target is never seen
 * half written. MoveFile tries a plain rename first and falls back on that copy between file
 * systems. The commands hold an InCommandScope while they show a dialog or delete the pane's
 * selected files, and deletion gathers its failures for one message at the end.
 */
#include "browser/disk_file_commands.h"

#include "browser/disk_panes.h"
#include "browser/durable_file.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vimo {

namespace files {

namespace {

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Forgets the descriptor before closing it, so the destructor cannot close the number again
    // after another open has reused it. The result matters because some file systems report a
    // failed write only at close.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the rest is offered again from where it stopped. A
// signal that interrupts before any byte is written is no failure.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies from's bytes into to: in the kernel with sendfile where the two files allow it,
// else through a buffer.
bool CopyBytes(int from, int to) {
    bool sent = false;
    while (true) {
        // The null offset makes sendfile read from and advance the source's own position, so
        // repeated calls continue where the last one ended. Each call moves at most 1 GiB, and 0
        // means the end of the source.
        const ssize_t got = ::sendfile(to, from, nullptr, 1 << 30);
        if (got > 0) {
            sent = true;
            continue;
        }
        if (got == 0)
            return true;
        if (errno == EINTR)
            continue;
        // The buffer loop takes over only when sendfile is unsupported here and has moved nothing,
        // so both files are still at their start. An error after some bytes were sent fails the
        // copy.
        if (sent || (errno != EINVAL && errno != ENOSYS))
            return false;
        break;
    }
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(to, buffer.data(), got))
            return false;
    }
}

} // namespace

// Replaces an existing target. On failure the temporary file is removed and the target keeps its
// old content, except that a Copy's folder sync comes after the rename and does not affect the
// result.
bool CopyFileWhole(const QString& source, const QString& target, CopyMode mode) {
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QByteArray targetName = QFile::encodeName(target);
    Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // open follows links, so a link to a regular file is copied by content; folders and devices
    // are refused.
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    // mkostemp creates its name exclusively, so it never writes through a link.
    QByteArray temp =
        QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.vimo-copy-XXXXXX"));
    // Fills in the X's inside temp itself, which then holds the real name for the rename and
    // unlink below. Being in the target's folder keeps that rename within one file system.
    Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;
    // A copy's bytes are on the disk before it takes the target's name; a moved file keeps
    // its times.
    const auto finish = [&] {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        return mode == CopyMode::Copy ? ::fsync(out.get()) == 0 : ::futimens(out.get(), times) == 0;
    };
    // The order counts: writing changes the modification time and can clear the set-user-ID bits,
    // so mode and times are set after the bytes. mkostemp creates the file for its owner alone,
    // hence the fchmod. The close comes last, and its failure also keeps the file from taking the
    // target's name.
    const bool written = CopyBytes(in.get(), out.get()) &&
                         ::fchmod(out.get(), info.st_mode & 07777) == 0 && finish() && out.Close();
    if (!written || std::rename(temp.constData(), targetName.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    if (mode == CopyMode::Copy)
        SyncFolderOf(target);
    return true;
}

// Replaces an existing target. A link is moved as a link by the rename; between file systems the
// content it points to is copied and the link removed.
bool MoveFile(const QString& source, const QString& target) {
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QByteArray from = QFile::encodeName(source);
    struct stat info {};
    // Only files (or links to them) are moved: never a folder.
    if (::stat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // One rename replaces the target whole or not at all; the file has one of its two
    // names whenever the system stops, so there is nothing to sync.
    if (std::rename(from.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // Only EXDEV, source and target on different file systems, leads to a copy; a refusal such as
    // missing permission is final. The source is removed only once the complete copy bears the
    // target's name.
    if (errno != EXDEV || !CopyFileWhole(source, target, CopyMode::Move))
        return false;
    ::unlink(from.constData());
    return true;
}

bool RenameNoReplace(const QString& source, const QString& target) {
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // An existing target gives EEXIST and ends here with false; the fallback is only for kernels
    // or file systems without the no-replace flag.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No atomic rename without replacing here: link() refuses any existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    // Between link and unlink the file has both names. If the old one cannot be removed, the new
    // one is taken back, so that a failed rename leaves a single name.
    if (::unlink(from.constData()) != 0) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

// Compares device and inode, since inode numbers repeat across file systems. Different spellings,
// symbolic links and hard links to one file all count as the same; a path that cannot be examined
// gives false.
bool SameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return !a.isEmpty() && !b.isEmpty() && ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace files

namespace {

// Removes a file (a link itself, never its target). A file that is gone already counts as
// deleted.
bool DeleteFile(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

} // namespace

QString DeleteQuestionText(const QStringList& names) {
    return QStringLiteral("Do you really want to delete '") + names.join(QStringLiteral(", ")) +
           QStringLiteral("'?");
}

QString DeleteFailureText(const QStringList& names) {
    return QStringLiteral("Couldn't delete '") + names.join(QStringLiteral(", ")) +
           QLatin1Char('\'');
}

DiskFileCommands::DiskFileCommands(AppState& state, CommandHelpers& helpers, DiskPanes& panes,
                                   std::function<void()> clearPreviewBox)
    : state_(state), helpers_(helpers), panes_(panes), clearPreviewBox_(std::move(clearPreviewBox)),
      formCopy_(state, helpers, panes), formMove_(state, helpers, panes) {}

// Copy and Rename differ here just in the caption, so verb brings its own trailing space. The form
// is kept between commands, so its target text is emptied each time.
void DiskFileCommands::ShowCopyDialog(const QString& verb) {
    InCommandScope scope(state_);
    panes_.FirstSelectedFile();
    formCopy_.setCaption(verb + panes_.selectedFile());
    formCopy_.setTextTo(QString());
    helpers_.ui().showModal(formCopy_);
}

void DiskFileCommands::CopyCommand() {
    ShowCopyDialog(QStringLiteral("Copy "));
}

void DiskFileCommands::RenameCommand() {
    ShowCopyDialog(QStringLiteral("Rename "));
}

void DiskFileCommands::MoveCommand() {
    InCommandScope scope(state_);
    formMove_.Prepare();
    helpers_.ui().showModal(formMove_);
}

void DiskFileCommands::DeleteCommand() {
    InCommandScope scope(state_);
    DeleteSelectedFiles();
}

// Opens no command scope itself; DeleteCommand holds one around it. A file that cannot be deleted
// does not stop the others.
void DiskFileCommands::DeleteSelectedFiles() {
    // The names are taken once: the file pane may be refreshed during pending events.
    const QStringList names = panes_.filePane().SelectedNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        helpers_.PendingEvents();
    const qsizetype n = names.size();
    if (n == 0)
        return;

    // With deleteVerify other than 1 nothing is asked and the deletion goes ahead.
    int answer = AnswerYes;
    if (state_.options.deleteVerify == 1)
        answer = helpers_.AskYesNo(DeleteQuestionText(names));

    QStringList failed;
    if (answer == AnswerYes) {
        helpers_.ShowProgress(0);
        // Counting from 1 makes k the number of files dealt with: for three files the progress
        // goes 33.3, 66.7, 100.
        for (qsizetype k = 1; k <= n; ++k) {
            helpers_.PendingEvents();
            const QString& name = names[k - 1];
            helpers_.SetStatus(QStringLiteral("Deleting ") + name + QStringLiteral("..."));
            // Plain joining, so currentFolder must end with a slash. The comparison with
            // selectedFile() is by text too and needs the same spelling.
            const QString path = state_.currentFolder + name;
            if (!DeleteFile(path)) {
                failed << name;
            } else if (path == panes_.selectedFile()) {
                // The selected file has just been deleted, so its preview and the selection are
                // cleared; the callback may be empty.
                if (clearPreviewBox_)
                    clearPreviewBox_();
                panes_.SetSelectedFile(QString());
            }
            helpers_.ShowProgress(100.0 * static_cast<double>(k) / static_cast<double>(n));
        }
        helpers_.HideProgress();
        panes_.RefreshFilePane();
    }
    helpers_.SetStatus(QString());
    if (!failed.isEmpty())
        helpers_.ShowError(DeleteFailureText(failed));
}

} // namespace vimo
