/*
 * Collects link events in one shared list and lets a test block until a wanted one is there. The
 * handler copies the event, appends it under the mutex and then wakes the waiting threads. waitFor
 * searches the whole list, so an event that arrived before the wait began is found as well. Events
 * stay until clear(), which is why an old one can satisfy a later wait.
 */
#pragma once
// Every event the real link library raises, kept in order with a copy of its record. The library takes a plain
// function as its handler, so there is one recorder per process: pass LinkEventRecorder::handler to
// OSTREL_NetworkCallback and clear it between tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ostrel_module.h"

namespace ostrel::test {

// Only the member that belongs to kind is filled and the rest keep their defaults, so check kind
// before reading one. A connect of 0 may be a delivered 0, another kind of event or a null record.
struct LinkEvent {
    int unit = -1;
    int kind = -1;
    std::int32_t connect = 0;
    StatusRecord status{};
    GateModeFields gateMode{};
    ImageEventRecord image{};
};

class LinkEventRecorder {
public:
    static LinkEventRecorder& instance() {
        static LinkEventRecorder recorder;
        return recorder;
    }
    static int handler(int unit, int kind, void* record, int, int, int) {
        // Copies the record by value before returning, since the pointer need not stay valid after
        // the call. A null record still yields an event, with default contents.
        LinkEvent e;
        e.unit = unit;
        e.kind = kind;
        if (kind == OSTREL_EVENT_CONNECT_RESULT && record) {
            e.connect = *static_cast<std::int32_t*>(record);
        }
        if (kind == OSTREL_EVENT_STATUS_REPORT && record) {
            e.status = *static_cast<StatusRecord*>(record);
        }
        if (kind == OSTREL_EVENT_GATEMODE_REPORT && record) {
            e.gateMode = *static_cast<GateModeFields*>(record);
        }
        if (kind == OSTREL_EVENT_IMAGE && record) {
            e.image = *static_cast<ImageEventRecord*>(record);
        }
        LinkEventRecorder& self = instance();
        {
            // The block ends the lock before notify_all, so a woken thread does not run straight
            // into a mutex that is still held.
            std::lock_guard lock(self.mutex_);
            self.events_.push_back(e);
        }
        self.changed_.notify_all();
        return 0;
    }

    // Waits until an event of this unit satisfies pred; returns the first such.
    std::optional<LinkEvent> waitFor(int unit, const std::function<bool(const LinkEvent&)>& pred,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        std::optional<LinkEvent> found;
        // The condition is tested before the first sleep, after each wake-up and once more at the
        // time limit, so a limit of zero just checks the present list. pred runs with the mutex
        // held and must not call back into the recorder, or it would deadlock.
        changed_.wait_for(lock, limit, [&] {
            // The search restarts at the oldest event and removes nothing: waiting twice for the
            // same kind gives the same event twice unless clear() comes between.
            for (const LinkEvent& e : events_) {
                if (e.unit == unit && pred(e)) {
                    // A copy, because a reference into the vector could dangle once the lock is
                    // released and more events arrive.
                    found = e;
                    return true;
                }
            }
            return false;
        });
        // Empty when the limit passed without a match.
        return found;
    }
    std::optional<LinkEvent> waitFor(int unit, int kind, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return waitFor(
            unit, [kind](const LinkEvent& e) { return e.kind == kind; }, limit);
    }
    std::vector<LinkEvent> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<LinkEvent> eventsOf(int unit) const {
        std::lock_guard lock(mutex_);
        std::vector<LinkEvent> out;
        for (const LinkEvent& e : events_) {
            if (e.unit == unit) {
                out.push_back(e);
            }
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LinkEvent> events_;
};

}  // namespace ostrel::test
