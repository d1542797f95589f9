/*
 * Carries calls from another thread to the UI thread and blocks the caller until each has run.
 * call queues a pointer to an entry on its own stack, posts a runPending event and waits;
 * runPending takes entries oldest first and marks each one done. The log, message and display
 * wrappers send their calls this way, and results come back through locals captured by reference.
 */
#include "ui_thread_services.h"

#include <QMetaObject>
#include <QThread>

namespace ostrel {

void UiThreadCalls::call(const std::function<void()>& work) {
    // Waiting here would block the very thread that has to run the work, so it runs at once, ahead
    // of any entries still queued.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    Pending pending{&work};
    {
        std::lock_guard lock(mutex_);
        // Queued before the event is posted, so that event cannot run too early and miss it. An
        // earlier runPending may already take it, which does no harm.
        pending_.push_back(&pending);
    }
    QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // The predicate also covers work that finished before the wait began. notify_all wakes every
    // waiting caller, and each checks its own entry.
    finished_.wait(lock, [&pending] { return pending.done; });
}

void UiThreadCalls::runPending() {
    for (;;) {
        Pending* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                return;
            }
            next = pending_.front();
            // Taken off before the work runs and with the lock released afterwards, so a box that
            // turns the event loop can let a nested runPending serve other entries without running
            // this one twice.
            pending_.pop_front();
        }
        (*next->work)();
        {
            std::lock_guard lock(mutex_);
            // Once the lock is released the caller may return and its entry is gone, so next must
            // not be touched after this block.
            next->done = true;
        }
        finished_.notify_all();
    }
}

void UiThreadLog::addLog(const std::string& message) {
    ui_.call([&] { log_.addLog(message); });
}

void UiThreadMessages::setApplicationTitle(const std::string& title) {
    ui_.call([&] { messages_.setApplicationTitle(title); });
}

std::string UiThreadMessages::applicationTitle() const {
    std::string title;
    ui_.call([&] { title = messages_.applicationTitle(); });
    return title;
}

std::string UiThreadMessages::captionFor(platform::CaptionSource source) const {
    std::string caption;
    ui_.call([&] { caption = messages_.captionFor(source); });
    return caption;
}

void UiThreadMessages::messageBox(const platform::MessageBoxRequest& request) {
    ui_.call([&] { messages_.messageBox(request); });
}

bool UiThreadMessages::askYesNo(const platform::MessageBoxRequest& request) {
    bool yes = false;
    ui_.call([&] { yes = messages_.askYesNo(request); });
    return yes;
}

std::optional<std::string> UiThreadMessages::saveFile(const platform::SaveFileRequest& request) {
    std::optional<std::string> path;
    ui_.call([&] { path = messages_.saveFile(request); });
    return path;
}

std::optional<std::string> UiThreadMessages::pickFolder(const std::string& title, const std::string& startFolder) {
    std::optional<std::string> folder;
    ui_.call([&] { folder = messages_.pickFolder(title, startFolder); });
    return folder;
}

void UiThreadMessages::beep(int frequencyHz, int durationMs) {
    ui_.call([&] { messages_.beep(frequencyHz, durationMs); });
}

void UiThreadMessages::sleepMs(int milliseconds) {
    ui_.call([&] { messages_.sleepMs(milliseconds); });
}

std::optional<platform::LocalDateTime> UiThreadMessages::localTime() const {
    std::optional<platform::LocalDateTime> time;
    ui_.call([&] { time = messages_.localTime(); });
    return time;
}

void UiThreadDisplay::buildDisplayFrame(int band, int refreshFlag) {
    ui_.call([&] { display_.buildDisplayFrame(band, refreshFlag); });
}

void UiThreadDisplay::paintDisplay() {
    ui_.call([&] { display_.paintDisplay(); });
}

void UiThreadDisplay::showFrame(const Frame& frame) {
    // The frame goes over by reference; the calling stage is held in call until showFrame returns,
    // so the reference stays valid.
    ui_.call([&] { display_.showFrame(frame); });
}

}  // namespace ostrel
