// The image reception pipeline over recording targets, and over the console's
// real targets with the real Acquisition page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition_page.h"
#include "callback_stage.h"
#include "console_event_targets.h"
#include "control_ids.h"
#include "image_reception.h"
#include "link_test_support.h"
#include "standard_stages.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct TargetCall {
    std::string name;
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool operator==(const TargetCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TargetCall& c) {
    return out << c.name << "(" << c.a << ", " << c.b << ")";
}

TargetCall progress(std::int64_t received, std::int64_t total) {
    return {"progress", received, total};
}
TargetCall build(int band) {
    return {"build", band, 1};
}
const TargetCall kIdle{"readyIdle"};
const TargetCall kPaint{"paint"};
const TargetCall kCorrect{"correct"};
const TargetCall kBright{"storeBright"};
const TargetCall kDark{"storeDark"};

constexpr std::uint8_t kAcquired = 0x5A;
constexpr std::uint8_t kStale = 0xC3;

class RecordingTargets final : public ImageReceptionTargets {
public:
    explicit RecordingTargets(const std::vector<std::uint8_t>& acquisition) : acquisition_(acquisition) {}

    void showReceiveProgress(std::int32_t received, std::int32_t total) override {
        calls.push_back(progress(received, total));
    }
    void showReadyCommandIdle() override { calls.push_back(kIdle); }
    bool fullLoadImage() const override { return fullLoad; }
    std::span<std::uint8_t> rawFrameBuffer() override { return raw; }
    void buildDisplayFrame(int band, int refreshFlag) override {
        calls.push_back({"build", band, refreshFlag});
        rawCopiedAtBuild.push_back(rawMatchesAcquisition());
    }
    void paintDisplay() override { calls.push_back(kPaint); }
    // What the capture modes' own stages do here: record and look at the frame.
    StageResult dispatched(const TargetCall& call, bool succeeds = true) {
        calls.push_back(call);
        rawCopiedAtDispatch = rawMatchesAcquisition();
        return succeeds ? StageResult::Continue : StageResult::Stop;
    }

    bool rawMatchesAcquisition() const {
        return raw.size() == acquisition_.size() && std::memcmp(raw.data(), acquisition_.data(), raw.size()) == 0;
    }

    std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kFrameBufferBytes, kStale);
    bool fullLoad = true;
    bool correctionSucceeds = true;
    std::vector<TargetCall> calls;
    std::vector<bool> rawCopiedAtBuild;
    bool rawCopiedAtDispatch = false;

private:
    const std::vector<std::uint8_t>& acquisition_;
};

// The console's line-up over the recording targets.
struct RecordingStages {
    RecordingStages(ConsoleContext& context, RecordingTargets& t)
        : correct("correct", [&t](auto) { return t.dispatched(kCorrect, t.correctionSucceeds); }),
          bright("bright", [&t](auto) { return t.dispatched(kBright); }),
          dark("dark", [&t](auto) { return t.dispatched(kDark); }),
          initialisation(context),
          display(t) {
        composeConsoleStages(list, correct, bright, dark, initialisation, display);
    }
    CallbackStage correct, bright, dark;
    InitialisationDoneStage initialisation;
    DisplayRefreshStage display;
    FrameStages list;
};

class ImageReceptionTest : public ::testing::Test {
protected:
    ImageReceptionTest() {
        std::fill(console.state.acquisitionBuffer.begin(), console.state.acquisitionBuffer.end(), kAcquired);
        // A distinct last byte, so a copy that stops early shows.
        console.state.acquisitionBuffer.back() = 0x11;
    }
    int handle(ImageEventRecord r) { return reception.handle(r); }

    TestConsole console;
    ConsoleState& state = console.state;
    RecordingTargets targets{console.state.acquisitionBuffer};
    RecordingStages stages{console.ctx, targets};
    ImageReception reception{console.ctx, targets, stages.list};
};

struct RecordCase {
    const char* name;
    ImageEventRecord record;  // Status, Total, Offset, Length, Received, EndFlag
    int captureMode;
    bool fullLoad;
    int countdownBefore;
    bool correctionSucceeds;
    std::vector<TargetCall> calls;
    std::vector<std::string> log;
    int result;
    int countdownAfter;
    int captureModeAfter;
};

