#pragma once
// Reads a member's stored preview whole into memory, for the member list's thumbnails. It
// runs on a thread of its own over a connection of its own: give it an ArchiveDatabase opened
// for it alone, never the program's, whose slots belong to the commands.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vimo {

class ArchiveDatabase;
struct ArchiveKey;

// The largest stored preview read (a preview of at most 177 x 134 pixels is a few tens of
// kilobytes); a size column beyond it counts as damaged, so a damaged row cannot make the
// reader take all memory.
inline constexpr int32_t kLargestStoredPreview = 4 * 1024 * 1024;

struct StoredPreview {
    enum class Outcome {
        Read,       // jpeg holds the preview's plain bytes (empty for a member without one)
        Missing,    // the archive holds no member of that name
        Damaged,    // the value is shorter than its size column, a sealed value does not
                    // open, or its length is neither the plain nor the sealed one
        Unreadable, // the store could not be asked (a lost server, an engine error)
    };
    Outcome outcome = Outcome::Unreadable;
    QByteArray jpeg;
};

// The PreviewStuff bytes of the member of archive `archiveNumber` named exactly `name`, read
// in the blob transfer's chunks through the row's key. With `key` (the archive's, for a
// protected archive) a sealed value is opened chunk by chunk; a plain value is read as plain.
// Uses the database's last slot and closes it again; lets no pending events run.
StoredPreview ReadStoredPreview(ArchiveDatabase& db, int32_t archiveNumber, const QString& name,
                                const ArchiveKey* key);

} // namespace vimo
