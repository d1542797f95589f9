#pragma once
// Makes written files durable off the operator's path: a file renamed into place is complete for every reader at
// once, and this thread then flushes it and its folder to disk. A flush that fails is kept for the caller to
// report.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_io.h"

namespace ostrel::correction {

class FileFlusher {
public:
    FileFlusher();
    // Flushes what is still queued, then stops.
    ~FileFlusher();
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;

    // Queues a flush of hostPath and of its folder; logicalPath names it in a failure. The file it replaced, when
    // held, is let go here after the flush, so freeing its storage costs the operator's path nothing.
    void flushLater(std::filesystem::path hostPath, std::string logicalPath, platform::HeldFile replaced = {});
    // Returns once every flush queued so far has been done.
    void waitIdle();
    // The logical paths whose flush failed since the last call.
    std::vector<std::string> takeFailures();

private:
    struct Job {
        std::filesystem::path hostPath;
        std::string logicalPath;
        platform::HeldFile replaced;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<std::string> failures_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

// Flushes one file and the folder that holds it; false when the file cannot be opened or flushed.
bool flushFileAndFolder(const std::filesystem::path& hostPath);

}  // namespace ostrel::correction
