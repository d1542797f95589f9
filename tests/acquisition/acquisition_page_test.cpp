// The Acquisition page on its real template: initialisation, the commands and
// the rotation radios, with a recording link and message service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <functional>

#include "acquisition_page.h"
#include "calibration_set.h"
#include "control_ids.h"
#include "qt_test_application.h"
#include "recording_display.h"
#include "setting_page.h"
#include "test_console.h"

namespace ostrel::test {
namespace {

// The variable exists only so that the registration runs during static initialisation, before the
// tests start; GoogleTest takes ownership of the environment.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The picture rebuilt from the whole frame without touching the acquisition time.
const DisplayCall kWholeFrameBuild = DisplayBuild{.band = 255, .refreshFlag = 0};

// Runs a real page against the recording doubles of TestConsole. The base is constructed before
// the members, so ctx is ready when the pages are made, and page_ is declared last so that it is
// destroyed before the display and picture it was given.
class AcquisitionPageTest : public ::testing::Test, protected TestConsole {
protected:
    AcquisitionPageTest() {
        state.registerSet = kFactoryRegisterWords;
        setting_ = std::make_unique<CSetting>(ctx);
        page_ = std::make_unique<CAcquisition>(ctx, display_, picture_);
        page_->initialisePage();
        // Initialisation itself builds the picture, so the records are emptied here and a test
        // sees only the calls it causes.
        display_.calls.clear();
        link.clear();
    }

    ControlAccess& controls() { return page_->controls(); }
    // Goes through the real button, so the signal connection is tested along with the command. The
    // id must name a button, because the cast result is used unchecked.
    void click(AcquisitionId button) { page_->controlAs<QAbstractButton>(button)->click(); }

