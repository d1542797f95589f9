/*
 * One worker takes jobs from a locked queue in order and flushes each with the lock released, so
 * callers can go on queueing during a slow disk write. The lock guards the queue, the failures and
 * both flags. Failures gather until takeFailures empties the list.
 */
#include "file_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace ostrel::correction {

bool flushFileAndFolder(const std::filesystem::path& hostPath) {
    const int file = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const bool flushed = ::fsync(file) == 0;
    ::close(file);
    const std::filesystem::path parent = hostPath.parent_path();
    // A bare name such as "a.raw" has an empty parent, so the current folder is flushed instead.
    const int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // The rename is already visible; a folder that cannot be flushed does not undo the file's flush.
        ::fsync(folder);
        ::close(folder);
    }
    return flushed;
}

FileFlusher::FileFlusher() : worker_([this] { run(); }) {}

FileFlusher::~FileFlusher() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or the worker could test the flag, miss the wake-up and sleep on
        // while join waits.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void FileFlusher::flushLater(std::filesystem::path hostPath, std::string logicalPath, platform::HeldFile replaced) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(hostPath), std::move(logicalPath), std::move(replaced)});
    }
    wake_.notify_one();
}

void FileFlusher::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::vector<std::string> FileFlusher::takeFailures() {
    std::lock_guard lock(mutex_);
    return std::exchange(failures_, {});
}

void FileFlusher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and everything queued is done
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job has left the queue but is not done; without this flag waitIdle would return too
        // early.
        busy_ = true;
        lock.unlock();
        const bool flushed = flushFileAndFolder(job.hostPath);
        // Released before locking again, so a slow release does not block flushLater.
        job.replaced.reset();
        lock.lock();
        busy_ = false;
        // Recorded before idle_ is signalled, so takeFailures called after waitIdle sees this
        // job's failure.
        if (!flushed) {
            failures_.push_back(std::move(job.logicalPath));
        }
        if (jobs_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace ostrel::correction
