#pragma once
// An EventLog that keeps every line in order. Safe to use from several threads.
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "event_log.h"

namespace ostrel::test {

class RecordingLog final : public EventLog {
public:
    RecordingLog() = default;
    // Lines equal to one of `ignored` are not kept, e.g. the per-frame "Recv Image Success".
    explicit RecordingLog(std::vector<std::string> ignored) : ignored_(std::move(ignored)) {}

    void addLog(const std::string& message) override {
        if (std::find(ignored_.begin(), ignored_.end(), message) != ignored_.end()) {
            return;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    // Oldest first.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool has(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    const std::vector<std::string> ignored_{};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace ostrel::test
