#pragma once
// Pieces shared by the link tests: a Qt application for the whole program, a
// recording event log and a console context over test doubles.
#include <gtest/gtest.h>

#include "qt_test_application.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console_context.h"
#include "display_operations.h"
#include "drive_paths.h"
#include "event_log.h"
#include "fake_link_api.h"
#include "recording_message_service.h"

namespace ostrel::test {

using QtEnvironment = QtApplicationEnvironment;

class RecordingLog final : public EventLog {
public:
    void addLog(const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct DisplayCall {
    int band = 0;
    int refreshFlag = 0;  // -1 marks a paint
    bool operator==(const DisplayCall&) const = default;
};

class RecordingDisplay final : public DisplayOperations {
public:
    void buildDisplayFrame(int band, int refreshFlag) override { calls.push_back({band, refreshFlag}); }
    void paintDisplay() override { calls.push_back({0, -1}); }
    std::vector<DisplayCall> calls;
};

// A console context over a fake link, a recording message service and log,
// with a drive C of its own (nothing is written there unless a page asks).
struct TestConsole {
    TestConsole() : root(makeRoot()), drives(root / "C") { state.acquisitionBuffer.assign(kFrameBufferBytes, 0); }
    ~TestConsole() {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    static std::filesystem::path makeRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-link-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
    }

    std::filesystem::path root;
    ConsoleState state;
    FakeLinkApi link;
    RecordingMessageService messages;
    platform::DrivePaths drives;
    RecordingLog log;
    ConsoleContext ctx{state, link, messages, drives, log, "test-link-secret"};
};

}  // namespace ostrel::test