    RecordingDisplay display_;
    acquisition::FrameBuffers picture_;
    std::unique_ptr<CSetting> setting_;
    std::unique_ptr<CAcquisition> page_;
};

TEST_F(AcquisitionPageTest, InitialisationShowsTheDefaultsAndMakesTheDataFolders) {
    // Uses a page of its own, because the fixture has already discarded the display calls made
    // while its page was initialised.
    RecordingDisplay display;
    acquisition::FrameBuffers picture;
    CAcquisition page(ctx, display, picture);
    page.initialisePage();
    ControlAccess& c = page.controls();

    EXPECT_TRUE(std::filesystem::is_directory(drives.driveC() / "DR_DATA" / "Calibration_data"));
    EXPECT_EQ(c.text(id(AcquisitionId::FileName)), "newimage.raw");
    // Unescaped, the folder is C: followed by two backslashes.
    EXPECT_EQ(page.commands().imageFolder(), "C:\\\\");
    EXPECT_EQ(c.selectedIndex(id(AcquisitionId::Normalization)), 7);
    EXPECT_EQ(c.value(id(AcquisitionId::Progress)), 0);
    EXPECT_TRUE(c.isChecked(id(AcquisitionId::Rotate0)));
    for (AcquisitionId box : {AcquisitionId::GainCorrection, AcquisitionId::OffsetCorrection,
                              AcquisitionId::BpmCorrection, AcquisitionId::FullLoadImage}) {
        EXPECT_TRUE(c.isChecked(id(box))) << id(box);
    }
    EXPECT_FALSE(c.isChecked(id(AcquisitionId::GFilter)));
    EXPECT_TRUE(page.frames().displayReady);
    EXPECT_EQ(page.frames().display.size(), kDisplayFrameBytes);
    // Built once without painting.
    EXPECT_EQ(display.calls, std::vector<DisplayCall>{kWholeFrameBuild});
}

TEST_F(AcquisitionPageTest, BrowseKeepsOneClosingSeparator) {
    struct Case {
        std::optional<std::string> picked;
        std::string folder;
    };
    // The cases share one page and depend on their order: the last two expect the folder left
    // behind by the fourth.
    const Case cases[] = {
        {"D:\\Images", "D:\\Images\\"},
        {"D:\\", "D:\\"},
        {"/srv/images", "/srv/images/"},
        {"/srv/images/", "/srv/images/"},
        {std::nullopt, "/srv/images/"},  // cancel changes nothing
        {"", "/srv/images/"},            // no path obtained
    };
    for (const Case& c : cases) {
        messages.queuePickFolderAnswer(c.picked);
        click(AcquisitionId::Browse);
        EXPECT_EQ(page_->commands().imageFolder(), c.folder) << c.picked.value_or("(cancel)");
        EXPECT_EQ(controls().text(id(AcquisitionId::ImageFolder)), c.folder);
    }
    EXPECT_EQ(messages.pickFolderTitles().front(), "Folder Path..");
}

// Every refusal tells the operator once, in a box and a log row, and sends the link nothing at all.
TEST_F(AcquisitionPageTest, AcquisitionThatWouldWasteTheExposureSendsNothing) {
    // Each change spoils one thing in an otherwise complete setup, so the refusal can be traced to
    // it; boxStart needs to match only the beginning of the message.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string boxStart;
    };
    // Shared opening of the four refusals that come after the connection check; the unconnected
    // panel has a message of its own.
    const std::string refused = "The panel was not armed, so no exposure is taken.\n\n";
    const std::filesystem::path calibration = calibrationFolderOf(drives.paths());
    const Case cases[] = {
        {"NotConnected", [&] { state.unitId = -1; },
         "Acquisition: the panel is not connected, so nothing was sent. Press Connect on the Setting page, then "
         "Acquisition again."},
        {"BlankName", [&] { controls().setText(id(AcquisitionId::FileName), ""); },
         refused + "No file name is given for the image"},
        {"MissingFolder",
         [&] {
             // The folder is set the way an operator would, by answering the picker; nothing
             // creates it on the test drive, so it is missing when Acquisition is pressed.
             messages.queuePickFolderAnswer("C:\\Gone");
             click(AcquisitionId::Browse);
         },
         refused + "The image folder C:\\Gone\\ does not exist"},
        {"DarkMissing", [&] { std::filesystem::remove(calibration / "DARK.raw"); },
         refused + "C:\\DR_DATA\\Calibration_data\\DARK.raw is missing"},
        {"BpmMissing", [&] { std::filesystem::remove(calibration / "BPM.raw"); },
         refused + "C:\\DR_DATA\\Calibration_data\\BPM.raw is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case. DARK.raw, removed by the fourth case, must be back before the
        // fifth removes BPM.raw, and the folder, name and unit are also set to good values again.
        writeCalibrationSet(drives.paths());
        messages.queuePickFolderAnswer("C:\\");
        click(AcquisitionId::Browse);
        controls().setText(id(AcquisitionId::FileName), "newimage.raw");
        state.unitId = 2;
        state.captureMode = CaptureMode::Initialisation;
        link.clear();
        messages.clearRecords();
        c.change();
        // Counted after the change, so that only the row written by the press itself is measured.
        const std::size_t rowsBefore = log.lines().size();

        click(AcquisitionId::Acquisition);

        EXPECT_TRUE(link.calls().empty());
        ASSERT_EQ(messages.boxTexts().size(), 1u);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with boxStart.
        EXPECT_EQ(messages.boxTexts()[0].rfind(c.boxStart, 0), 0u) << messages.boxTexts()[0];
        EXPECT_EQ(log.lines().size(), rowsBefore + 1);
        EXPECT_FALSE(state.exposure.armed());
        // The mode set before the press must survive, which shows that a refusal leaves the
        // capture state alone.
        EXPECT_EQ(state.captureMode, CaptureMode::Initialisation);
    }
}

// One exposure per press: a second press while armed arms nothing.
TEST_F(AcquisitionPageTest, ASecondPressWhileArmedArmsNothing) {
    // Without the calibration files the first press would be refused, and there would be no armed
    // state to test.
    writeCalibrationSet(drives.paths());
    state.unitId = 2;
    click(AcquisitionId::Acquisition);
    ASSERT_EQ(link.callsOf<call::SetReadyCommand>().size(), 1u);
    ASSERT_TRUE(state.exposure.armed());
    link.clear();

    // Calls the command directly, since a click on a disabled button does nothing and the test
    // could then pass without reaching the command.
    page_->commands().acquisition();
    EXPECT_TRUE(link.calls().empty());
    // Still the single row of the first press: unlike the refusals above, a press while armed adds
    // neither a log row nor a box.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Ready On"});
    EXPECT_TRUE(messages.boxes().empty());

    // RESET is the way out of an arming the panel does not answer.
    click(AcquisitionId::Reset);
    EXPECT_FALSE(state.exposure.armed());
    page_->commands().acquisition();
    // The link was cleared after the first arming, so this one command comes from the press after
    // the reset.
    EXPECT_EQ(link.callsOf<call::SetReadyCommand>().size(), 1u);
}

TEST_F(AcquisitionPageTest, AcquisitionArmsThePanelWithTheChosenMemoryTest) {
    writeCalibrationSet(drives.paths());
    state.unitId = 2;
    state.captureMode = CaptureMode::Initialisation;
    // Starts away from 0, so that the 0 expected at the end proves the press resets the bar; the
    // capture mode above is preset for the same reason.
    controls().setValue(id(AcquisitionId::Progress), 60);
    controls().setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);  // "Pattern"
    controls().setChecked(id(AcquisitionId::F6), true);
    click(AcquisitionId::Acquisition);