const std::vector<RecordCase>& recordCases() {
    const std::vector<std::string> none;
    const std::vector<std::string> success{"Recv Image Success"};
    const std::vector<std::string> fail{"Recv Image Fail"};
    static const std::vector<RecordCase> cases{
        {"StartOfFrameSetsCountdownAndProgress",
         {1, 100, 0, 10, 10, 0},
         1,
         true,
         0,
         true,
         {progress(10, 100)},
         none,
         0,
         5,
         1},
        {"ReceivedEqualsTotalCompletes",
         {1, 100, 90, 10, 100, 0},
         1,
         true,
         3,
         true,
         {kCorrect, build(255), kPaint},
         success,
         0,
         3,
         1},
        {"EndFlagOneCompletesWhateverReceived",
         {1, 100, 30, 10, 40, 1},
         1,
         true,
         3,
         true,
         {kCorrect, build(255), kPaint},
         success,
         0,
         3,
         1},
        {"EndFlagTwoNeitherCompletesNorMovesTheBar", {1, 100, 30, 10, 40, 2}, 1, false, 3, true, {}, none, 0, 3, 1},
        {"ReceivedEqualsTotalWithEndFlagTwoDoesNotComplete",
         {1, 100, 90, 10, 100, 2},
         1,
         true,
         3,
         true,
         {},
         none,
         0,
         3,
         1},
        {"UnfinishedDataFrameShowsProgress",
         {1, 100, 20, 10, 30, 0},
         1,
         true,
         3,
         true,
         {progress(30, 100)},
         none,
         0,
         3,
         1},
        {"BandWithFullLoadClearShowsProgressAndOneBand",
         {2, 100, 50, 10, 60, 0},
         1,
         false,
         5,
         true,
         {progress(60, 100), build(5), kPaint},
         none,
         0,
         4,
         1},
        {"BandWithFullLoadCheckedShowsProgressOnly",
         {2, 100, 50, 10, 60, 0},
         1,
         true,
         5,
         true,
         {progress(60, 100)},
         none,
         0,
         5,
         1},
        {"BandWithEndFlagShowsTheBandWithoutProgress",
         {2, 100, 50, 10, 60, 1},
         1,
         false,
         2,
         true,
         {build(2), kPaint},
         none,
         0,
         1,
         1},
        {"BandCompletesNothing",
         {2, 100, 90, 10, 100, 0},
         1,
         false,
         0,
         true,
         {progress(100, 100), build(0), kPaint},
         none,
         0,
         -1,
         1},
        {"ProgressWithEndFlagZero", {0, 100, 20, 10, 30, 0}, 1, true, 3, true, {progress(30, 100)}, none, 0, 3, 1},
        {"ProgressWhateverEndFlag", {0, 100, 20, 10, 30, 7}, 1, true, 3, true, {progress(30, 100)}, none, 0, 3, 1},
        {"ProgressWithNegativeEndFlag", {0, 100, 20, 10, 30, -1}, 1, true, 3, true, {progress(30, 100)}, none, 0, 3, 1},
        {"UnknownStatusIsProgress", {5, 100, 20, 10, 30, 0}, 1, true, 3, true, {progress(30, 100)}, none, 0, 3, 1},
        {"UnknownStatusWithEndFlagDoesNothing", {5, 100, 20, 10, 30, 3}, 1, true, 3, true, {}, none, 0, 3, 1},
        {"FailedFrameGoesIdleWithoutProgress", {-1, 100, 20, 10, 30, 0}, 2, false, 3, true, {kIdle}, fail, 0, 3, 2},
        {"AbortedFrameGoesIdleWithoutProgress", {-2, 100, 20, 10, 30, 1}, 3, false, 3, true, {kIdle}, fail, 0, 3, 3},
        {"FailureAtStartStillRearmsTheCountdown", {-1, 100, 0, 10, 10, 0}, 1, true, 2, true, {kIdle}, fail, 0, 5, 1},
        {"InitialisationFrameBeepsAndKeepsMode",
         {1, 100, 90, 10, 100, 0},
         4,
         false,
         3,
         true,
         {build(255), kPaint},
         {"Detector Init Success"},
         0,
         3,
         4},
        {"InitialisationBandIsNotShown",
         {2, 100, 50, 10, 60, 0},
         4,
         false,
         5,
         true,
         {progress(60, 100)},
         none,
         0,
         5,
         4},
        {"BrightFrameIsStoredNotCorrected",
         {1, 100, 90, 10, 100, 0},
         2,
         true,
         3,
         true,
         {kBright, build(255), kPaint},
         success,
         0,
         3,
         1},
        {"DarkFrameIsStoredNotCorrected",
         {1, 100, 90, 10, 100, 0},
         3,
         true,
         3,
         true,
         {kDark, build(255), kPaint},
         success,
         0,
         3,
         1},
        {"CorrectionStopReturnsOneWithoutRefresh",
         {1, 100, 90, 10, 100, 0},
         1,
         true,
         3,
         false,
         {kCorrect},
         success,
         1,
         3,
         1},
        // No command sets such a mode; it has no stages, not even the refresh.
        {"OtherModeRunsNoStage", {1, 100, 90, 10, 100, 0}, 7, true, 3, true, {}, success, 0, 3, 7},
        {"BandAfterTheLastIsIgnored", {2, 100, 50, 10, 60, 0}, 1, false, -1, true, {progress(60, 100)}, none, 0, -1, 1},
    };
    return cases;
}

