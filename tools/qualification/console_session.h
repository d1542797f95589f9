#pragma once
// The real console (CDQDlg with its pages, stages and the real link library) run offscreen against the simulator
// process, driven as an operator would: buttons and page commands, never its internals. Every wait is bounded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_dialog.h"
#include "harness_messages.h"
#include "simulator_process.h"
#include "timed_link.h"

class QTimer;

namespace ostrel::qualify {

using Millis = std::chrono::milliseconds;

// Runs the UI thread's events until done() holds or the limit passes; true when it held.
bool pumpUntil(const std::function<bool()>& done, Millis limit);
// Runs the UI thread's events for a while.
void pumpFor(Millis time);

// Ends the step name of a stage that runs at the same time as the next one (not part of the latency's sum).
inline constexpr std::string_view kAlongside = " (alongside the next stage)";

// Timings of one acquired frame, from the stage and step hooks.
struct FrameTiming {
    double latencyMs = 0;  // complete-frame event on the link's thread to the painted picture
    std::map<std::string, double> stepMs;
};

enum class AcquireOutcome { Saved, Failed, Stopped, TimedOut };
std::string_view outcomeName(AcquireOutcome outcome);

class ConsoleSession {
public:
    ConsoleSession(TimedLinkApi& link, HarnessMessages& messages, platform::DrivePaths drives);
    ~ConsoleSession();

    // A fresh console: start-up (Load Value, Connect, Initial, one Acquisition), then every correction on and
    // rotation 90. False when it did not come up connected with its start-up frame received.
    bool open(std::string* error);
    // QUIT: the button, then the console is destroyed as the application does once its dialog returns.
    void quit();
    bool isOpen() const { return console_ != nullptr; }
    CDQDlg& console() { return *console_; }

    // Sets the file name field and presses Acquisition; waits until the frame is saved and shown, failed, or
    // stopped by the chain.
    AcquireOutcome acquire(const std::string& fileName, Millis limit);
    // Presses Acquisition without waiting.
    void pressAcquisition(const std::string& fileName);
    // Disconnect (when connected), then Connect; true once the link reports the connection.
    bool reconnect(Millis limit);
    bool connected() const;

    // The event log: rows added since `mark` (oldest first), and its size as a mark.
    std::size_t logMark() const;
    std::vector<std::string> logSince(std::size_t mark) const;
    int logCount(const std::string& message) const;

    // The last acquired frame's timings; cleared by each acquire.
    const FrameTiming& lastTiming() const { return timing_; }
    // Longest gap between two ticks of a 10 ms UI timer since the last reset: how long the window was frozen.
    double longestStallMs() const { return longestStallMs_; }
    void resetStallWatch();

    std::string imageFolder() const;  // host path

private:
    void onStage(const FrameStage& stage, std::chrono::nanoseconds elapsed);

    TimedLinkApi& link_;
    HarnessMessages& messages_;
    platform::DrivePaths drives_;
    std::unique_ptr<CDQDlg> console_;
    QTimer* heartbeat_ = nullptr;
    std::chrono::steady_clock::time_point lastTick_;
    double longestStallMs_ = 0;
    FrameTiming timing_;
    FrameTiming building_;
    std::uint64_t framesShown_ = 0;
};

}  // namespace ostrel::qualify
