#pragma once
// Sealing an archive's plain members under its key, one member per transaction, so that a
// run stopped at any point leaves every member readable, plain or sealed.

#include "archive/archive_keys.h"

#include <QString>

#include <functional>

namespace vimo {

class ArchiveDatabase;

// What SealPlainMembers did.
struct SealOutcome {
    int sealed = 0;     // members whose file, preview or description was sealed now
    QString failedName; // the member that could not be sealed (the run stops there)
    bool ok() const { return failedName.isEmpty(); }
};

// Seals every value of the archive's members that is still plain (its file, its preview and
// its description): each member's row is written anew, sealed, and the old row deleted in one
// transaction. `pause` runs between chunks. Values that are sealed already stay as they are.
SealOutcome SealPlainMembers(ArchiveDatabase& db, const ArchiveKey& key,
                             const std::function<void()>& pause);

} // namespace vimo
