#pragma once
// The thread an acquired frame's chain (correction, save, copies) runs on. The UI thread hands it one piece of
// work at a time and keeps running its own events (paints, timers, the window manager, the operator's clicks)
// until the work is done; the link is meanwhile still waiting for the frame's end, so no new frame arrives.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel {

class FrameWorker {
public:
    FrameWorker();
    ~FrameWorker();  // joins; work handed over has finished by then
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Runs `work` on the worker thread and returns when it has finished. Called on a thread with a Qt event loop
    // (the UI thread), whose events are processed while it waits. Called on the worker thread itself (a stage
    // that hands work on), it runs the work there.
    void run(const std::function<void()>& work);

    // The runner that FrameStages takes.
    std::function<void(const std::function<void()>&)> runner() {
        return [this](const std::function<void()>& work) { run(work); };
    }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Oldest first. More than one only when a frame of another unit is handled while the UI thread waits.
    std::deque<const std::function<void()>*> work_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ostrel
