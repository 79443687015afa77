// Compaction of the open database in place, under the engine's own locking and journal.

#include "archive/database.h"

#include <sqlite3.h>

namespace vimo {

namespace {

// Watches a running compaction for the moment it holds the file locked.
struct LockWatch {
    sqlite3* db = nullptr;
    const std::function<void()>* hook = nullptr;
    bool fired = false;
};

int OnProgress(void* arg) {
    auto* watch = static_cast<LockWatch*>(arg);
    if (watch->fired)
        return 0;
    int lock = SQLITE_LOCK_NONE;
    if (sqlite3_file_control(watch->db, "main", SQLITE_FCNTL_LOCKSTATE, &lock) == SQLITE_OK &&
        lock == SQLITE_LOCK_EXCLUSIVE) {
        watch->fired = true;
        (*watch->hook)();
    }
    return 0;
}

} // namespace

bool ArchiveDatabase::Compact(QString* errorText) {
    // The engine refuses to compact beside a statement still in progress.
    for (auto& slot : recordsetSlots_)
        slot.reset();
    if (server_) {
        // Large objects that no member holds any more (left by a client of another program
        // that deleted rows without them) go first; VACUUM then gives the space of the dead
        // rows back. Objects of members still being added are not seen: they are made in the
        // adding transaction, which has not committed.
        QString error;
        const bool compacted =
            Execute(QStringLiteral("SELECT lo_unlink(m.oid) FROM pg_largeobject_metadata m "
                                   "WHERE NOT EXISTS (SELECT 1 FROM Graphics g WHERE "
                                   "g.FileStuff = m.oid)"),
                    {}, nullptr, &error) &&
            Execute(QStringLiteral("VACUUM"), {}, nullptr, &error);
        if (!compacted && errorText)
            *errorText = error;
        return compacted;
    }
    if (!currentDatabase_) {
        if (errorText)
            *errorText = sql::ErrorText(nullptr);
        return false;
    }
    sqlite3* db = currentDatabase_.get();
    LockWatch watch{db, &compactionHook_, false};
    if (compactionHook_)
        sqlite3_progress_handler(db, 1, OnProgress, &watch);
    // VACUUM rewrites the file through the rollback journal while it holds the file locked:
    // other connections wait for it (and it for them), none loses a commit, and a kill
    // midway leaves the old content for the next open to restore.
    QString error;
    const bool compacted = sql::Execute(db, QStringLiteral("VACUUM"), {}, &error);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (!compacted && errorText)
        *errorText = error;
    return compacted;
}

} // namespace vimo
