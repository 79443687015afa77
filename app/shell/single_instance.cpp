/*
 * Wraps a QLockFile so that, between calls, lock_ is set only while this copy holds the lock.
 */
#include "app/shell/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace vimo {

SingleInstance::SingleInstance() : SingleInstance(DefaultLockPath()) {}

SingleInstance::SingleInstance(const QString& lockPath) : path_(lockPath) {}

SingleInstance::~SingleInstance() {
    Release();
}

QString SingleInstance::DefaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("vimoview.lock"));
}

bool SingleInstance::TryAcquire() {
    if (lock_ && lock_->isLocked())
        return true;
    lock_ = std::make_unique<QLockFile>(path_);
    // Staleness is decided by whether the owning process still runs, not by age.
    lock_->setStaleLockTime(0);
    // A timeout of 0 gives the answer at once instead of waiting for the other copy to end.
    if (lock_->tryLock(0))
        return true;
    lock_.reset();
    return false;
}

void SingleInstance::Release() {
    // The destructor calls this again after a normal quit, so it must do nothing when no lock is
    // held.
    if (lock_)
        lock_->unlock();
    lock_.reset();
}

} // namespace vimo