TEST_F(ImageReceptionTest, EachRecordHasItsEffect) {
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.name);
        TestConsole fresh;
        std::fill(fresh.state.acquisitionBuffer.begin(), fresh.state.acquisitionBuffer.end(), kAcquired);
        RecordingTargets t{fresh.state.acquisitionBuffer};
        RecordingStages stages{fresh.ctx, t};
        ImageReception r{fresh.ctx, t, stages.list};
        fresh.state.captureMode = static_cast<CaptureMode>(c.captureMode);
        fresh.state.bandCountdown = c.countdownBefore;
        t.fullLoad = c.fullLoad;
        t.correctionSucceeds = c.correctionSucceeds;

        EXPECT_EQ(r.handle(c.record), c.result);
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(fresh.log.lines(), c.log);
        EXPECT_EQ(fresh.state.bandCountdown, c.countdownAfter);
        EXPECT_EQ(static_cast<int>(fresh.state.captureMode), c.captureModeAfter);
        const std::vector<RecordedBeep> beeps = fresh.messages.beeps();
        if (c.captureMode == 4 && !c.log.empty()) {
            EXPECT_EQ(beeps, (std::vector<RecordedBeep>{{1000, 100}}));
        } else {
            EXPECT_TRUE(beeps.empty());
        }
    }
}

TEST_F(ImageReceptionTest, CompleteFrameIsCopiedBeforeItIsUsed) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        std::fill(targets.raw.begin(), targets.raw.end(), kStale);
        targets.rawCopiedAtDispatch = false;
        state.captureMode = static_cast<CaptureMode>(mode);
        EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
        EXPECT_TRUE(targets.rawCopiedAtDispatch);
        EXPECT_TRUE(targets.rawMatchesAcquisition());
    }
}

TEST_F(ImageReceptionTest, InitialisationFrameZeroesBothBuffersBeforeTheRefresh) {
    state.captureMode = CaptureMode::Initialisation;
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
    const auto zero = [](std::uint8_t b) { return b == 0; };
    EXPECT_TRUE(std::all_of(targets.raw.begin(), targets.raw.end(), zero));
    EXPECT_TRUE(std::all_of(state.acquisitionBuffer.begin(), state.acquisitionBuffer.end(), zero));
    EXPECT_EQ(targets.rawCopiedAtBuild, (std::vector<bool>{true}));  // both zero when the black frame is built
    EXPECT_EQ(state.captureMode, CaptureMode::Initialisation);
    // A second initialisation frame is handled the same way.
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 1}), 0);
    EXPECT_EQ(console.log.lines(), (std::vector<std::string>{"Detector Init Success", "Detector Init Success"}));
    EXPECT_EQ(console.messages.beeps().size(), 2u);
}

