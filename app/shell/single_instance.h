#pragma once
// One running copy per user: a lock file in the user's runtime folder. A lock left by a
// copy that died is taken over.

#include <QString>
#include <memory>

class QLockFile;

namespace vimo {

class SingleInstance {
public:
    // The default lock lives in the runtime folder (XDG_RUNTIME_DIR), else the temp folder.
    SingleInstance();
    explicit SingleInstance(const QString& lockPath);
    ~SingleInstance();

    // True when this process now holds the lock (or already held it).
    bool TryAcquire();
    void Release();

    static QString DefaultLockPath();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace vimo
