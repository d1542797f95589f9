// The Calibration page inside the console: created and initialised at start-up, its captures completed by
// the console's frame stages, and its trackbars driving the picture the console builds.
#include <QAbstractButton>
#include <QSlider>
#include <QTest>

#include <cstring>

#include "acquisition_page.h"
#include "calibration_page.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 1;

class ConsoleCalibrationTest : public ConsoleTest {
protected:
    fs::path folder() const { return drives_.paths().toHost("C:\\DR_DATA\\Calibration_data"); }
    ControlAccess& page() { return console_->context().calibrationControls(); }
    ControlAccess& acquisition() { return console_->acquisitionPage()->controls(); }

    // A whole frame of `value` arrives from the panel.
    void receive(std::uint16_t value) {
        auto& buffer = console_->state().acquisitionBuffer;
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            buffer[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
            buffer[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        // The drive holds no calibration set: an acquisition's correction stops (after refreshing the
        // picture), so the handler answers 1 for it; calibration captures complete with 0.
        const int expected = console_->state().captureMode == CaptureMode::Acquisition ? 1 : 0;
        ASSERT_EQ(link_.raiseImage(kUnit, ImageEventRecord{1, total, 0, total, total, 0}), expected);
    }
    // Start-up on a drive without a calibration set arms Initial only (an acquisition could not be kept); its
    // frame arrives first and ends the arming.
    void startInitialised() {
        start(kUnit);
        receive(0);
        ASSERT_FALSE(console_->state().exposure.armed());
    }
    void click(CalibrationId button) {
        auto* widget = console_->calibrationPage()->controlAs<QAbstractButton>(button);
        ASSERT_TRUE(widget != nullptr && widget->isEnabled()) << id(button);
        widget->click();
    }
    std::uint8_t grey(std::size_t pixel) const { return console_->acquisitionPage()->frames().display[3 * pixel]; }
};

TEST_F(ConsoleCalibrationTest, ThePageIsInitialisedAtStartUpAndItsControlsReachable) {
    start(kUnit);
    ASSERT_NE(console_->calibrationPage(), nullptr);
    EXPECT_EQ(page().text(id(CalibrationId::BrightHigh)), "25");
    EXPECT_EQ(page().text(id(CalibrationId::DarkStatus)), "No Exist");
    // No bright list at start-up: Setting.ini stays unwritten.
    EXPECT_FALSE(fs::exists(folder() / "Setting.ini"));
    EXPECT_EQ(page().maximum(id(CalibrationId::BrightControl)), 100);
}

TEST_F(ConsoleCalibrationTest, BrightAndDarkCapturesEndInTheStore) {
    startInitialised();
    click(CalibrationId::GetDark);
    EXPECT_TRUE(acquisition().isChecked(id(AcquisitionId::F6)));
    receive(1100);
    EXPECT_EQ(fs::file_size(folder() / "DARK.raw"), kRawFrameBytes);
    EXPECT_EQ(page().text(id(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_TRUE(page().isEnabled(id(CalibrationId::GetBright)));
    EXPECT_TRUE(acquisition().isChecked(id(AcquisitionId::F6)));
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);

    click(CalibrationId::GetBright);
    EXPECT_FALSE(acquisition().isChecked(id(AcquisitionId::F6)));
    receive(5000);
    EXPECT_EQ(page().itemCount(id(CalibrationId::BrightList)), 1);
    EXPECT_EQ(page().itemText(id(CalibrationId::BrightList), 0), "BRIGHT_05000.raw");
    EXPECT_EQ(console_->brightListHolder().brightList().entries(), std::vector<std::string>{"BRIGHT_05000.raw"});
    EXPECT_EQ(readText(folder() / "BRIGHT_List.txt"), "BRIGHT_05000.raw\n");
    EXPECT_TRUE(page().isEnabled(id(CalibrationId::GetDark)));
    EXPECT_TRUE(page().isEnabled(id(CalibrationId::BpmGenerate)));
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);
    // Shown as every received frame is: 5000 >> 7.
    EXPECT_EQ(grey(0), 39);

    // A holder's change of the list shows in the box.
    console_->brightListHolder().brightList().add("BRIGHT_00700.raw");
    console_->brightListHolder().brightListChanged();
    EXPECT_EQ(page().itemText(id(CalibrationId::BrightList), 0), "BRIGHT_00700.raw");
}

TEST_F(ConsoleCalibrationTest, TheBrightControlSetsThePictureOfThisAndLaterFrames) {
    writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
    writeText(folder() / "Bright_List.txt", "");
    startInitialised();
    console_->state().captureMode = CaptureMode::Acquisition;  // frames that come unarmed are acquisitions
    receive(5000);
    ASSERT_EQ(grey(0), 39);

    const int timeLabel = id(AcquisitionId::AcquisitionTime);
    acquisition().setText(timeLabel, "unchanged");
    auto* slider = console_->calibrationPage()->controlAs<QSlider>(CalibrationId::BrightControl);
    slider->setValue(-1000);  // set by the program, not the operator: nothing yet
    QCoreApplication::processEvents();
    EXPECT_EQ(grey(0), 39);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(page().text(id(CalibrationId::BrightText)), "-1000");
    EXPECT_EQ(grey(0), (5000 - 1000) >> 7);
    EXPECT_EQ(acquisition().text(timeLabel), "unchanged");

    // The next frame is built with the same brightness.
    receive(9000);
    EXPECT_EQ(grey(0), (9000 - 1000) >> 7);
    EXPECT_NE(acquisition().text(timeLabel), "unchanged");
}

}  // namespace
}  // namespace ostrel::test
