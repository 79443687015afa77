#include "archive/blob_transfer.h"

#include "archive/archive_keys.h"
#include "archive/database.h"
#include "browser/durable_file.h"
#include "browser/file_helpers.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QByteArray>
#include <QFile>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A bounded queue of batches of chunks from one thread to another. The producer closes it
// when no more come; either side fails it to stop the other (what waits is dropped). Chunks go
// over many at a time, and only a few batches wait: memory stays flat however long the value.
class BatchQueue {
public:
    struct Batch {
        std::vector<QByteArray> chunks;
        bool last = false; // the batch ends with the value's final chunk
    };

    // Waits while the queue is full; false once it failed.
    bool Push(Batch batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return batches_.size() < kDepth || failed_; });
        if (failed_)
            return false;
        batches_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    // Waits while the queue is empty and open; false when it is closed and drained, or failed.
    bool Pop(Batch& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !batches_.empty() || closed_ || failed_; });
        if (failed_ || batches_.empty())
            return false;
        batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return true;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void Fail() {
        std::lock_guard lock(mutex_);
        failed_ = true;
        batches_.clear();
        changed_.notify_all();
    }

private:
    static constexpr size_t kDepth = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;
    bool closed_ = false;
    bool failed_ = false;
};

// Where the plain bytes of a value go, chunk by chunk in order; false stops the transfer.
using ChunkSink = std::function<bool(const QByteArray& chunk)>;

// Opens sealed chunks in order on one thread and hands their plain bytes to the sink on
// another, while the caller reads the next ones: reading, opening and writing overlap.
class OpeningWriter {
public:
    enum class Failure { None, Damaged, Write };

    OpeningWriter(keys::Opener& opener, ChunkSink sink)
        : opener_(opener), sink_(std::move(sink)), opening_([this] { Open(); }),
          writing_([this] { Write(); }) {}
    ~OpeningWriter() { Finish(false); }
    OpeningWriter(const OpeningWriter&) = delete;
    OpeningWriter& operator=(const OpeningWriter&) = delete;

    // Hands over the next stored chunk (`last` for the final one); false once the opening or
    // the writing failed, after which nothing more is taken.
    bool Push(QByteArray chunk, bool last) {
        batch_.chunks.push_back(std::move(chunk));
        batch_.last = last;
        if (batch_.chunks.size() < kBatch && !last)
            return true;
        const bool taken = sealed_.Push(std::move(batch_));
        batch_ = {};
        return taken;
    }

    // Ends the transfer (`whole`: every chunk was handed over; otherwise it stops at once) and
    // waits for the threads; how it ended. A value that stopped before its final chunk was
    // never wholly opened: damaged.
    Failure Finish(bool whole) {
        if (whole) {
            sealed_.Close();
        } else {
            sealed_.Fail();
            plain_.Fail();
        }
        if (opening_.joinable())
            opening_.join();
        if (writing_.joinable())
            writing_.join();
        if (writeFailed_)
            return Failure::Write;
        return damaged_ || !sawLast_ ? Failure::Damaged : Failure::None;
    }

private:
    static constexpr size_t kBatch = 32;

    void Open() {
        BatchQueue::Batch batch;
        while (sealed_.Pop(batch)) {
            BatchQueue::Batch plain;
            plain.last = batch.last;
            plain.chunks.resize(batch.chunks.size());
            for (size_t i = 0; i < batch.chunks.size(); ++i) {
                const bool last = batch.last && i + 1 == batch.chunks.size();
                if (sawLast_ || !opener_.Open(batch.chunks[i], last, plain.chunks[i])) {
                    damaged_ = true;
                    sealed_.Fail();
                    plain_.Fail();
                    return;
                }
                sawLast_ = sawLast_ || last;
            }
            if (!plain_.Push(std::move(plain)))
                return;
        }
        plain_.Close();
    }
    void Write() {
        BatchQueue::Batch batch;
        while (plain_.Pop(batch)) {
            for (const QByteArray& chunk : batch.chunks) {
                if (!sink_(chunk)) {
                    writeFailed_ = true;
                    plain_.Fail();
                    sealed_.Fail();
                    return;
                }
            }
        }
    }

