// The bright and dark store stages in the reception pipeline: a frame that completes while a capture is
// pending is stored, the page shows it and gives back its buttons, and the next frame is an acquisition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arming_buttons.h"
#include "calibration_commands.h"
#include "calibration_stages.h"
#include "callback_stage.h"
#include "image_reception.h"
#include "page_fixture.h"
#include "standard_stages.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

using calibration::BrightStoreStage;
using calibration::CalibrationCommands;
using calibration::CalibrationPageLink;
using calibration::DarkStoreStage;

int cal(CalibrationId control) {
    return id(control);
}

// The pipeline's view of the console: the RawFrame buffer and the recorded display.
class FrameTargets final : public ImageReceptionTargets {
public:
    explicit FrameTargets(DisplayOperations& display) : display_(display) {}
    void showReceiveProgress(std::int32_t, std::int32_t) override {}
    void showReadyCommandIdle() override {}
    bool fullLoadImage() const override { return true; }
    std::span<std::uint16_t> rawFrame() override { return raw; }
    void buildDisplayFrame(int band, int refreshFlag) override { display_.buildDisplayFrame(band, refreshFlag); }
    void paintDisplay() override { display_.paintDisplay(); }

    std::vector<std::uint16_t> raw = std::vector<std::uint16_t>(kFramePixels, 0);

private:
    DisplayOperations& display_;
};

class CaptureStagesTest : public CalibrationContextTest {
protected:
    CaptureStagesTest() {
        context.attachControls(ControlsOf::Calibration, page);
        link_.attach(&commands);
        stages.append(CaptureMode::Bright, bright);
        stages.append(CaptureMode::Dark, dark);
        stages.append(CaptureMode::Acquisition, acquired);
        for (CaptureMode mode : {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark}) {
            stages.append(mode, refresh);
        }
    }

    // Puts a frame of `value` into the AcquisitionBuffer and completes it.
    int receive(std::uint16_t value) {
        const std::vector<std::uint8_t> frame = flatFrameBytes(value);
        std::memcpy(state.acquisitionBuffer.data(), frame.data(), frame.size());
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        return reception.handle(ImageEventRecord{1, total, 0, total, total, 0});
    }
    std::vector<std::string> shownList() const {
        std::vector<std::string> names;
        for (int i = 0; i < page.itemCount(cal(CalibrationId::BrightList)); ++i) {
            names.push_back(page.itemText(cal(CalibrationId::BrightList), i));
        }
        return names;
    }
    void markStatusBoxes() {
        page.setText(cal(CalibrationId::DarkStatus), "before");
        page.setText(cal(CalibrationId::BpmStatus), "before");
    }

    MemoryControls page;
    std::vector<std::uint8_t> displayFrame = std::vector<std::uint8_t>(kDisplayFrameBytes, 0);
    CalibrationCommands commands{context, display, displayFrame};
    CalibrationPageLink link_{context};
    FrameTargets targets{display};
    int acquisitions = 0;
    CallbackStage acquired{"acquired", [this](Frame&) {
                               ++acquisitions;
                               return StageResult::Continue;
                           }};
    BrightStoreStage bright{context, link_};
    DarkStoreStage dark{context, link_};
    DisplayRefreshStage refresh{display};
    FrameStages stages;
    ImageReception reception{context, targets, stages};
};

