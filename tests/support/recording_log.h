#pragma once
// An EventLog that keeps every line in order. Safe to use from several threads.
#include <mutex>
#include <string>
#include <vector>

#include "event_log.h"

namespace ostrel::test {

class RecordingLog final : public EventLog {
public:
    void addLog(const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    // Oldest first.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace ostrel::test
