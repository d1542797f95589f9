#pragma once
// Writes the TIFF and DICOM copies of saved frames on a thread of its own, so the operator's picture does not wait
// for two more whole-file writes and their flush to disk. Each frame is copied in; the caller's buffer is free as
// soon as submit returns. A bounded queue keeps memory in check: submit waits while it is full. The destructor
// writes everything still queued before it returns, so no accepted frame is lost when the console closes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image_file.h"

namespace ostrel::correction {

struct ExtraCopy {
    std::string logicalPath;  // names the file in a failure
    std::filesystem::path hostPath;
    image_files::WriteOptions options;
};

class ExtraFormatWriter {
public:
    // Called on the writer's thread after each frame whose copies were not all written, with one line per
    // failed copy ("<logical path> not written: <reason>").
    using FailureSink = std::function<void(std::vector<std::string> failures)>;

    static constexpr std::size_t kMaxQueuedFrames = 3;

    explicit ExtraFormatWriter(FailureSink onFailures);
    ~ExtraFormatWriter();
    ExtraFormatWriter(const ExtraFormatWriter&) = delete;
    ExtraFormatWriter& operator=(const ExtraFormatWriter&) = delete;

    void submit(std::span<const std::uint16_t> frame, std::vector<ExtraCopy> copies);
    // Returns once every frame submitted so far has been written (and its failures handed to the sink).
    void waitIdle();

private:
    struct Job {
        std::vector<std::uint16_t> frame;
        std::vector<ExtraCopy> copies;
    };
    void run();

    FailureSink onFailures_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable space_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace ostrel::correction
