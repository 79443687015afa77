#include "archive/blob_transfer.h"

#include "archive/database.h"
#include "browser/durable_file.h"
#include "browser/file_helpers.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QByteArray>
#include <QFile>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vimo {

namespace {

constexpr std::array<int32_t, 15> kLadder = {30000, 15000, 7500, 3750, 1875, 937, 468, 234,
                                             117,   58,    29,   14,   7,    3,   1};

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool Close() {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Fills out with exactly size bytes from the file's current position; false at an early end
// of the file or on a read error.
bool ReadExactly(int fd, QByteArray& out, int32_t size) {
    out.resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new file for writing that never follows a link and never reuses an existing entry.
int CreateExclusive(const QString& path) {
    return ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

QString Quoted(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

} // namespace

int32_t ChunkSize(int64_t remaining) {
    for (const int32_t rung : kLadder) {
        if (remaining >= rung)
            return rung;
    }
    return 0;
}

QString TempFileFailureText(const QString& folder) {
    return QStringLiteral("Cannot create a temporary file in ") + folder;
}

FetchResult BlobTransfer::FetchMemberFile(const QString& memberName, const QString& folder,
                                          MemberLookup lookup) {
    return Fetch(memberName, lookup, folder, QStringLiteral("FileStuff"),
                 QStringLiteral("FileSize"));
}

FetchResult BlobTransfer::FetchMemberPreview(const QString& memberName, const QString& folder,
                                             MemberLookup lookup) {
    return Fetch(memberName, lookup, folder, QStringLiteral("PreviewStuff"),
                 QStringLiteral("PreviewSize"));
}

FetchResult BlobTransfer::Fetch(const QString& memberName, MemberLookup lookup,
                                const QString& folder, const QString& column,
                                const QString& sizeColumn) {
    const QString name = lookup == MemberLookup::WholeName ? memberName : FileNamePart(memberName);
    // The long column is never selected: its bytes are read through the row key.
    db_.OpenSlot(QStringLiteral("SELECT rowid, %1 FROM Graphics WHERE ArchiveNumber=? AND Name=?")
                     .arg(sizeColumn),
                 0, {state_.currentArchiveNumber, name});
    if (db_.SlotAtEnd(0))
        return {QString(), QStringLiteral("The member ") + Quoted(name) +
                               QStringLiteral(" was not found in the archive.")};
    int64_t remaining = db_.FieldLong(sizeColumn, 0);

    const std::optional<QString> path = MakeTempPath(folder);
    if (!path)
        return {QString(), TempFileFailureText(folder)};
    Descriptor file(CreateExclusive(*path));
    if (!file.valid())
        return {QString(), TempFileFailureText(folder)};

    QString error;
    QByteArray chunk;
    int64_t offset = 0;
    while (true) {
        helpers_.PendingEvents();
        if (remaining <= 0)
            break;
        const int32_t size = ChunkSize(remaining);
        // Looked up again after every pause: a handler may have reopened the slot.
        Recordset* rs = db_.Slot(0);
        if (!rs || !rs->ReadChunk(column, offset, size, chunk)) {
            error = QStringLiteral("The member ") + Quoted(name) +
                    QStringLiteral(" could not be read from the archive.");
            break;
        }
        if (!WriteAll(file.get(), chunk.constData(), chunk.size())) {
            error = QStringLiteral("The member ") + Quoted(name) +
                    QStringLiteral(" could not be written to ") + folder;
            break;
        }
        remaining -= size;
        offset += size;
    }
    // A value read short of its end (a damaged row, a failure) still holds its read handle.
    if (Recordset* rs = db_.Slot(0))
        rs->ReleaseReadLock();

    if (!file.Close() && error.isEmpty())
        error = QStringLiteral("The member ") + Quoted(name) +
                QStringLiteral(" could not be written to ") + folder;
    if (!error.isEmpty()) {
        // A half-written copy is never handed out as the member.
        QFile::remove(*path);
        return {QString(), error};
    }
    return {*path, QString()};
}

bool BlobTransfer::AppendFileToColumn(const QString& path, int32_t count, bool previewColumn,
                                      int slot) {
    const QString column =
        previewColumn ? QStringLiteral("PreviewStuff") : QStringLiteral("FileStuff");
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    Recordset* rs = db_.Slot(slot);
    if (!file.valid() || !rs || !rs->ReserveLong(column, count))
        return false;

    QByteArray chunk;
    int64_t remaining = count;
    while (true) {
        helpers_.PendingEvents();
        if (remaining <= 0)
            break;
        const int32_t size = ChunkSize(remaining);
        if (!ReadExactly(file.get(), chunk, size))
            return false;
        rs = db_.Slot(slot);
        if (!rs || !rs->AppendChunk(column, chunk))
            return false;
        remaining -= size;
    }
    return true;
}

std::optional<QString> BlobTransfer::MakeTempPath(const QString& folder) {
    for (int attempt = 0; attempt < kTempPathAttempts; ++attempt) {
        helpers_.PendingEvents();
        QString letters;
        for (int i = 0; i < 8; ++i)
            letters += QChar(static_cast<char16_t>(
                u'A' + static_cast<int>(25.0 * state_.random.generateDouble())));
        const QString path = folder + letters;
        // An existing file is never replaced silently; No keeps it and draws again.
        if (ConfirmOverwrite(path, helpers_) == OverwriteAnswer::Keep)
            continue;
        // The test file proves the name usable; it must be gone again before returning.
        if (!files::CreateNewFile(path, nullptr) || !QFile::remove(path))
            continue;
        return path;
    }
    return std::nullopt;
}

} // namespace vimo
