// Averaged calibration captures inside the console: Get Bright and Get Dark with several frames per capture arm
// the panel once per frame while the buttons stay held, store the mean only when every frame has arrived, and
// store nothing when the series is cut short; one frame per capture is the single-frame road as it always was.
// The number comes from the settings file, shows in administrator mode and goes back to the file when changed.
#include <QAbstractButton>
#include <QSpinBox>

#include <functional>

#include "acquisition_page.h"
#include "administrator_controls.h"
#include "calibration_page.h"
#include "calibration_set.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "profile.h"
#include "setting_page.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 1;
const auto kTotal = static_cast<std::int32_t>(kRawFrameBytes);
const ImageEventRecord kFirstChunk{0, kTotal, 0, 1 << 20, 1 << 20, 0};
const ImageEventRecord kFailed{-1, kTotal, 1 << 20, 0, 1 << 20, 0};
const ImageEventRecord kAborted{-2, kTotal, 1 << 20, 0, 1 << 20, 0};

std::string flatFrame(std::uint16_t value) {
    std::string bytes(kRawFrameBytes, '\0');
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        bytes[2 * i] = static_cast<char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

class ConsoleCaptureSeriesTest : public ConsoleTest {
protected:
    fs::path folder() const { return drives_.paths().toHost("C:\\DR_DATA\\Calibration_data"); }
    ControlAccess& page() { return console_->context().calibrationControls(); }

    // A console with `frames` per capture whose start-up frames (Initial and Acquisition) have been delivered.
    void startReady(int frames) {
        calibration_.framesPerCapture = frames;
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        writeCalibrationSet(drives_.paths());
        start(kUnit);
        link_.raiseConnectResult(kUnit, 0);
        receive(0);
        receive(0);
        ASSERT_FALSE(console_->state().exposure.armed());
        link_.clear();
        messages_.clearRecords();
        rowsBefore_ = logMessages(*console_).size();
    }
    // A whole frame of `value` arrives.
    void receive(std::uint16_t value) {
        auto& buffer = console_->state().acquisitionBuffer;
        const std::string bytes = flatFrame(value);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        link_.raiseImage(kUnit, kFirstChunk);
        link_.raiseImage(kUnit, ImageEventRecord{1, kTotal, 0, kTotal, kTotal, 0});
    }
    void click(CalibrationId control) {
        auto* button = console_->calibrationPage()->controlAs<QAbstractButton>(control);
        ASSERT_TRUE(button != nullptr && button->isEnabled()) << id(control);
        button->click();
    }
    // The log rows since startReady, oldest first (the log shows the newest on top).
    std::vector<std::string> newRows() {
        const std::vector<std::string> rows = logMessages(*console_);
        const auto added = static_cast<std::ptrdiff_t>(rows.size() - std::min(rowsBefore_, rows.size()));
        return {std::make_reverse_iterator(rows.begin() + added), rows.rend()};
    }
    std::vector<bool> armingButtons() {
        auto enabled = [](TemplateWidget* page, int control) {
            return page->controlAs<QAbstractButton>(control)->isEnabled();
        };
        return {enabled(console_->acquisitionPage(), id(AcquisitionId::Acquisition)),
                enabled(console_->calibrationPage(), id(CalibrationId::GetBright)),
                enabled(console_->calibrationPage(), id(CalibrationId::GetDark)),
                enabled(console_->settingPage(), id(SettingId::Initial))};
    }
    std::size_t readyCommands() { return link_.callsOf<call::SetReadyCommand>().size(); }

    std::size_t rowsBefore_ = 0;
};

TEST_F(ConsoleCaptureSeriesTest, OneFramePerCaptureIsTheSingleFrameRoad) {
    startReady(1);
    click(CalibrationId::GetBright);
    EXPECT_EQ(readyCommands(), 1u);
    receive(5000);
    EXPECT_EQ(readText(folder() / "BRIGHT_05000.raw"), flatFrame(5000));
    EXPECT_EQ(newRows(), (std::vector<std::string>{
                             "Get Bright!",
                             "Recv Image Success",
                             "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw",
                         }));
    EXPECT_EQ(readyCommands(), 1u);
    EXPECT_FALSE(console_->state().exposure.armed());
    EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)), "");
    EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(ConsoleCaptureSeriesTest, ASeriesArmsOncePerFrameAndStoresTheRoundedMeanAtTheEnd) {
    startReady(3);
    click(CalibrationId::GetBright);
    EXPECT_EQ(readyCommands(), 1u);
    EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)), "Get Bright: waiting for frame 1 of 3");

    // 1000, 1002, 1000: the mean 1000.67 is stored as 1001, which no single frame and no truncation gives.
    const std::uint16_t values[] = {1000, 1002, 1000};
    for (int k = 0; k < 2; ++k) {
        receive(values[k]);
        SCOPED_TRACE(k);
        EXPECT_EQ(readyCommands(), static_cast<std::size_t>(k + 2));  // armed again, one arming at a time
        EXPECT_TRUE(console_->state().exposure.armed());
        EXPECT_EQ(console_->state().exposure.pendingMode(), CaptureMode::Bright);
        EXPECT_EQ(armingButtons(), (std::vector<bool>{false, false, false, false}));
        EXPECT_FALSE(fs::exists(folder() / "BRIGHT_01000.raw"));
        EXPECT_FALSE(fs::exists(folder() / "BRIGHT_01002.raw"));
    }
    EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)),
              "Get Bright: frame 2 of 3 received, waiting for frame 3");
    // QUIT asks while the series waits, as for one frame.
    console_->form().controlAs<QAbstractButton>(ConsoleId::Quit)->click();
    EXPECT_EQ(messages_.questions(), std::vector<std::string>{CDQDlg::kQuitWhileArmedText});

    receive(values[2]);
    EXPECT_EQ(readyCommands(), 3u);
    EXPECT_EQ(readText(folder() / "BRIGHT_01001.raw"), flatFrame(1001));
    EXPECT_EQ(readText(folder() / "Bright_List.txt"), "BRIGHT_01001.raw\nBRIGHT_08000.raw\n");
    EXPECT_EQ(newRows(), (std::vector<std::string>{
                             "Get Bright!",
                             "Get Bright: 3 frames to average",
                             "Recv Image Success",
                             "Get Bright: frame 1 of 3 received",
                             "Recv Image Success",
                             "Get Bright: frame 2 of 3 received",
                             "Recv Image Success",
                             "Get Bright: frame 3 of 3 received",
                             "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_01001.raw",
                         }));
    EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)), "Get Bright: mean of 3 frames stored");
    EXPECT_FALSE(console_->state().exposure.armed());
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(armingButtons(), (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(messages_.boxes().empty());
}

// A mean that cannot be written is not reported as stored; the reference that was there stays.
TEST_F(ConsoleCaptureSeriesTest, AMeanThatCannotBeWrittenIsToldSo) {
    startReady(2);
    writeText(folder() / "DARK.raw", flatFrame(777));
    fs::permissions(folder() / "DARK.raw", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    click(CalibrationId::GetDark);
    receive(1000);
    receive(1000);
    EXPECT_EQ(readText(folder() / "DARK.raw"), flatFrame(777));
    EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)), "Get Dark: mean of 2 frames not stored, see the log");
    EXPECT_FALSE(console_->state().exposure.armed());
}

