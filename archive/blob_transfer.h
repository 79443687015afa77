#pragma once
// Moves stored bytes between the long columns of Graphics rows and disk files, in chunks of
// a fixed ladder, letting pending user-interface events run before every chunk. A value is
// never held in memory whole: one chunk of at most 30000 bytes at a time. Stored bytes
// always come out into a new temporary file whose name is drawn here; the caller owns it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vimo {

class ArchiveDatabase;
class CommandHelpers;
struct ArchiveKey;
struct AppState;

// The largest chunk any transfer moves at once.
inline constexpr int32_t kLargestChunk = 30000;

// The chunk for the bytes still to move: the largest rung of 30000, 15000, 7500, 3750,
// 1875, 937, 468, 234, 117, 58, 29, 14, 7, 3, 1 that is not greater than remaining;
// 0 when nothing remains.
int32_t ChunkSize(int64_t remaining);

// The message a caller shows when no temporary file could be made in folder.
QString TempFileFailureText(const QString& folder);

// The outcome of a fetch. On success path names a new file holding exactly the bytes the
// size column counts; on failure no file is left behind and error says why, ready for
// ShowError.
// How a fetch finds its member: by the file-name part of the name (extracting, where the name
// becomes a file) or by the whole name as the member list shows it (looking at a member).
enum class MemberLookup { FileNamePart, WholeName };

// Where a fetch writes a sealed value: a temporary file in the folder like any other (to be
// renamed into place by an extraction), or, for a member only looked at, an anonymous memory
// file, so that no plain copy of a protected member ever reaches a disk.
enum class SealedTo { Folder, Memory };

// An anonymous memory file, closed (and gone) with its last holder.
struct MemoryFile {
    int fd = -1;
    ~MemoryFile();
};

struct FetchResult {
    QString path;
    QString error;
    // Holds a memory file open; path is then its /proc/self/fd name.
    std::shared_ptr<MemoryFile> memory;
    bool ok() const { return error.isEmpty(); }
};

class BlobTransfer {
public:
    BlobTransfer(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db)
        : state_(state), helpers_(helpers), db_(db) {}

    // The FileStuff (or PreviewStuff) bytes of a member of the current archive, written to
    // a new temporary file in folder (which ends with "/"). Only the file-name part of
    // memberName is used, unless lookup says the whole name. Slot 0 is left holding the member's
    // row. Fails, leaving no file, when the member is missing, when the stored value is shorter
    // than its size column says, or when the disk refuses a write. In a protected archive a
    // sealed value is opened chunk by chunk as it is written; one that does not open (changed,
    // cut, reordered, moved from another member or column), or whose length is neither the
    // plain nor the sealed one, fails with "'NAME' is damaged!".
    FetchResult FetchMemberFile(const QString& memberName, const QString& folder,
                                MemberLookup lookup = MemberLookup::FileNamePart,
                                SealedTo sealedTo = SealedTo::Folder);
    FetchResult FetchMemberPreview(const QString& memberName, const QString& folder,
                                   MemberLookup lookup = MemberLookup::FileNamePart,
                                   SealedTo sealedTo = SealedTo::Folder);

    // Reserves count bytes in PreviewStuff (previewColumn set) or FileStuff of the row being
    // added in the slot and fills it with the first count bytes of the file at path. The
    // caller sets the small columns before and stores the row after. False when the file
    // cannot be opened, holds fewer than count bytes, or the column refuses a chunk; the
    // caller then cancels the row.
    // With `seal` (the key of a protected archive) the bytes are stored sealed, bound to
    // memberName and the column: the column then holds keys::SealedLength(count) bytes.
    bool AppendFileToColumn(const QString& path, int32_t count, bool previewColumn, int slot,
                            const ArchiveKey* seal = nullptr, const QString& memberName = {});
    // The same from bytes in memory (a preview made in memory): all of them are appended.
    bool AppendBytesToColumn(QByteArrayView bytes, bool previewColumn, int slot,
                             const ArchiveKey* seal = nullptr, const QString& memberName = {});

    // True when the member of the current archive of exactly that name holds the bytes of the
    // file at path, compared chunk by chunk (a sealed member opened as it is read); false when
    // they differ or either cannot be read (a damaged member, a file gone). Writes nothing;
    // slot 0 is left holding the member's row.
    bool MemberHoldsFile(const QString& memberName, const QString& path);

    // A path in folder (which ends with "/") of eight letters "A" to "Y" drawn with the
    // program's generator, at which nothing exists and a file could just be created (one
    // was, and was deleted again). An existing file at a drawn name is offered to the
    // overwrite question; No draws another name. nullopt after 1000 attempts failed: the
    // caller shows TempFileFailureText(folder).
    std::optional<QString> MakeTempPath(const QString& folder);

    static constexpr int kTempPathAttempts = 1000;

private:
    // The chunk loop of the appends: read(chunk, size) fills chunk with the next size bytes.
    bool AppendToColumn(int32_t count, bool previewColumn, int slot, const ArchiveKey* seal,
                        const QString& memberName,
                        const std::function<bool(QByteArray&, int32_t)>& read);
    FetchResult Fetch(const QString& memberName, MemberLookup lookup, const QString& folder,
                      const QString& column, const QString& sizeColumn, SealedTo sealedTo);

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
};

} // namespace vimo