    keys::Opener& opener_;
    ChunkSink sink_;
    BatchQueue::Batch batch_; // filled by the caller's thread
    BatchQueue sealed_;
    BatchQueue plain_;
    // Each written by one thread and read after both are joined.
    bool damaged_ = false;
    bool sawLast_ = false;
    bool writeFailed_ = false;
    std::thread opening_;
    std::thread writing_;
};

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

MemoryFile::~MemoryFile() {
    if (fd >= 0)
        ::close(fd);
}

FetchResult BlobTransfer::FetchMemberFile(const QString& memberName, const QString& folder,
                                          MemberLookup lookup, SealedTo sealedTo) {
    return Fetch(memberName, lookup, folder, QStringLiteral("FileStuff"),
                 QStringLiteral("FileSize"), sealedTo);
}

FetchResult BlobTransfer::FetchMemberPreview(const QString& memberName, const QString& folder,
                                             MemberLookup lookup, SealedTo sealedTo) {
    return Fetch(memberName, lookup, folder, QStringLiteral("PreviewStuff"),
                 QStringLiteral("PreviewSize"), sealedTo);
}

namespace {

// A member's stored value, found and ready to be read in chunks.
struct FoundValue {
    // Not empty: the member is missing, or its stored length fits neither form.
    QString error;
    QString storedName;
    QString column;
    int64_t remaining = 0; // plain bytes still to come
    // The key is held for the whole transfer: a handler that runs in a pause may open another
    // archive, which wipes only its own copy.
    std::optional<ArchiveKey> key;
    std::optional<keys::Opener> opener; // set for a sealed value
    QString DamagedText() const { return Quoted(storedName) + QStringLiteral(" is damaged!"); }
};

// Finds the member's value of the current archive into slot 0 (the long column itself is
// never selected: its bytes are read through the row key).
void FindValue(ArchiveDatabase& db, int32_t archiveNumber, const QString& name,
               const QString& column, const QString& sizeColumn, FoundValue& found) {
    found.column = column;
    db.OpenSlot(QStringLiteral("SELECT rowid, %1, Name FROM Graphics "
                               "WHERE ArchiveNumber=? AND Name=?")
                    .arg(sizeColumn),
                0, {archiveNumber, name});
    if (db.SlotAtEnd(0)) {
        found.error = QStringLiteral("The member ") + Quoted(name) +
                      QStringLiteral(" was not found in the archive.");
        return;
    }
    found.remaining = db.FieldLong(sizeColumn, 0);
    // The length the store holds (0 for Null), which tells a sealed value from a plain one.
    const int64_t storedLength = db.Slot(0)->LongLength(column).value_or(0);
    found.storedName = db.FieldText(QStringLiteral("Name"), 0).value_or(name);
    if (const ArchiveKey* held = db.KeyOf(archiveNumber))
        found.key = *held;
    const bool sealed = found.key && storedLength != found.remaining &&
                        storedLength == keys::SealedLength(found.remaining);
    if (found.key && !sealed && storedLength != found.remaining) {
        found.error = found.DamagedText();
        return;
    }
    if (sealed)
        found.opener.emplace(*found.key->key,
                             keys::Binding(found.key->id, found.storedName, column));
}

enum class PumpFailure { None, Unreadable, Damaged, Sink };

// Reads the found value chunk by chunk, letting pending events run before each, and hands the
// plain bytes to the sink in order.
PumpFailure PumpValue(ArchiveDatabase& db, CommandHelpers& helpers, FoundValue& found,
                      const ChunkSink& sink) {
    const QString& column = found.column;
    int64_t remaining = found.remaining;
    PumpFailure failure = PumpFailure::None;
    QByteArray chunk;
    int64_t offset = 0;
    if (found.opener) {
        Recordset* rs = db.Slot(0);
        if (!rs || !rs->ReadChunk(column, 0, keys::kHeaderSize, chunk) ||
            !found.opener->Start(chunk))
            failure = PumpFailure::Damaged;
        offset = keys::kHeaderSize;
    }
    // Sealed chunks are opened and handed on by a second thread while the next ones are read:
    // opening costs about as much as reading and writing together.
    std::optional<OpeningWriter> writer;
    if (found.opener && failure == PumpFailure::None)
        writer.emplace(*found.opener, sink);
    // A sealed empty value still holds one chunk: its final mark.
    bool first = true;
    while (failure == PumpFailure::None) {
        helpers.PendingEvents();
        if (remaining <= 0 && !(found.opener && first))
            break;
        first = false;
        const int32_t size = ChunkSize(remaining);
        const int32_t storedSize = found.opener ? size + keys::kChunkOverhead : size;
        // Looked up again after every pause: a handler may have reopened the slot.
        Recordset* rs = db.Slot(0);
        if (!rs || !rs->ReadChunk(column, offset, storedSize, chunk)) {
            failure = found.opener ? PumpFailure::Damaged : PumpFailure::Unreadable;
            break;
        }
        if (writer) {
            if (!writer->Push(std::move(chunk), remaining == size))
                break; // the writer's failure is read below
        } else if (!sink(chunk)) {
            failure = PumpFailure::Sink;
            break;
        }
        remaining -= size;
        offset += storedSize;
    }
    if (writer) {
        switch (writer->Finish(failure == PumpFailure::None)) {
        case OpeningWriter::Failure::None:
            break;
        case OpeningWriter::Failure::Damaged:
            failure = PumpFailure::Damaged;
            break;
        case OpeningWriter::Failure::Write:
            failure = PumpFailure::Sink;
            break;
        }
    }
    // A value read short of its end (a damaged row, a failure) still holds its read handle.
    if (Recordset* rs = db.Slot(0))
        rs->ReleaseReadLock();
    return failure;
}

} // namespace

