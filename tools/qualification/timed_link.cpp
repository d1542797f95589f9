/*
 * Sits between the link library and the console's event handler, timing and counting image events
 * on the way through. setHandler stores the console's handler and registers timedHandler in its
 * place, which updates the marks and then forwards the event unchanged. The marks are atomics
 * shared by the whole process, so the getters can read them from another thread.
 */
#include "timed_link.h"

namespace ostrel::qualify {

namespace {

using Clock = std::chrono::steady_clock;

// The library takes a plain function, so the wrapped handler and the marks live here.
std::atomic<OSTREL_EventHandler> gConsoleHandler{nullptr};
std::atomic<Clock::rep> gLastComplete{0};
std::atomic<std::uint64_t> gProgress{0};
std::atomic<std::uint64_t> gFailed{0};
std::atomic<std::uint64_t> gCompleted{0};

int timedHandler(int unitId, int kind, void* record, int arg1, int arg2, int arg3) {
    if (kind == OSTREL_EVENT_IMAGE && record != nullptr) {
        const auto& r = *static_cast<const ImageEventRecord*>(record);
        // With EndFlag 0 the frame is complete once Received equals Total; EndFlag 1 completes it
        // whatever the counts. 50 of 100 with EndFlag 0 is progress.
        const bool complete =
            r.Status == OSTREL_IMAGE_DATA && ((r.Received == r.Total && r.EndFlag == 0) || r.EndFlag == 1);
        if (complete) {
            // Stamped before the count rises, so whoever sees the new count also finds its time.
            gLastComplete = Clock::now().time_since_epoch().count();
            ++gCompleted;
        } else if (r.Status == OSTREL_IMAGE_FAILED || r.Status == OSTREL_IMAGE_ABORTED) {
            ++gFailed;
        } else {
            ++gProgress;
        }
    }
    // Loaded once, so the null check and the call use the same pointer even if it is cleared
    // meanwhile.
    const OSTREL_EventHandler handler = gConsoleHandler;
    return handler != nullptr ? handler(unitId, kind, record, arg1, arg2, arg3) : 0;
}

}  // namespace

TimedLinkApi::TimedLinkApi() = default;

TimedLinkApi::~TimedLinkApi() {
    gConsoleHandler = nullptr;
}

int TimedLinkApi::setHandler(OSTREL_EventHandler handler) {
    // Stored before registering, so the first event already finds it.
    gConsoleHandler = handler;
    return inner_.setHandler(handler != nullptr ? &timedHandler : nullptr);
}

Clock::time_point TimedLinkApi::lastFrameComplete() const {
    return Clock::time_point(Clock::duration(gLastComplete.load()));
}

std::uint64_t TimedLinkApi::progressEvents() const {
    return gProgress;
}

std::uint64_t TimedLinkApi::completedFrames() const {
    return gCompleted;
}

std::uint64_t TimedLinkApi::failedFrames() const {
    return gFailed;
}

}  // namespace ostrel::qualify
