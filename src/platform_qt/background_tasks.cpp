/*
 * Each run() starts a thread that does the work, queues its end in finished_ and wakes
 * runFinished() on the owning thread, which joins the thread and runs the end. Only finished_ is
 * guarded by mutex_; threads_ is not, so run() belongs on the owning thread.
 */
#include "background_tasks.h"

#include <QMetaObject>

namespace ostrel::platform {

BackgroundTasks::~BackgroundTasks() {
    for (auto& [task, thread] : threads_) {
        thread.join();
    }
}

void BackgroundTasks::run(std::function<void()> work, std::function<void()> then) {
    const std::uint64_t task = nextTask_++;
    threads_.emplace(task, std::thread([this, task, work = std::move(work), then = std::move(then)]() mutable {
                         // An exception leaving work() would end the process, as it runs at the
                         // top of a thread.
                         work();
                         {
                             const std::lock_guard lock(mutex_);
                             finished_.emplace_back(task, std::move(then));
                         }
                         QMetaObject::invokeMethod(this, "runFinished", Qt::QueuedConnection);
                     }));
}

void BackgroundTasks::post(std::function<void()> then) {
    {
        const std::lock_guard lock(mutex_);
        finished_.emplace_back(0, std::move(then));
    }
    QMetaObject::invokeMethod(this, "runFinished", Qt::QueuedConnection);
}

void BackgroundTasks::runFinished() {
    std::deque<std::pair<std::uint64_t, std::function<void()>>> ready;
    {
        const std::lock_guard lock(mutex_);
        // Taking the whole queue lets the ends run without the lock, so they may call post() or
        // run() themselves.
        ready.swap(finished_);
    }
    for (auto& [task, then] : ready) {
        if (auto found = threads_.find(task); found != threads_.end()) {
            found->second.join();  // it has nothing left to do but return
            threads_.erase(found);
        }
        then();
    }
}

}  // namespace ostrel::platform
