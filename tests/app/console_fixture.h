#pragma once
// A console over the fake link and the recording message service, in its own drive root.
#include <gtest/gtest.h>
#include <QTest>

#include <memory>
#include <string>

#include "console_dialog.h"
#include "console_harness.h"
#include "fake_link_api.h"
#include "recording_message_service.h"
#include "temp_drives.h"

namespace ostrel::test {

inline constexpr const char* kTestLinkPassword = "Pw-7319-secret";
inline constexpr int kPanelPort = 7123;

class ConsoleTest : public ::testing::Test {
protected:
    // Builds the console and runs its start-up; connectResult is what the fake's connect answers.
    void start(int connectResult) {
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        link_.connectResult = connectResult;
        console_ = std::make_unique<CDQDlg>(ConsoleServices{.link = link_,
                                                            .messages = messages_,
                                                            .drives = drives_.paths(),
                                                            .linkPassword = kTestLinkPassword,
                                                            .output = output_,
                                                            .logFile = logFile_,
                                                            .calibration = calibration_,
                                                            .settingsFile = settingsFile_});
        console_->startUp();
    }
    // Shows the console in its normal state, so it receives input and paints.
    void showNormal() {
        console_->showNormal();
        console_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console_.get()));
    }

    void TearDown() override { console_.reset(); }

    TempDrives drives_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    platform::OutputSettings output_;  // the [Output] settings read at start-up; raw only unless a test sets them
    std::filesystem::path logFile_;    // the log file the rows are copied to; none unless a test sets it
    platform::CalibrationSettings calibration_;  // the [Calibration] settings read at start-up
    std::filesystem::path settingsFile_;         // where a changed frames per capture goes; nowhere unless set
    std::unique_ptr<CDQDlg> console_;
};

}  // namespace ostrel::test
