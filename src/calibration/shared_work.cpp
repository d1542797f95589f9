#include "shared_work.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace ostrel::calibration {
namespace {

// Outlives the call: the helper may first run after the caller has returned, and then only reads these counters.
struct Jobs {
    std::size_t count = 0;
    std::function<void(std::size_t)> job;  // called only for jobs taken while the caller still waits
    std::atomic<std::size_t> next{0};
    std::atomic<int> helperBusy{0};  // the helper holds a job, or is about to learn there is none left
};

void helperLoop(const std::shared_ptr<Jobs>& jobs) {
    for (;;) {
        // Announced before taking, so the caller, once it has seen the jobs run out, sees every job taken here.
        jobs->helperBusy.fetch_add(1);
        const std::size_t i = jobs->next.fetch_add(1);
        if (i < jobs->count) {
            jobs->job(i);
        }
        jobs->helperBusy.fetch_sub(1);
        jobs->helperBusy.notify_all();
        if (i >= jobs->count) {
            return;
        }
    }
}

}  // namespace

void runShared(std::size_t count, const std::function<void(std::size_t)>& job) {
    auto jobs = std::make_shared<Jobs>();
    jobs->count = count;
    jobs->job = job;
    try {
        std::thread([jobs] { helperLoop(jobs); }).detach();
    } catch (const std::system_error&) {
        // No helper: the caller does every job.
    }
    for (std::size_t i = jobs->next.fetch_add(1); i < count; i = jobs->next.fetch_add(1)) {
        job(i);
    }
    for (int busy = jobs->helperBusy.load(); busy != 0; busy = jobs->helperBusy.load()) {
        jobs->helperBusy.wait(busy);
    }
}

}  // namespace ostrel::calibration
