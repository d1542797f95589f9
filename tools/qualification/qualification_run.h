#pragma once
// One qualification run: a private drive with a calibration set, the simulator process, the console, then the
// sections asked for, each giving a part of the report.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console_session.h"
#include "expected_frame.h"
#include "harness_messages.h"
#include "simulator_process.h"
#include "timed_link.h"

namespace ostrel::qualify {

struct RunOptions {
    int frames = 500;      // throughput: acquisitions back to back
    int soakFrames = 500;  // soak: acquisitions, each checked
    bool throughput = true;
    bool soak = true;
    bool faults = true;
    std::uint64_t seed = 1;
    std::filesystem::path simulator;
    std::filesystem::path calibrationTool;
    std::filesystem::path workFolder;  // the private drive and the logs
    bool mountsAllowed = false;        // a private mount namespace: tmpfs and read-only bind mounts work
};

struct FaultRow {
    std::string fault;
    std::string injected;
    std::string sees;
    std::string survives;
    std::string again;
    double stallMs = 0;
    bool passed = false;
    bool skipped = false;
};

class QualificationRun {
public:
    explicit QualificationRun(RunOptions options);
    ~QualificationRun();

    // Drive, calibration set, simulator and console; false with the reason.
    bool setUp(std::string* error);
    // Each returns the section's Markdown body; `passed` is cleared on a failed figure.
    std::string throughput(bool& passed);
    std::string soak(bool& passed);
    std::string faults(bool& passed);

private:
    struct Checked {
        bool saved = false;
        bool matches = false;
        std::string note;
    };
    struct Snapshot {
        std::map<std::string, std::uint64_t> files;  // name -> content hash
    };

    bool startSimulator(std::string* error);
    // Waits until the frame in flight has failed and the link reported the disconnection.
    bool waitForFailure(Millis limit);
    // A fault the simulator injects in the middle of the next frame, by its control channel name.
    FaultRow panelFault(const std::string& title, const std::string& mode);
    bool ensureReady(std::string* error);
    // Waits until every ready command the panel took has its frame received or failed, and handled: start-up
    // sends Initial and Acquisition back to back, so a frame can still be on its way when the console is up.
    bool settle();
    // Acquires into `name` and compares the file with the frame worked out offline.
    Checked acquireChecked(const std::string& name);
    std::optional<sim::FrameRequest> lastRequest();
    Snapshot snapshot(const std::filesystem::path& folder) const;
    std::string compare(const Snapshot& before, const Snapshot& after, const std::string& keptName,
                        const std::vector<std::string>& allowedNew, bool& clean) const;
    // Runs one fault: a good frame into a file first, the fault, then what the operator saw, what is left on
    // disk and whether the next frame is good.
    FaultRow runFault(FaultRow row, const std::function<void()>& arrange, const std::function<void()>& inject,
                      const std::function<void()>& restore);

    RunOptions options_;
    std::filesystem::path driveC_;
    platform::DrivePaths drives_;
    TimedLinkApi link_;
    HarnessMessages messages_;
    sim::SimulatorProcess simulator_;
    std::uint16_t panelPort_ = 0;
    std::uint64_t framesAtStart_ = 0;  // frames the link had finished when this simulator started
    std::unique_ptr<ConsoleSession> session_;
    std::unique_ptr<ExpectedFrames> expected_;
    int faultIndex_ = 0;
    std::string currentName_;           // the file the fault row's good frame went to
    std::vector<std::string> quitLog_;  // the event log as it stood when a fault closed the console
    std::size_t faultMark_ = 0;         // the event log's size when the fault was injected
    std::string injectNote_;            // what an injection itself noticed (nothing happened, say)
};

}  // namespace ostrel::qualify
