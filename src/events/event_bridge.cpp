/*
 * Hands events from the link library to the handler on the UI thread through a locked queue.
 * deliver() copies the record, queues it and posts one handleNext(), which takes the oldest entry
 * and runs the handler. Where the event calls for it, deliver() then sleeps until its entry is
 * done or shutdown begins. mutex_ guards the queue, the entries in it and both flags and counters
 * shared by the threads.
 */
#include "event_bridge.h"

#include <atomic>
#include <memory>

#include <QThread>

#include "detector_event_handler.h"
#include "hand_over.h"

namespace ostrel {

namespace {
// The handler the library calls has no user argument; this is the one
// console that receives its events.
std::atomic<EventBridge*> activeBridge{nullptr};

}  // namespace

// Shared by the queue, handleNext() and the waiting thread, because a waiter released by shutdown
// may leave while the UI thread is still handling its entry.
struct EventBridge::Pending {
    int unitId = 0;
    int kind = 0;
    EventRecord record;
    bool waited = false;  // the I/O thread waits for the result
    bool done = false;
    int result = 0;
};

EventBridge::EventBridge(DetectorEventHandler& handler) : handler_(handler) {
    activeBridge.store(this);
}

EventBridge::~EventBridge() {
    beginShutdown();
    // The exchange clears the pointer only if it still names this bridge, so a bridge created
    // later stays active. It needs a local copy because a failed exchange overwrites its first
    // argument.
    EventBridge* self = this;
    activeBridge.compare_exchange_strong(self, nullptr);
}

void EventBridge::beginShutdown() {
    {
        // Setting the flag under the lock keeps a thread that is about to sleep from missing the
        // notification.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    handled_.notify_all();
}

int EventBridge::deliver(int unitId, int kind, const void* record) {
    EventRecord copy = copyEventRecord(kind, record);
    // Already on the UI thread, so the handler is called directly; waiting here for handleNext()
    // would block the very thread that has to run it.
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) {
                return 0;
            }
        }
        return handler_.handle(unitId, kind, copy);
    }

    const bool waits = handOverWaits(kind, copy);
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            return 0;
        }
        // Not yet taken by the UI thread, so it can still be replaced: the queue stays short however
        // long the UI thread is away (at most a few entries per band of a frame).
        if (!waits && !queue_.empty()) {
            Pending& last = *queue_.back();
            // Only the newest entry is compared, so no event moves ahead of another. An entry with
            // a waiting thread is left alone, since that thread needs its own result. The replaced
            // entry already has a handleNext() posted, so returning here keeps one call per entry.
            if (!last.waited && last.unitId == unitId && supersedes(kind, copy, last.kind, last.record)) {
                last.kind = kind;
                last.record = std::move(copy);
                return 0;
            }
        }
        pending = std::make_shared<Pending>(Pending{unitId, kind, std::move(copy), waits});
        queue_.push_back(pending);
    }
    QMetaObject::invokeMethod(this, "handleNext", Qt::QueuedConnection);
    if (!waits) {
        return 0;
    }

    std::unique_lock lock(mutex_);
    ++waiting_;
    // The UI thread may have finished before this lock is taken; testing done first avoids
    // sleeping for a notification already sent. A finished result is returned even if shutdown has
    // begun.
    handled_.wait(lock, [&] { return pending->done || closing_; });
    --waiting_;
    return pending->done ? pending->result : 0;
}

int EventBridge::waitingForUi() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void EventBridge::handleNext() {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return;
        }
        pending = std::move(queue_.front());
        queue_.pop_front();
        if (closing_) {
            pending->done = true;
            handled_.notify_all();
            return;
        }
    }
    // Runs without the lock: a box opened by the handler spins a nested event loop that can enter
    // handleNext() again, and the link's thread must still be able to queue events.
    const int result = handler_.handle(pending->unitId, pending->kind, pending->record);
    {
        std::lock_guard lock(mutex_);
        pending->result = result;
        pending->done = true;
    }
    // Wakes all waiters, since they share one condition variable; each checks its own entry and
    // sleeps on if it is not done.
    handled_.notify_all();
}

// With no bridge alive the event is dropped and answered with 0.
int EventBridge::onDetectorEvent(int unitId, int kind, void* record, int, int, int) {
    EventBridge* bridge = activeBridge.load();
    return bridge != nullptr ? bridge->deliver(unitId, kind, record) : 0;
}

}  // namespace ostrel

extern "C" int OnDetectorEvent(int unitId, int kind, void* record, int arg1, int arg2, int arg3) {
    return ostrel::EventBridge::onDetectorEvent(unitId, kind, record, arg1, arg2, arg3);
}
