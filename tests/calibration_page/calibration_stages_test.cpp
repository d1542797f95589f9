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
    // The display comes by reference and is the fixture's display_, so calls made through these
    // targets land in the same recording as those of the refresh stage.
    explicit FrameTargets(DisplayOperations& display) : display_(display) {}
    void showReceiveProgress(std::int32_t, std::int32_t) override {}
    void showReadyCommandIdle() override {}
    bool fullLoadImage() const override { return true; }
    std::span<std::uint16_t> rawFrame() override { return raw; }
    void buildDisplayFrame(int band, int refreshFlag) override { display_.buildDisplayFrame(band, refreshFlag); }
    void paintDisplay() override { display_.paintDisplay(); }

    // Starts as kFramePixels zeros. The tests never fill it themselves: receive() puts its pixels
    // into state_.acquisitionBuffer instead.
    std::vector<std::uint16_t> raw = std::vector<std::uint16_t>(kFramePixels, 0);

private:
    DisplayOperations& display_;
};

// Wires the real reception, the store stages and the page commands to an in-memory page. A test
// arms a capture through commands_ or sets state_.captureMode directly, calls receive(), then
// looks at the page, the files, the log and the display calls.
class CaptureStagesTest : public CalibrationContextTest {
protected:
    // Setting and Acquisition controls are attached by the base class; this adds the Calibration
    // page. Each mode gets its own stage first and the refresh stage second. Members are built
    // before this body runs, so reception_ is handed stages_ while it is still empty.
    CaptureStagesTest() {
        context_.attachControls(ControlsOf::Calibration, page_);
        link_.attach(&commands_);
        stages_.append(CaptureMode::Bright, bright_);
        stages_.append(CaptureMode::Dark, dark_);
        stages_.append(CaptureMode::Acquisition, acquired_);
        for (CaptureMode mode : {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark}) {
            stages_.append(mode, refresh_);
        }
    }

    // Puts a frame of `value` into the AcquisitionBuffer and completes it.
    int receive(std::uint16_t value) {
        // The buffer has to be filled before handle() is called, because the tests check files and
        // page as soon as it returns. Pixels go in low byte first: 5000 is 0x1388, so each becomes
        // 0x88, 0x13.
        const std::vector<std::uint8_t> frame = flatFrameBytes(value);
        std::memcpy(state_.acquisitionBuffer.data(), frame.data(), frame.size());
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        return reception_.handle(ImageEventRecord{1, total, 0, total, total, 0});
    }
    std::vector<std::string> shownList() const {
        std::vector<std::string> names;
        for (int i = 0; i < page_.itemCount(cal(CalibrationId::BrightList)); ++i) {
            names.push_back(page_.itemText(cal(CalibrationId::BrightList), i));
        }
        return names;
    }
    // Puts a marker in both status boxes so a test can tell whether a store rewrote them: a bright
    // frame leaves "before" standing, a dark frame replaces it with "EXIST".
    void markStatusBoxes() {
        page_.setText(cal(CalibrationId::DarkStatus), "before");
        page_.setText(cal(CalibrationId::BpmStatus), "before");
    }

    // Members are built in declaration order, so whatever a later one takes in its initialiser
    // must stand above it: displayFrame_ before commands_, link_ before the two store stages,
    // targets_ and stages_ before reception_.
    MemoryControls page_;
    std::vector<std::uint8_t> displayFrame_ = std::vector<std::uint8_t>(kDisplayFrameBytes, 0);
    CalibrationCommands commands_{context_, display_, displayFrame_};
    // Hides the base fixture's link_, a FakeLinkApi. In these tests the name means the page link,
    // while context_ still holds the fake one.
    CalibrationPageLink link_{context_};
    FrameTargets targets_{display_};
    int acquisitions_ = 0;
    // Stands in for the acquisition work and only counts. A count of 0 after a capture shows that
    // the frame did not go down the acquisition road as well.
    CallbackStage acquired_{"acquired", [this](Frame&) {
                                ++acquisitions_;
                                return StageResult::Continue;
                            }};
    BrightStoreStage bright_{context_, link_};
    DarkStoreStage dark_{context_, link_};
    DisplayRefreshStage refresh_{display_};
    FrameStages stages_;
    ImageReception reception_{context_, targets_, stages_};
};

