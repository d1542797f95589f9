// A box open on the console while the panel sends a frame: the link keeps receiving, the frame is handled when
// the box closes, and the time the box was open is not taken for the panel's silence.
#include <gtest/gtest.h>
#include <QAbstractButton>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "acquisition_page.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "console_dialog.h"
#include "console_harness.h"
#include "console_simulator_fixture.h"
#include "control_ids.h"
#include "frame_geometry.h"
#include "link_client.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "template_widget.h"
#include "wait_until.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kSeed = 20110203;
constexpr auto kSilence = 500ms;  // the link's silence limit for this test, instead of seconds

class BoxDuringFrameTest : public ConsoleSimulatorFixture {
protected:
    BoxDuringFrameTest() : ConsoleSimulatorFixture(kSeed, "phantom") {}

    void SetUp() override {
        saved_ = detector_link::currentTimeouts();
        detector_link::Timeouts t = saved_;
        t.silence = kSilence;
        detector_link::setTimeouts(t);
        ConsoleSimulatorFixture::SetUp();
        layDownCalibration();
    }
    void TearDown() override {
        ConsoleSimulatorFixture::TearDown();
        detector_link::setTimeouts(saved_);
    }

    // A dark and a bright reference of this panel, so the chain runs through to the save.
    void layDownCalibration() {
        const platform::DrivePaths drives = tree_.paths();
        std::filesystem::create_directories(drives.toHost(calibration::kCalibrationFolder));
        RecordingLog log;
        RecordingMessageService boxes;
        const calibration::CalibrationServices services{drives, boxes, log};
        ASSERT_TRUE(
            calibration::StoreDarkFrame(server_->builder().buildFrame({kSeed, 1, sim::FrameKind::Dark}), services)
                .frameWritten);
        calibration::BrightList list;
        const auto bright =
            server_->builder().buildFrame({kSeed, 2, sim::FrameKind::Exposure, sim::Scene::Flat, 6000.0});
        ASSERT_TRUE(calibration::StoreBrightFrame(list, bright, services).frameWritten);
    }

    detector_link::Timeouts saved_;
};

TEST_F(BoxDuringFrameTest, AWholeFrameArrivesWhileABoxIsOpenAndIsSavedWholeAfterOk) {
    startAndWaitForStartUpFrames();
    ControlAccess& page = console_->acquisitionPage()->controls();
    // The test pattern goes through the chain unchanged, so the saved file is the frame the panel sent.
    page.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    page.setText(id(AcquisitionId::FileName), "held.raw");
    const std::filesystem::path savedFile = tree_.paths().toHost("C:\\held.raw");
    const sim::PanelStats before = server_->stats();
    const int receivedBefore = received();
    messages_.clearRecords();

    auto* acquisition = console_->acquisitionPage()->controlAs<QAbstractButton>(id(AcquisitionId::Acquisition));
    ASSERT_NE(acquisition, nullptr);
    acquisition->click();

    bool frameSentWhileOpen = false;
    bool silencePassedWhileOpen = false;
    bool handledWhileOpen = true;
    // Inside the box: waits without serving the UI thread's events, as a box whose operator has not answered yet.
    messages_.setOnMessageBox([&](const RecordedBox&) {
        frameSentWhileOpen = waitUntil([&] { return server_->stats().framesSent > before.framesSent; }, 60s);
        const auto sent = std::chrono::steady_clock::now();
        silencePassedWhileOpen = waitUntil([&] { return std::chrono::steady_clock::now() - sent > 3 * kSilence; }, 10s);
        handledWhileOpen = received() != receivedBefore;
    });
    console_->context().messages.messageBox({"A box the operator has not answered yet"});
    messages_.setOnMessageBox({});
    EXPECT_TRUE(frameSentWhileOpen) << "the panel could not send its frame while the box was open";
    EXPECT_TRUE(silencePassedWhileOpen);
    EXPECT_FALSE(handledWhileOpen);

    // OK: the frame is handled now.
    ASSERT_TRUE(pumpUntil([&] { return received() == receivedBefore + 1; }, 30s)) << joinedLog();
    const auto request = server_->lastFrameRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->kind, sim::FrameKind::Pattern);
    const std::vector<std::uint16_t> sent = server_->builder().buildFrame(*request);
    std::vector<std::uint16_t> file(kFramePixels);
    std::ifstream in(savedFile, std::ios::binary);
    ASSERT_TRUE(in) << savedFile;
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(kRawFrameBytes));
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(kRawFrameBytes));
    EXPECT_TRUE(file == sent) << "the saved frame is not the one the panel sent";
    EXPECT_TRUE(messages_.boxTexts().size() == 1) << joined(messages_.boxTexts());

    // The link did not give up on the panel, nor the panel on us.
    EXPECT_EQ(server_->stats().framesFailed, before.framesFailed);
    EXPECT_FALSE(logHas(*console_, "Recv Image Fail")) << joinedLog();
    EXPECT_GE(console_->state().unitId, 0);
    ASSERT_TRUE(pumpUntil([&] { return server_->stats().framesSent == before.framesSent + 1; }, 10s));
    EXPECT_EQ(server_->stats().framesFailed, 0u);
}

}  // namespace
}  // namespace ostrel::test
