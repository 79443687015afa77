#pragma once
// Makes the stored previews of many files on worker threads, handing them back in the order
// the files went in. The work is bounded: at most capacity() files are queued, being made or
// waiting to be taken at once, so memory does not grow with the number of files. The workers
// use only the stateless loads (MakeStoredPreviewJpeg): never the engine's slots.

#include "image/stored_preview.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vimo {

class PreviewWorkers {
public:
    // jobs worker threads; 0 (or less) one per core. With one job no thread is started: the
    // preview is made on the caller's thread when it is taken, so the run uses one core. Where
    // the system starts fewer threads, jobs() says how many run (1: none, as with one job).
    explicit PreviewWorkers(int jobs, const ImageRoutines& routines = ImageRoutines::Library());
    // Drops what is still queued and waits for the files being made.
    ~PreviewWorkers();
    PreviewWorkers(const PreviewWorkers&) = delete;
    PreviewWorkers& operator=(const PreviewWorkers&) = delete;

    int jobs() const { return jobs_; }
    int capacity() const { return capacity_; }
    // True while capacity() files are in the works: Submit must wait for a TakeNext.
    bool Full() const;
    // Queues a file (its type from name). Call only when not Full.
    void Submit(const QString& path, const QString& name);
    // The preview of the oldest file submitted and not yet taken, waiting at most waitMs for
    // it; nullopt while it is not ready (or nothing was submitted).
    std::optional<StoredPreviewJpeg> TakeNext(int waitMs);

private:
    struct Task {
        uint64_t ticket = 0;
        QString path;
        QString name;
    };
    void Work();

    const ImageRoutines& routines_;
    int jobs_;
    int capacity_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Task> tasks_;
    std::map<uint64_t, StoredPreviewJpeg> done_;
    uint64_t nextTicket_ = 0;
    uint64_t nextTaken_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vimo
