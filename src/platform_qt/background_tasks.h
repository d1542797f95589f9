#pragma once
// Runs slow work (a network exchange) on a thread of its own and its end back on the thread that owns this object,
// so the window never waits for a server. Work that ends after this object went has no end to run; the
// destructor waits for the work under way, which its own timeouts bound.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QObject>

namespace ostrel::platform {

class BackgroundTasks : public QObject {
    Q_OBJECT
public:
    explicit BackgroundTasks(QObject* parent = nullptr) : QObject(parent) {}
    ~BackgroundTasks() override;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    void run(std::function<void()> work, std::function<void()> then);
    // Runs `then` on the owning thread soon; callable from any thread.
    void post(std::function<void()> then);

private:
    // The ends handed over under our own lock (the thread sanitizer sees it), Qt's queued call only wakes us.
    Q_INVOKABLE void runFinished();

    std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> finished_;  // task 0: posted, no thread
    std::map<std::uint64_t, std::thread> threads_;
    std::uint64_t nextTask_ = 1;
};

}  // namespace ostrel::platform
