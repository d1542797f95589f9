#pragma once
// Carries detector events from the link library's I/O thread to the UI thread, in order.
// Progress and band events are queued and the I/O thread goes on reading the panel at once, so a busy UI
// thread (a box, a long stage) never stalls a frame; a queued progress event that a newer one makes redundant
// is dropped (hand_over.h). For every other event (a frame's end, connection results, disconnection, register
// reports) the I/O thread waits until the UI thread has handled it and everything queued before it, so the
// frame buffer is not refilled while the UI reads it and modal boxes raised by the handler work. Once shutdown
// begins, waiting threads are released at once and queued and later events are dropped.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <QObject>

#include "detector_event.h"

namespace ostrel {

class DetectorEventHandler;

class EventBridge : public QObject {
    Q_OBJECT
public:
    // Must be created on the UI thread. Becomes the target of OnDetectorEvent.
    explicit EventBridge(DetectorEventHandler& handler);
    ~EventBridge() override;

    // No more events are handled; threads waiting for the UI return 0.
    void beginShutdown();

    // Entry from the link library (any thread).
    int deliver(int unitId, int kind, const void* record);

    // Threads now waiting in deliver() for the UI thread (a test quits while the link waits).
    int waitingForUi();

    // The function registered with the link library.
    static int onDetectorEvent(int unitId, int kind, void* record, int arg1, int arg2, int arg3);

private:
    struct Pending;

    // Runs on the UI thread, once per event queued by deliver().
    Q_INVOKABLE void handleNext();

    DetectorEventHandler& handler_;
    std::mutex mutex_;
    std::condition_variable handled_;
    // Events handed over and not yet taken by the UI thread, oldest first; one posted handleNext per entry. Each
    // event travels only under mutex_, never inside the posted call, so the hand-over is ordered by our own lock
    // (and ThreadSanitizer sees that the link's writes before an event come before the UI's reads after it).
    std::deque<std::shared_ptr<Pending>> queue_;
    bool closing_ = false;
    int waiting_ = 0;
};

}  // namespace ostrel

extern "C" int OnDetectorEvent(int unitId, int kind, void* record, int arg1, int arg2, int arg3);
