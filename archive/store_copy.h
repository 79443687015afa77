#pragma once
// Copying a whole archive database from one store to another: a file to a server database,
// a server database to a file or to another server database. Every row goes across with its
// values as they are stored (a protected archive's sealed values and key record included),
// long values a chunk at a time.

#include <QString>
#include <functional>

namespace vimo {

class ArchiveDatabase;

// Copies the open database `source` into `target`, a file name or a server URI, as one state
// of the source (a snapshot read in one transaction). A file target is made anew beside its
// name and put in place, replacing a file of that name, only when whole; a server target gets
// the tables when it has none and must hold no archive or member. All or nothing: on failure
// the target is as it was, and *error says why. `pause` runs between chunks.
bool CopyStore(ArchiveDatabase& source, const QString& target, QString* error,
               const std::function<void()>& pause = {});

} // namespace vimo