TEST_F(CaptureStagesTest, ABrightFrameJoinsTheListAndEndsTheCapture) {
    // Only the list names this level; no BRIGHT_09000.raw is written. The entry must survive the
    // store all the same.
    writeText(folder() / "Bright_List.txt", "BRIGHT_09000.raw\n");
    commands_.initialisePage();
    state_.unitId = 1;
    commands_.getBright();
    markStatusBoxes();
    // Drops whatever the set-up recorded, so the comparison below sees the calls of this one
    // frame.
    display_.calls.clear();

    EXPECT_EQ(receive(5000), 0);
    // A flat frame's level is its pixel value, padded to five digits in the name. The new 05000
    // goes ahead of the 09000 already listed.
    EXPECT_EQ(shownList(), (std::vector<std::string>{"BRIGHT_05000.raw", "BRIGHT_09000.raw"}));
    const std::vector<std::uint8_t> expected = flatFrameBytes(5000);
    EXPECT_EQ(readText(folder() / "BRIGHT_05000.raw"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(listFileText(), "BRIGHT_05000.raw\nBRIGHT_09000.raw\n");
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::BpmGenerate)));
    EXPECT_EQ(page_.text(cal(CalibrationId::DarkStatus)), "before");
    EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "before");
    // Going back to Acquisition is what makes the later receive(7000), with no command before it,
    // count as an acquisition.
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 1", "paint"}));
    EXPECT_EQ(acquisitions_, 0);
    EXPECT_EQ(log_.lines().back(), "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw");

    // The same level again: one entry, the file replaced, and the log says so.
    commands_.getBright();
    receive(5000);
    EXPECT_EQ(listFileText(), "BRIGHT_05000.raw\nBRIGHT_09000.raw\n");
    EXPECT_EQ(
        log_.lines().back(),
        "Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw (replaced the frame of this level)");

    // The frame after a capture is an acquisition.
    receive(7000);
    EXPECT_EQ(acquisitions_, 1);
    EXPECT_FALSE(fs::exists(folder() / "BRIGHT_07000.raw"));
}

TEST_F(CaptureStagesTest, ADarkFrameIsStoredAndTheStatusShown) {
    commands_.initialisePage();
    // Written after initialisePage() and not a real map, so the "EXIST" expected for BpmStatus
    // below has to come from the dark store and cannot depend on the file's contents.
    writeText(folder() / "BPM.raw", "map");
    state_.unitId = 1;
    commands_.getDark();
    // Without this the later check that GetBright is enabled would prove nothing.
    ASSERT_FALSE(page_.isEnabled(cal(CalibrationId::GetBright)));
    markStatusBoxes();

    receive(1200);
    EXPECT_EQ(readText(folder() / "DARK.raw").size(), kRawFrameBytes);
    EXPECT_EQ(page_.text(cal(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "EXIST");
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::GetBright)));
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::BpmGenerate)));
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
    // The dark capture's option bit stays set on the Acquisition page.
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::F6)));
    EXPECT_FALSE(fs::exists(folder() / "Bright_List.txt"));
}

TEST_F(CaptureStagesTest, WithoutThePageABrightFrameStillJoinsTheListOnDisk) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\n");
    // Detaches the commands only; page_ stays attached to the context. The mode is then set by
    // hand, as no command arms this capture.
    link_.attach(nullptr);
    state_.captureMode = CaptureMode::Bright;
    receive(3000);
    EXPECT_EQ(listFileText(), "BRIGHT_00100.raw\nBRIGHT_03000.raw\n");
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
}

