#include "work_sharing.h"

#include <atomic>
#include <memory>
#include <thread>

namespace ostrel::image_correction {
namespace {

// Outlives the call: the helper may first run after the caller has returned, and then only reads these counters.
struct Jobs {
    Jobs(std::size_t c, PieceJob j) : count(c), job(j) {}
    std::size_t count;
    PieceJob job;  // called only for jobs taken while the caller still waits
    std::atomic<std::size_t> next{0};
    std::atomic<int> helperBusy{0};  // the helper holds a job, or is about to learn there is none left
};

void helperLoop(const std::shared_ptr<Jobs>& jobs) {
    for (;;) {
        // Announced before taking, so the caller, once it has seen the jobs run out, sees every job taken here.
        jobs->helperBusy.fetch_add(1);
        const std::size_t k = jobs->next.fetch_add(1);
        if (k < jobs->count) {
            jobs->job(1, k);
        }
        jobs->helperBusy.fetch_sub(1);
        jobs->helperBusy.notify_all();
        if (k >= jobs->count) {
            return;
        }
    }
}

bool secondCoreAvailable() {
    return std::thread::hardware_concurrency() != 1;  // 0 means unknown: try
}

}  // namespace

void runPieces(std::size_t count, PieceJob job) noexcept {
    if (count == 0) {
        return;
    }
    std::shared_ptr<Jobs> jobs;
    if (count > 1 && secondCoreAvailable()) {
        try {
            jobs = std::make_shared<Jobs>(count, job);
            std::thread([jobs] { helperLoop(jobs); }).detach();
        } catch (...) {
            jobs.reset();  // no memory or no thread: the caller does every job
        }
    }
    if (!jobs) {
        for (std::size_t k = 0; k < count; ++k) {
            job(0, k);
        }
        return;
    }
    for (std::size_t k = jobs->next.fetch_add(1); k < count; k = jobs->next.fetch_add(1)) {
        job(0, k);
    }
    for (int busy = jobs->helperBusy.load(); busy != 0; busy = jobs->helperBusy.load()) {
        jobs->helperBusy.wait(busy);
    }
}

}  // namespace ostrel::image_correction