FetchResult BlobTransfer::Fetch(const QString& memberName, MemberLookup lookup,
                                const QString& folder, const QString& column,
                                const QString& sizeColumn, SealedTo sealedTo) {
    const QString name = lookup == MemberLookup::WholeName ? memberName : FileNamePart(memberName);
    FoundValue found;
    FindValue(db_, state_.currentArchiveNumber, name, column, sizeColumn, found);
    if (!found.error.isEmpty())
        return {QString(), found.error};

    std::shared_ptr<MemoryFile> memory;
    std::optional<QString> path;
    if (found.opener && sealedTo == SealedTo::Memory) {
        memory = std::make_shared<MemoryFile>();
        memory->fd = ::memfd_create("vimo-member", MFD_CLOEXEC);
        if (memory->fd < 0)
            return {QString(), TempFileFailureText(folder)};
        path = QStringLiteral("/proc/self/fd/") + QString::number(memory->fd);
    } else {
        path = MakeTempPath(folder);
    }
    if (!path)
        return {QString(), TempFileFailureText(folder)};
    // The memory file stays open with its holder; the descriptor written here is its own.
    Descriptor file(memory ? ::fcntl(memory->fd, F_DUPFD_CLOEXEC, 0) : CreateExclusive(*path));
    if (!file.valid())
        return {QString(), TempFileFailureText(folder)};

    const PumpFailure failure =
        PumpValue(db_, helpers_, found, [fd = file.get()](const QByteArray& chunk) {
            return files::WriteAll(fd, chunk.constData(), chunk.size());
        });
    const QString writeFailure = QStringLiteral("The member ") + Quoted(name) +
                                 QStringLiteral(" could not be written to ") + folder;
    QString error;
    switch (failure) {
    case PumpFailure::None:
        break;
    case PumpFailure::Unreadable:
        error = QStringLiteral("The member ") + Quoted(name) +
                QStringLiteral(" could not be read from the archive.");
        break;
    case PumpFailure::Damaged:
        error = found.DamagedText();
        break;
    case PumpFailure::Sink:
        error = writeFailure;
        break;
    }
    if (!file.Close() && error.isEmpty())
        error = writeFailure;
    if (!error.isEmpty()) {
        // A half-written copy is never handed out as the member.
        if (!memory)
            QFile::remove(*path);
        return {QString(), error, nullptr};
    }
    return {*path, QString(), std::move(memory)};
}