TEST_F(CaptureStagesTest, ABrightFrameJoinsTheListAndEndsTheCapture) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_09000.raw\n");
    commands.initialisePage();
    state.unitId = 1;
    commands.GetBright();
    markStatusBoxes();
    display.calls.clear();

    EXPECT_EQ(receive(5000), 0);
    EXPECT_EQ(shownList(), (std::vector<std::string>{"BRIGHT_05000.raw", "BRIGHT_09000.raw"}));
    const std::vector<std::uint8_t> expected = flatFrameBytes(5000);
    EXPECT_EQ(readText(folder() / "BRIGHT_05000.raw"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(listFileText(), "BRIGHT_05000.raw\nBRIGHT_09000.raw\n");
    EXPECT_TRUE(page.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_TRUE(page.isEnabled(cal(CalibrationId::BpmGenerate)));
    EXPECT_EQ(page.text(cal(CalibrationId::DarkStatus)), "before");
    EXPECT_EQ(page.text(cal(CalibrationId::BpmStatus)), "before");
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(display.calls, (std::vector<std::string>{"build 255 1", "paint"}));
    EXPECT_EQ(acquisitions, 0);
    EXPECT_EQ(log.lines().back(), "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw");

    // The same level again: one entry, the file replaced, and the log says so.
    commands.GetBright();
    receive(5000);
    EXPECT_EQ(listFileText(), "BRIGHT_05000.raw\nBRIGHT_09000.raw\n");
    EXPECT_EQ(
        log.lines().back(),
        "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw (replaced the frame of this level)");

    // The frame after a capture is an acquisition.
    receive(7000);
    EXPECT_EQ(acquisitions, 1);
    EXPECT_FALSE(fs::exists(folder() / "BRIGHT_07000.raw"));
}

TEST_F(CaptureStagesTest, ADarkFrameIsStoredAndTheStatusShown) {
    commands.initialisePage();
    writeText(folder() / "BPM.raw", "map");
    state.unitId = 1;
    commands.GetDark();
    ASSERT_FALSE(page.isEnabled(cal(CalibrationId::GetBright)));
    markStatusBoxes();

    receive(1200);
    EXPECT_EQ(readText(folder() / "DARK.raw").size(), kRawFrameBytes);
    EXPECT_EQ(page.text(cal(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(page.text(cal(CalibrationId::BpmStatus)), "EXIST");
    EXPECT_TRUE(page.isEnabled(cal(CalibrationId::GetBright)));
    EXPECT_TRUE(page.isEnabled(cal(CalibrationId::BpmGenerate)));
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
    // The dark capture's option bit stays set on the Acquisition page.
    EXPECT_TRUE(acquisition.isChecked(id(AcquisitionId::F6)));
    EXPECT_FALSE(fs::exists(folder() / "Bright_List.txt"));
}

TEST_F(CaptureStagesTest, WithoutThePageABrightFrameStillJoinsTheListOnDisk) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\n");
    link_.attach(nullptr);
    state.captureMode = CaptureMode::Bright;
    receive(3000);
    EXPECT_EQ(listFileText(), "BRIGHT_00100.raw\nBRIGHT_03000.raw\n");
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
}

TEST_F(CaptureStagesTest, AFrameThatCannotBeStoredIsNotListed) {
    commands.initialisePage();
    fs::remove_all(folder());
    state.captureMode = CaptureMode::Bright;
    receive(3000);
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Recv Image Success",
                               "C:\\DR_DATA\\Calibration_data\\BRIGHT_03000.raw Can`t write file.",
                               "C:\\DR_DATA\\Calibration_data\\BRIGHT_List.txt Can`t write file.",
                           }));
    EXPECT_TRUE(page.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
}

// The capture buttons are held disabled from arming until the frame has ended, however it ends; the page's own
// rules (a capture disables its sibling and BPM Generate until its frame is stored) hold underneath the lock.
TEST_F(CaptureStagesTest, CaptureButtonsWaitForTheFrameAndThePageRulesStillHold) {
    enum class End { Stored, Failed, Aborted };
    struct Case {
        const char* name;
        void (CalibrationCommands::*command)();
        End end;
        bool bright, dark, bpm;  // enabled after the end
    };
    const Case cases[] = {
        {"BrightStored", &CalibrationCommands::GetBright, End::Stored, true, true, true},
        {"BrightFailed", &CalibrationCommands::GetBright, End::Failed, true, false, false},
        {"BrightAborted", &CalibrationCommands::GetBright, End::Aborted, true, false, false},
        {"DarkStored", &CalibrationCommands::GetDark, End::Stored, true, true, true},
        {"DarkFailed", &CalibrationCommands::GetDark, End::Failed, false, true, false},
        {"DarkAborted", &CalibrationCommands::GetDark, End::Aborted, false, true, false},
    };
    lockArmingButtons(context);
    const auto total = static_cast<std::int32_t>(kRawFrameBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CalibrationId button : {CalibrationId::GetBright, CalibrationId::GetDark, CalibrationId::BpmGenerate}) {
            context.calibrationControls().setEnabled(cal(button), true);
        }
        state.unitId = 1;
        (commands.*c.command)();
        for (CalibrationId button : {CalibrationId::GetBright, CalibrationId::GetDark, CalibrationId::BpmGenerate}) {
            EXPECT_FALSE(page.isEnabled(cal(button))) << cal(button);
        }
        // A start of frame: still armed, still disabled.
        reception.handle(ImageEventRecord{0, total, 0, 1024, 1024, 0});
        EXPECT_FALSE(page.isEnabled(cal(CalibrationId::GetBright)));
        EXPECT_FALSE(page.isEnabled(cal(CalibrationId::GetDark)));

        switch (c.end) {
            case End::Stored:
                receive(3000);
                break;
            case End::Failed:
                reception.handle(ImageEventRecord{-1, total, 1024, 0, 1024, 0});
                break;
            case End::Aborted:
                reception.handle(ImageEventRecord{-2, total, 1024, 0, 1024, 0});
                break;
        }
        EXPECT_FALSE(state.exposure.armed());
        EXPECT_EQ(page.isEnabled(cal(CalibrationId::GetBright)), c.bright);
        EXPECT_EQ(page.isEnabled(cal(CalibrationId::GetDark)), c.dark);
        EXPECT_EQ(page.isEnabled(cal(CalibrationId::BpmGenerate)), c.bpm);
    }
}

}  // namespace
}  // namespace ostrel::test
