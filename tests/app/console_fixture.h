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
        writePanelFile(drives.paths(), "127.0.0.1", kPanelPort);
        link.connectResult = connectResult;
        console = std::make_unique<CDQDlg>(
            ConsoleServices{link, messages, drives.paths(), kTestLinkPassword, {}, output, logFile});
        console->startUp();
    }
    // Shows the console in its normal state, so it receives input and paints.
    void showNormal() {
        console->showNormal();
        console->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
    }

    void TearDown() override { console.reset(); }

    TempDrives drives;
    FakeLinkApi link;
    RecordingMessageService messages;
    platform::OutputSettings output;  // the [Output] settings read at start-up; raw only unless a test sets them
    std::filesystem::path logFile;    // the log file the rows are copied to; none unless a test sets it
    std::unique_ptr<CDQDlg> console;
};

}  // namespace ostrel::test