bool BlobTransfer::MemberHoldsFile(const QString& memberName, const QString& path) {
    FoundValue found;
    FindValue(db_, state_.currentArchiveNumber, memberName, QStringLiteral("FileStuff"),
              QStringLiteral("FileSize"), found);
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!found.error.isEmpty() || !file.valid() || ::fstat(file.get(), &info) != 0 ||
        info.st_size != found.remaining)
        return false;
    QByteArray onDisk;
    const PumpFailure failure = PumpValue(db_, helpers_, found, [&](const QByteArray& chunk) {
        return ReadExactly(file.get(), onDisk, static_cast<int32_t>(chunk.size())) &&
               onDisk == chunk;
    });
    // The file must end where the member does.
    char extra = 0;
    return failure == PumpFailure::None && ::read(file.get(), &extra, 1) == 0;
}

bool BlobTransfer::AppendToColumn(int32_t count, bool previewColumn, int slot,
                                  const ArchiveKey* seal, const QString& memberName,
                                  const std::function<bool(QByteArray&, int32_t)>& read) {
    const QString column =
        previewColumn ? QStringLiteral("PreviewStuff") : QStringLiteral("FileStuff");
    const int64_t storedLength = seal ? keys::SealedLength(count) : count;
    if (storedLength > std::numeric_limits<int32_t>::max())
        return false;
    Recordset* rs = db_.Slot(slot);
    if (!rs || !rs->ReserveLong(column, static_cast<int32_t>(storedLength)))
        return false;

    std::optional<keys::Sealer> sealer;
    QByteArray sealed;
    if (seal) {
        sealer.emplace(*seal->key, keys::Binding(seal->id, memberName, column));
        if (!sealer->Start(sealed) || !rs->AppendChunk(column, sealed))
            return false;
    }
    QByteArray chunk;
    int64_t remaining = count;
    bool first = true;
    while (true) {
        helpers_.PendingEvents();
        if (remaining <= 0 && !(sealer && first))
            break;
        first = false;
        const int32_t size = ChunkSize(remaining);
        if (!read(chunk, size))
            return false;
        if (sealer && !sealer->Seal(chunk, remaining == size, sealed))
            return false;
        rs = db_.Slot(slot);
        if (!rs || !rs->AppendChunk(column, sealer ? sealed : chunk))
            return false;
        remaining -= size;
    }
    return true;
}

bool BlobTransfer::AppendFileToColumn(const QString& path, int32_t count, bool previewColumn,
                                      int slot, const ArchiveKey* seal, const QString& memberName) {
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return false;
    return AppendToColumn(
        count, previewColumn, slot, seal, memberName,
        [&file](QByteArray& chunk, int32_t size) { return ReadExactly(file.get(), chunk, size); });
}

bool BlobTransfer::AppendBytesToColumn(QByteArrayView bytes, bool previewColumn, int slot,
                                       const ArchiveKey* seal, const QString& memberName) {
    if (bytes.size() > std::numeric_limits<int32_t>::max())
        return false;
    qsizetype offset = 0;
    return AppendToColumn(static_cast<int32_t>(bytes.size()), previewColumn, slot, seal, memberName,
                          [&](QByteArray& chunk, int32_t size) {
                              chunk = bytes.sliced(offset, size).toByteArray();
                              offset += size;
                              return true;
                          });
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