TEST_F(CaptureStagesTest, AFrameThatCannotBeStoredIsNotListed) {
    commands_.initialisePage();
    // Removed after the page is initialised, so that both writes fail: first the frame, then the
    // list, which is still attempted. The page list stays empty and the mode still returns to
    // Acquisition.
    fs::remove_all(folder());
    state_.captureMode = CaptureMode::Bright;
    receive(3000);
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "Recv Image Success",
                                "C:\\DR_DATA\\Calibration_data\\BRIGHT_03000.raw Can`t write file.",
                                "C:\\DR_DATA\\Calibration_data\\BRIGHT_List.txt Can`t write file.",
                            }));
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
}

// The capture buttons are held disabled from arming until the frame has ended, however it ends; the page's own
// rules (a capture disables its sibling and BPM Generate until its frame is stored) hold underneath the lock.
TEST_F(CaptureStagesTest, CaptureButtonsWaitForTheFrameAndThePageRulesStillHold) {
    enum class End { Stored, Failed, Aborted };
    struct Case {
        const char* name;
        // The command that arms the capture, called on commands_ through the member pointer.
        void (CalibrationCommands::*command)();
        End end;
        bool bright, dark, bpm;  // enabled after the end
    };
    const Case cases[] = {
        {"BrightStored", &CalibrationCommands::getBright, End::Stored, true, true, true},
        {"BrightFailed", &CalibrationCommands::getBright, End::Failed, true, false, false},
        {"BrightAborted", &CalibrationCommands::getBright, End::Aborted, true, false, false},
        {"DarkStored", &CalibrationCommands::getDark, End::Stored, true, true, true},
        {"DarkFailed", &CalibrationCommands::getDark, End::Failed, false, true, false},
        {"DarkAborted", &CalibrationCommands::getDark, End::Aborted, false, true, false},
    };
    lockArmingButtons(context_);
    const auto total = static_cast<std::int32_t>(kRawFrameBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CalibrationId button : {CalibrationId::GetBright, CalibrationId::GetDark, CalibrationId::BpmGenerate}) {
            // A failed or aborted case leaves buttons disabled by the page's rules, so every case
            // starts by enabling all three. For example, BrightFailed ends with GetDark and
            // BpmGenerate off.
            context_.calibrationControls().setEnabled(cal(button), true);
        }
        state_.unitId = 1;
        (commands_.*c.command)();
        for (CalibrationId button : {CalibrationId::GetBright, CalibrationId::GetDark, CalibrationId::BpmGenerate}) {
            // Includes the button of the capture itself, which the page's own rules would leave
            // enabled: after getBright, GetBright is off only because of the lock.
            EXPECT_FALSE(page_.isEnabled(cal(button))) << cal(button);
        }
        // A start of frame: still armed, still disabled.
        reception_.handle(ImageEventRecord{0, total, 0, 1024, 1024, 0});
        EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::GetBright)));
        EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::GetDark)));

        switch (c.end) {
            case End::Stored:
                receive(3000);
                break;
            case End::Failed:
                // The first field tells the events apart: 1 for a completed frame, 0 for a start,
                // -1 here for a failure and -2 below for an abort.
                reception_.handle(ImageEventRecord{-1, total, 1024, 0, 1024, 0});
                break;
            case End::Aborted:
                reception_.handle(ImageEventRecord{-2, total, 1024, 0, 1024, 0});
                break;
        }
        EXPECT_FALSE(state_.exposure.armed());
        // With the lock gone, only the page's rules show. A stored frame frees all three buttons;
        // otherwise the sibling and BpmGenerate stay off, so an aborted dark capture gives false,
        // true, false.
        EXPECT_EQ(page_.isEnabled(cal(CalibrationId::GetBright)), c.bright);
        EXPECT_EQ(page_.isEnabled(cal(CalibrationId::GetDark)), c.dark);
        EXPECT_EQ(page_.isEnabled(cal(CalibrationId::BpmGenerate)), c.bpm);
    }
}

}  // namespace
}  // namespace ostrel::test
