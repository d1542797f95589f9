/*
 * Writes extra image copies on a worker thread so that the submitting thread need not wait for the
 * disk. submit() queues a job under mutex_ and signals wake_; run() takes jobs in order and
 * signals space_ after each. The destructor lets the worker empty the queue before joining it.
 */
#include "extra_format_writer.h"

#include <utility>

namespace ostrel::correction {

ExtraFormatWriter::ExtraFormatWriter(FailureSink onFailures)
    : onFailures_(std::move(onFailures)), worker_([this] { run(); }) {}

ExtraFormatWriter::~ExtraFormatWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ExtraFormatWriter::submit(std::span<const std::uint16_t> frame, std::vector<ExtraCopy> copies) {
    // The pixels are copied, so the caller may change or release its frame once this returns. The
    // copy is made before locking, and a full queue makes the caller wait.
    Job job{std::vector<std::uint16_t>(frame.begin(), frame.end()), std::move(copies)};
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return jobs_.size() < kMaxQueuedFrames; });
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ExtraFormatWriter::waitIdle() {
    std::unique_lock lock(mutex_);
    // busy_ covers the job already taken off the queue but still being written.
    space_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void ExtraFormatWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and everything queued is written
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        std::vector<std::string> failures;
        for (const ExtraCopy& copy : job.copies) {
            const image_files::FileResult result = image_files::writeImageFile(copy.hostPath, job.frame, copy.options);
            if (!result) {
                failures.push_back(copy.logicalPath + " not written: " + result.message);
            }
        }
        // Frees the frame's memory before the sink runs, which happens on this thread with mutex_
        // unlocked.
        job = {};
        if (!failures.empty() && onFailures_) {
            onFailures_(std::move(failures));
        }
        lock.lock();
        busy_ = false;
        // Both submit() and waitIdle() wait on space_, so waking just one could miss the one that
        // can go on.
        space_.notify_all();
    }
}

}  // namespace ostrel::correction
