// The Acquisition page on its real template: initialisation, the commands and
// the rotation radios, with a recording link and message service.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>

#include "acquisition_page.h"
#include "control_ids.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "setting_page.h"
#include "temp_folder.h"

namespace ostrel::test {
namespace {

// Clicks the page's real buttons and checks what reaches the recording link, log, display and
// message service, and what changes in the shared console state. The fixture builds and
// initialises the page and then empties the display and link records, so each test sees the calls
// of its own clicks. Tests choose between panel and no panel through the unit number in that state
// before they click.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class RecordingLog final : public EventLog {
public:
    void addLog(const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// Builds are kept in call order with their arguments while paints are just counted, so the order
// between a build and a paint cannot be checked with it.
class RecordingDisplay final : public DisplayOperations {
public:
    void buildDisplayFrame(int band, int refreshFlag) override { builds.emplace_back(band, refreshFlag); }
    void paintDisplay() override { ++paints; }
    std::vector<std::pair<int, int>> builds;
    int paints = 0;
};

class AcquisitionPageTest : public ::testing::Test {
protected:
    // The C folder and the register defaults are set up before the pages are built and
    // initialised. Initialisation builds a picture, so the records are cleared last.
    AcquisitionPageTest() : drives_(drive_.path() / "C") {
        std::filesystem::create_directories(drive_.path() / "C");
        state_.registerSet = kRegisterSetDefaults;
        setting_ = std::make_unique<CSetting>(context_);
        page_ = std::make_unique<CAcquisition>(context_, display_);
        page_->initialisePage();
        display_.builds.clear();
        link_.clear();
    }

    ControlAccess& controls() { return page_->controls(); }
    // A click on a disabled button does nothing in Qt, so a test that expects silence does not
    // tell a refused command from a disabled button.
    void click(AcquisitionId button) { page_->controlAs<QAbstractButton>(button)->click(); }

    TempFolder drive_;
    platform::DrivePaths drives_;
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    RecordingLog log_;
    RecordingDisplay display_;
    // The context is declared after the objects it is built from and before the pages that use it.
    // Members are destroyed in reverse, so the pages go first.
    ConsoleContext context_{state_, link_, messages_, drives_, log_, "secret"};
    std::unique_ptr<CSetting> setting_;
    std::unique_ptr<CAcquisition> page_;
};

TEST_F(AcquisitionPageTest, InitialisationShowsTheDefaultsAndMakesTheDataFolders) {
    // The fixture has already cleared its own display records, so a second page with a fresh
    // display is needed to see the build made by initialisation.
    RecordingDisplay display;
    CAcquisition page(context_, display);
    page.initialisePage();
    ControlAccess& c = page.controls();

    EXPECT_TRUE(std::filesystem::is_directory(drive_.path() / "C" / "DR_DATA" / "Calibration_data"));
    EXPECT_EQ(c.text(id(AcquisitionId::FileName)), "newimage.raw");
    // Unescaped, this is the drive, a colon and two backslashes.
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
    EXPECT_EQ(page.frames().raw.size(), kFrameBufferBytes);
    EXPECT_EQ(page.frames().display.size(), kDisplayFrameBytes);
    // Built once without painting.
    EXPECT_EQ(display.builds, (std::vector<std::pair<int, int>>{{255, 0}}));
    EXPECT_EQ(display.paints, 0);
}

TEST_F(AcquisitionPageTest, BrowseKeepsOneClosingSeparator) {
    struct Case {
        std::optional<std::string> picked;
        std::string folder;
    };
    // The rows share one page and depend on their order: the last two expect the folder that the
    // fourth row left behind.
    const Case cases[] = {
        {"D:\\Images", "D:\\Images\\"},
        {"D:\\", "D:\\"},
        {"/srv/images", "/srv/images/"},
        {"/srv/images/", "/srv/images/"},
        {std::nullopt, "/srv/images/"},  // cancel changes nothing
        {"", "/srv/images/"},            // no path obtained
    };
    for (const Case& c : cases) {
        messages_.queuePickFolderAnswer(c.picked);
        click(AcquisitionId::Browse);
        EXPECT_EQ(page_->commands().imageFolder(), c.folder) << c.picked.value_or("(cancel)");
        EXPECT_EQ(controls().text(id(AcquisitionId::ImageFolder)), c.folder);
    }
    EXPECT_EQ(messages_.pickFolderTitles().front(), "Folder Path..");
}

TEST_F(AcquisitionPageTest, AcquisitionWithoutAPanelSendsOnlyTheRegisterWords) {
    // With unit -1 the register words still go out once, carrying -1 as the unit, but no ready
    // command follows and the capture mode stays as it was.
    state_.unitId = -1;
    state_.captureMode = CaptureMode::Initialisation;
    click(AcquisitionId::Acquisition);

    const auto configs = link_.callsNamed("setConfig");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].ints.front(), -1);
    EXPECT_TRUE(link_.callsNamed("setReadyCommand").empty());
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_EQ(state_.captureMode, CaptureMode::Initialisation);
}

TEST_F(AcquisitionPageTest, AcquisitionArmsThePanelWithTheChosenMemoryTest) {
    state_.unitId = 2;
    state_.captureMode = CaptureMode::Initialisation;
    // Starts away from zero so that the 0 expected below proves that the click resets the bar.
    controls().setValue(id(AcquisitionId::Progress), 60);
    controls().setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);  // "Pattern"
    controls().setChecked(id(AcquisitionId::F6), true);
    click(AcquisitionId::Acquisition);

    const auto configs = link_.callsNamed("setConfig");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].ints.front(), 2);
    // 0x40 is 1 << 6, so the mask tests that one bit and leaves the rest of the last word open.
    EXPECT_EQ(configs[0].ints.back() & 0x40, 0) << "bit 6 is clear for an acquisition";
    const auto ready = link_.callsNamed("setReadyCommand");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].ints, (std::vector<std::int64_t>{2, 1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(controls().value(id(AcquisitionId::Progress)), 0);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"Ready On"});
}

TEST_F(AcquisitionPageTest, ResetNeedsAPanel) {
    click(AcquisitionId::Reset);
    EXPECT_TRUE(link_.callsNamed("resetVision").empty());
    EXPECT_TRUE(log_.lines.empty());

    // Unit 0 is a real panel. A check for a nonzero unit would wrongly refuse it.
    state_.unitId = 0;
    click(AcquisitionId::Reset);
    ASSERT_EQ(link_.callsNamed("resetVision").size(), 1u);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"Unit Reset"});
}

TEST_F(AcquisitionPageTest, RotationFollowsTheLastRadioChosen) {
    click(AcquisitionId::Rotate270);
    // The index counts quarter turns: 270 / 90 = 3, and 90 gives 1.
    EXPECT_EQ(page_->commands().rotationIndex(), 3);
    click(AcquisitionId::Rotate90);
    EXPECT_EQ(page_->commands().rotationIndex(), 1);
    click(AcquisitionId::Rotate0);
    EXPECT_EQ(page_->commands().rotationIndex(), 0);
}

TEST_F(AcquisitionPageTest, NormalizationRebuildsAndPaints) {
    click(AcquisitionId::NormalizationButton);
    // One entry is expected because the fixture dropped the build made at initialisation;
    // otherwise there would be two.
    EXPECT_EQ(display_.builds, (std::vector<std::pair<int, int>>{{255, 0}}));
    EXPECT_EQ(display_.paints, 1);
}

}  // namespace
}  // namespace ostrel::test