TEST_F(ImageReceptionTest, BandsComeFromFiveDownToZeroAndExtraBandsAreIgnored) {
    targets.fullLoad = false;
    constexpr std::int32_t kTotal = 18'874'368;
    constexpr std::int32_t kBand = kTotal / 6;
    handle({0, kTotal, 0, 1000, 1000, 0});
    EXPECT_EQ(state.bandCountdown, 5);
    for (int i = 1; i <= 7; ++i) {
        handle({2, kTotal, i * kBand - 1000, 1000, i * kBand, 0});
    }
    std::vector<int> bands;
    for (const TargetCall& c : targets.calls) {
        if (c.name == "build")
            bands.push_back(static_cast<int>(c.a));
    }
    EXPECT_EQ(bands, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(state.bandCountdown, -1);
    // Each band shows what had arrived by then.
    EXPECT_EQ(targets.rawCopiedAtBuild, std::vector<bool>(6, true));
    // The seventh still moved the bar (its progress is 7/6 of the frame, shown as given).
    EXPECT_EQ(targets.calls.back(), progress(7 * kBand, kTotal));

    // The next frame starts again at band 5.
    targets.calls.clear();
    handle({0, kTotal, 0, 1000, 1000, 0});
    handle({2, kTotal, kBand - 1000, 1000, kBand, 0});
    EXPECT_EQ(targets.calls,
              (std::vector<TargetCall>{progress(1000, kTotal), progress(kBand, kTotal), build(5), kPaint}));
}

TEST_F(ImageReceptionTest, BrightCaptureTakesOneFrameThenAcquisitionsAreCorrected) {
    state.captureMode = CaptureMode::Bright;
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
    EXPECT_EQ(state.captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
    EXPECT_EQ(targets.calls, (std::vector<TargetCall>{kBright, build(255), kPaint, kCorrect, build(255), kPaint}));
}

TEST_F(ImageReceptionTest, NoRawBufferYetIsHarmless) {
    targets.raw.clear();
    targets.fullLoad = false;
    state.captureMode = CaptureMode::Initialisation;
    EXPECT_EQ(handle({0, 100, 0, 10, 10, 0}), 0);
    EXPECT_EQ(handle({2, 100, 10, 10, 20, 0}), 0);
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
    state.captureMode = CaptureMode::Acquisition;
    EXPECT_EQ(handle({2, 100, 10, 10, 20, 0}), 0);
    EXPECT_EQ(handle({1, 100, 90, 10, 100, 0}), 0);
}

const std::vector<std::int32_t>& hostileValues() {
    static const std::vector<std::int32_t> values{INT_MIN, INT_MIN + 1, -100, -1, 0, 1, 100, INT_MAX - 1, INT_MAX};
    return values;
}

TEST_F(ImageReceptionTest, HostileRecordsNeverOverflowTheProgressSum) {
    targets.fullLoad = false;
    for (std::int32_t offset : hostileValues()) {
        for (std::int32_t length : hostileValues()) {
            targets.calls.clear();
            handle({0, 0, offset, length, 0, 0});
            ASSERT_EQ(targets.calls.size(), 1u);
            const std::int64_t sum = std::int64_t{offset} + length;
            EXPECT_EQ(targets.calls[0], progress(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX), 0))
                << offset << " + " << length;
        }
    }
}

// The whole pipeline with the console's own targets and the real
// Acquisition page: the bar, the Ready to start list and the buffers.
class ConsoleTargetsTest : public ::testing::Test {
protected:
    ConsoleTargetsTest() {
        page = std::make_unique<CAcquisition>(console.ctx, display);
        console.ctx.attachControls(ControlsOf::Acquisition, page->controls());
        page->initialisePage();
        targets.setAcquisitionPage(page.get());
        display.calls.clear();
    }
    ~ConsoleTargetsTest() override {
        console.ctx.detachControls(ControlsOf::Acquisition, page->controls());
        page.reset();
    }
    ControlAccess& controls() { return page->controls(); }
    int bar() { return controls().value(id(AcquisitionId::Progress)); }
    int readyToStart() { return controls().selectedIndex(id(AcquisitionId::ReadyToStart)); }

    TestConsole console;
    RecordingDisplay display;
    std::unique_ptr<CAcquisition> page;
    ConsoleEventTargets targets{console.ctx, display};
    DisplayRefreshStage displayStage{targets};
    FrameStages stages = [this] {
        FrameStages s;
        for (CaptureMode mode :
             {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark, CaptureMode::Initialisation}) {
            s.append(mode, displayStage);
        }
        return s;
    }();
    ImageReception reception{console.ctx, targets, stages};
};

TEST_F(ConsoleTargetsTest, StartOfFrameMovesTheBarAndSwitchesReadyOff) {
    controls().setSelectedIndex(id(AcquisitionId::ReadyToStart), 1);
    EXPECT_EQ(reception.handle({1, 100, 0, 10, 10, 0}), 0);
    EXPECT_EQ(bar(), 10);
    EXPECT_EQ(readyToStart(), 0);
    EXPECT_EQ(console.state.bandCountdown, 5);
}

TEST_F(ConsoleTargetsTest, FailureShowsTheIdleReadyCommandAndLeavesTheBar) {
    controls().setValue(id(AcquisitionId::Progress), 40);
    controls().setSelectedIndex(id(AcquisitionId::ReadyToStart), 1);
    EXPECT_EQ(reception.handle({-1, 100, 50, 10, 60, 0}), 0);
    EXPECT_EQ(bar(), 40);
    EXPECT_EQ(readyToStart(), 0);
    EXPECT_EQ(console.log.lines(), (std::vector<std::string>{"Recv Image Fail"}));
}

TEST_F(ConsoleTargetsTest, BandWithFullLoadClearCopiesAndBuildsOneBand) {
    controls().setChecked(id(AcquisitionId::FullLoadImage), false);
    std::fill(console.state.acquisitionBuffer.begin(), console.state.acquisitionBuffer.end(), kAcquired);
    reception.handle({0, 100, 0, 10, 10, 0});
    EXPECT_EQ(reception.handle({2, 100, 40, 10, 50, 0}), 0);
    EXPECT_EQ(bar(), 50);
    EXPECT_EQ(display.calls, (std::vector<DisplayCall>{{5, 1}, {0, -1}}));
    EXPECT_EQ(page->frames().raw, console.state.acquisitionBuffer);

    // With the box checked the picture waits for the whole frame.
    display.calls.clear();
    controls().setChecked(id(AcquisitionId::FullLoadImage), true);
    reception.handle({2, 100, 50, 10, 60, 0});
    EXPECT_TRUE(display.calls.empty());
}

TEST_F(ConsoleTargetsTest, HostileRecordsNeverCrashAndKeepTheBarInRange) {
    controls().setChecked(id(AcquisitionId::FullLoadImage), false);
    const std::vector<std::int32_t> statuses{INT_MIN, -2, -1, 0, 1, 2, 3, INT_MAX};
    const std::vector<std::int32_t> endFlags{INT_MIN, -1, 0, 1, 2};
    const std::vector<std::int32_t>& v = hostileValues();
    int handled = 0;
    for (std::int32_t status : statuses) {
        for (std::int32_t endFlag : endFlags) {
            for (std::int32_t total : v) {
                for (std::int32_t offset : v) {
                    for (std::int32_t length : {INT_MIN, -1, 0, 10, INT_MAX}) {
                        const std::int32_t received = offset;
                        const int result = reception.handle({status, total, offset, length, received, endFlag});
                        ASSERT_TRUE(result == 0 || result == 1);
                        ASSERT_GE(bar(), 0);
                        ASSERT_LE(bar(), 100);
                        ASSERT_GE(console.state.bandCountdown, -1);
                        ASSERT_LE(console.state.bandCountdown, 5);
                        ++handled;
                    }
                }
            }
        }
    }
    for (const DisplayCall& c : display.calls) {
        if (c.refreshFlag != -1) {
            ASSERT_TRUE((c.band >= 0 && c.band <= 5) || c.band == 255) << c.band;
        }
    }
    EXPECT_GT(handled, 0);
}

TEST_F(ConsoleTargetsTest, ZeroTotalLeavesTheBarAlone) {
    controls().setValue(id(AcquisitionId::Progress), 30);
    for (std::int32_t total : {0, -1, INT_MIN}) {
        reception.handle({0, total, 100, 100, 200, 0});
        EXPECT_EQ(bar(), 30) << total;
    }
}

}  // namespace
}  // namespace ostrel::test
