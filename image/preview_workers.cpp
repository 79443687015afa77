#include "image/preview_workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace vimo {

PreviewWorkers::PreviewWorkers(int jobs, const ImageRoutines& routines)
    : routines_(routines),
      jobs_(jobs > 0 ? jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      // Two files a worker: one being made while the one made before waits to be stored.
      capacity_(jobs_ == 1 ? 1 : 2 * jobs_) {
    if (jobs_ == 1)
        return;
    threads_.reserve(static_cast<size_t>(jobs_));
    try {
        for (int i = 0; i < jobs_; ++i)
            threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for (a user's limit): the run goes on with
        // those it has, or on the caller's thread alone.
    }
    jobs_ = std::max(1, static_cast<int>(threads_.size()));
    capacity_ = threads_.empty() ? 1 : 2 * jobs_;
}

PreviewWorkers::~PreviewWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool PreviewWorkers::Full() const {
    std::lock_guard lock(mutex_);
    return nextTicket_ - nextTaken_ >= static_cast<uint64_t>(capacity_);
}

void PreviewWorkers::Submit(const QString& path, const QString& name) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(Task{nextTicket_++, path, name});
    }
    queued_.notify_one();
}

std::optional<StoredPreviewJpeg> PreviewWorkers::TakeNext(int waitMs) {
    std::unique_lock lock(mutex_);
    if (nextTaken_ == nextTicket_)
        return std::nullopt;
    if (threads_.empty()) {
        // One job: the oldest file is made here and now.
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++nextTaken_;
        lock.unlock();
        return MakeStoredPreviewJpeg(task.path, task.name, routines_);
    }
    const auto ready = [this] { return done_.count(nextTaken_) > 0; };
    if (!finished_.wait_for(lock, std::chrono::milliseconds(waitMs), ready))
        return std::nullopt;
    auto found = done_.find(nextTaken_);
    StoredPreviewJpeg result = std::move(found->second);
    done_.erase(found);
    ++nextTaken_;
    return result;
}

void PreviewWorkers::Work() {
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        StoredPreviewJpeg result = MakeStoredPreviewJpeg(task.path, task.name, routines_);
        {
            std::lock_guard lock(mutex_);
            done_.emplace(task.ticket, std::move(result));
        }
        finished_.notify_all();
    }
}

} // namespace vimo