    const auto configs = link.callsOf<call::SetConfig>();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].unit, 2);
    // 0x40 is 1 << 6, so the mask isolates bit 6; the other option bits are not checked here.
    EXPECT_EQ(configs[0].option & 0x40, 0u) << "bit 6 is clear for an acquisition";
    EXPECT_EQ(
        link.callsOf<call::SetReadyCommand>(),
        (std::vector<call::SetReadyCommand>{
            {.unit = 2, .ledRsv1 = 1, .ledRsv0 = 0, .captureMemoryTest = 1, .act = 0, .hsm = 0, .readyToStart = 1}}));
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(controls().value(id(AcquisitionId::Progress)), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Ready On"});
}

TEST_F(AcquisitionPageTest, ResetNeedsAPanel) {
    // The fixture sets no unit, so this first press runs with the initial state, in which no panel
    // is connected.
    click(AcquisitionId::Reset);
    EXPECT_TRUE(link.callsOf<call::ResetVision>().empty());
    EXPECT_TRUE(log.lines().empty());

    // Unit 0 is a valid panel, so the command must not take 0 for "none"; the unconnected state
    // used above is -1.
    state.unitId = 0;
    click(AcquisitionId::Reset);
    EXPECT_EQ(link.callsOf<call::ResetVision>(), std::vector<call::ResetVision>{{.unit = 0}});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unit Reset"});
}

TEST_F(AcquisitionPageTest, RotationFollowsTheLastRadioChosen) {
    // The index counts quarter turns: 270 / 90 = 3 and 90 / 90 = 1. Rotate0 is checked from the
    // start, so it is clicked last, when it is a real change.
    click(AcquisitionId::Rotate270);
    EXPECT_EQ(page_->commands().rotationIndex(), 3);
    click(AcquisitionId::Rotate90);
    EXPECT_EQ(page_->commands().rotationIndex(), 1);
    click(AcquisitionId::Rotate0);
    EXPECT_EQ(page_->commands().rotationIndex(), 0);
}

TEST_F(AcquisitionPageTest, NormalizationRebuildsAndPaints) {
    click(AcquisitionId::NormalizationButton);
    // Comparing the whole list fixes the order, build before paint, and also rules out any further
    // display call.
    EXPECT_EQ(display_.calls, (std::vector<DisplayCall>{kWholeFrameBuild, DisplayPaint{}}));
}

}  // namespace
}  // namespace ostrel::test