TEST_F(ConsoleCaptureSeriesTest, ASeriesCutShortStoresNothingAndTheNextStartsAfresh) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"Failed", [this] { link_.raiseImage(kUnit, kFailed); }},
        {"Aborted", [this] { link_.raiseImage(kUnit, kAborted); }},
        {"Disconnected", [this] { link_.raiseDisconnected(kUnit); }},
        {"Reset on the Setting page", [this] { console_->settingPage()->commands().reset(); }},
        {"Reset on the Acquisition page", [this] { console_->acquisitionPage()->commands().reset(); }},
    };
    const std::string stopped =
        "Get Dark stopped after 1 of 3 frames: nothing was stored, the previous dark frame is kept.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReady(3);
        writeText(folder() / "DARK.raw", flatFrame(777));
        click(CalibrationId::GetDark);
        receive(1000);
        link_.raiseImage(kUnit, kFirstChunk);  // the second frame has begun
        c.end();

        EXPECT_EQ(readText(folder() / "DARK.raw"), flatFrame(777));
        EXPECT_FALSE(console_->state().exposure.armed());
        EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{stopped});
        EXPECT_EQ(logCount(*console_, stopped), 1);
        EXPECT_EQ(page().text(id(CalibrationId::CaptureProgress)), stopped);
        // The lock lifts to what the page's rules left: a dark capture that did not complete keeps Get Bright off.
        EXPECT_TRUE(armingButtons()[2]);

        if (std::string(c.name) == "Failed") {
            // Nothing of the series cut short goes into the next one.
            click(CalibrationId::GetDark);
            for (std::uint16_t value : {2000, 2000, 2003}) {
                receive(value);
            }
            EXPECT_EQ(readText(folder() / "DARK.raw"), flatFrame(2001));
        }
        console_.reset();
    }
}

TEST_F(ConsoleCaptureSeriesTest, TheNumberComesFromTheSettingsShowsToAdministratorsAndIsSavedWhenChanged) {
    settingsFile_ = drives_.paths().toHost("C:\\console.ini");
    calibration_ = platform::parseCalibrationSettings({"4", "cubic"});
    startReady(4);
    auto* box = console_->calibrationPage()->controlAs<QSpinBox>(CalibrationId::FramesPerCapture);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->value(), 4);
    EXPECT_EQ(box->maximum(), platform::kMaxFramesPerCapture);
    EXPECT_EQ(console_->state().model.framesPerCapture(), 4);
    EXPECT_TRUE(logHas(*console_, calibration_.problems.at(0)));

    EXPECT_FALSE(page().isVisible(id(CalibrationId::FramesPerCapture)));
    dialogs::showAdministratorControls(console_->context(), true);
    EXPECT_TRUE(page().isVisible(id(CalibrationId::FramesPerCapture)));
    EXPECT_TRUE(page().isVisible(id(CalibrationId::FramesPerCaptureLabel)));

    box->setValue(2);
    EXPECT_EQ(console_->state().model.framesPerCapture(), 2);
    EXPECT_EQ(platform::profileString(settingsFile_, "Calibration", "FramesPerCapture", "?"), "2");

    // The number a press takes is the one the box shows.
    click(CalibrationId::GetBright);
    receive(3000);
    receive(3002);
    EXPECT_EQ(readText(folder() / "BRIGHT_03001.raw"), flatFrame(3001));
}

}  // namespace
}  // namespace ostrel::test
