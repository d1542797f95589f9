#pragma once
// Sends the queued images to every configured archive and asks for their
// commitment, on a thread of its own: an archive that cannot be reached is
// tried again with growing waits; an image the archive refuses waits for the
// operator; local copies go only when committed and old enough. Nothing is
// lost when the process ends at any moment: the queue says where it stood.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive_settings.h"

namespace ostrel::archive {

class CommitmentListener;
class OutboundQueue;

struct OutboundWorkerOptions {
    std::filesystem::path queueFile;
    platform::ArchiveSettings settings;
    // Seconds since the epoch; tests may hand in their own.
    std::function<std::int64_t()> now;
    // Called on the worker's thread after the queue changed (to refresh a view) and for each line worth logging.
    std::function<void()> changed;
    std::function<void(const std::string&)> log;
    int batchSize = 20;
};

class OutboundWorker {
public:
    explicit OutboundWorker(OutboundWorkerOptions options);
    ~OutboundWorker();
    OutboundWorker(const OutboundWorker&) = delete;
    OutboundWorker& operator=(const OutboundWorker&) = delete;

    // Opens the queue, the commitment listener when a port is set, and starts the thread. Empty on success.
    std::string start();
    // Ends the thread after the exchange under way; what is left stays queued.
    void stop();
    // Looks at the queue now (an image was queued, the operator asked for a retry).
    void wake();

    // One pass over every archive, on the caller's thread (the thread calls this); for tests without a thread.
    void runOnce();

private:
    std::string open();
    void run();
    void send(const platform::ServerAddress& archive);
    void commit(const platform::ServerAddress& archive);
    void tidy();
    void tell(const std::string& line);

    OutboundWorkerOptions options_;
    std::unique_ptr<OutboundQueue> queue_;
    std::unique_ptr<CommitmentListener> listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace ostrel::archive
