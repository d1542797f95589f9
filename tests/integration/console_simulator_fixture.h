#pragma once
// The console with the real link library against the simulated panel in this process, on 127.0.0.1 with a free
// port, on a drive of its own. Each test starts the console when it is ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console_dialog.h"
#include "console_harness.h"
#include "link_api.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "temp_drives.h"

namespace ostrel::test {

inline constexpr const char* kPanelPassword = "9974";

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + " | ";
    }
    return out;
}

class ConsoleSimulatorFixture : public ::testing::Test {
protected:
    // `scene` as the control channel names it: "phantom" or "flat".
    ConsoleSimulatorFixture(std::uint64_t seed, std::string scene) : seed_(seed), scene_(std::move(scene)) {}

    void SetUp() override {
        sim::PanelServerOptions options;
        options.controlChannel = false;
        options.password = kPanelPassword;
        options.seed = seed_;
        options.pacingMbps = 0;  // unlimited unless a test says otherwise
        server_ = std::make_unique<sim::PanelServer>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        const sim::ControlAnswer answer = server_->control("scene " + scene_);
        ASSERT_TRUE(answer.text.ends_with("OK\n")) << answer.text;
        server_->builder().prepare(seed_);
        writePanelFile(tree_.paths(), "127.0.0.1", server_->port());
    }
    void TearDown() override {
        console_.reset();
        if (server_) {
            server_->stop();
        }
    }

    ConsoleServices consoleServices(const std::string& password = kPanelPassword) {
        return ConsoleServices{link_, messages_, tree_.paths(), password};
    }
    void startConsole(ConsoleServices consoleServices) {
        console_ = std::make_unique<CDQDlg>(std::move(consoleServices));
        console_->startUp();
    }
    void startConsole(const std::string& password = kPanelPassword) { startConsole(consoleServices(password)); }
    int received() { return logCount(*console_, "Recv Image Success"); }
    // Start-up arms Initial and, when the drive holds what an acquisition needs, Acquisition; waits until every
    // frame armed has been handled (the Initial frame as an initialisation).
    void startAndWaitForStartUpFrames() {
        startConsole();
        ASSERT_TRUE(
            pumpUntil([&] { return logHas(*console_, "Detector Init Success") && !console_->state().exposure.armed(); },
                      std::chrono::seconds(60)))
            << joinedLog();
    }
    std::string joinedLog() { return joined(logMessages(*console_)); }

    TempDrives tree_;
    ForwardingLinkApi link_;
    RecordingMessageService messages_;
    std::unique_ptr<sim::PanelServer> server_;
    std::unique_ptr<CDQDlg> console_;

private:
    const std::uint64_t seed_;
    const std::string scene_;
};

}  // namespace ostrel::test
