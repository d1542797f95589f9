#include "frame_worker.h"

#include <QEventLoop>
#include <QMetaObject>

namespace ostrel {

FrameWorker::FrameWorker() : thread_([this] { loop(); }) {}

FrameWorker::~FrameWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FrameWorker::run(const std::function<void()>& work) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        work();
        return;
    }
    QEventLoop waiting;
    bool done = false;
    const std::function<void()> job = [&] {
        work();
        std::lock_guard lock(mutex_);
        done = true;
        // Queued to the waiting thread: the loop quits once it runs, however early this comes. By name, so the
        // event is made and read inside Qt and carries nothing of ours: `done` under the lock is the hand-over.
        QMetaObject::invokeMethod(&waiting, "quit", Qt::QueuedConnection);
    };
    {
        std::lock_guard lock(mutex_);
        work_.push_back(&job);
    }
    wake_.notify_all();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (done) {
                break;
            }
        }
        waiting.exec();
    }
}

void FrameWorker::loop() {
    for (;;) {
        const std::function<void()>* work = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !work_.empty() || stopping_; });
            if (work_.empty()) {
                return;
            }
            work = work_.front();
            work_.pop_front();
        }
        (*work)();
    }
}

}  // namespace ostrel
