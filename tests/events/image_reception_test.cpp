// The image reception pipeline over recording targets, and over the console's
// real targets with the real Acquisition page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition_page.h"
#include "callback_stage.h"
#include "console_event_targets.h"
#include "control_ids.h"
#include "image_reception.h"
#include "qt_test_application.h"
#include "recording_display.h"
#include "standard_stages.h"
#include "test_console.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// One call that reached the targets, with its numbers; a call without arguments leaves both at 0.
// The defaulted comparison lets a test check a whole call list, order included, in one
// expectation.
struct TargetCall {
    std::string name;
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool operator==(const TargetCall&) const = default;
};

// GoogleTest finds this by the type's namespace and uses it when a comparison fails, so the
// message shows readable calls instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TargetCall& c) {
    return out << c.name << "(" << c.a << ", " << c.b << ")";
}

TargetCall progress(std::int64_t received, std::int64_t total) {
    return {"progress", received, total};
}
TargetCall build(int band) {
    // The refresh flag is fixed at 1, so each expected list that uses this helper also checks that
    // the build was asked for with that flag.
    return {"build", band, 1};
}
const TargetCall kIdle{"readyIdle"};
const TargetCall kPaint{"paint"};
const TargetCall kCorrect{"correct"};
const TargetCall kBright{"storeBright"};
const TargetCall kDark{"storeDark"};

// A 10-byte chunk at `offset` of a 100-byte frame, the record most cases here need.
ImageEventRecord chunkAt(std::int32_t status, std::int32_t offset, std::int32_t endFlag = 0) {
    // Received follows from the offset. Offset 90 gives 100 of 100, which completes a data frame;
    // 40 gives 50, a chunk in mid-frame; 0 gives 10 and marks the start of a frame, which rearms
    // the band countdown.
    return {
        .Status = status, .Total = 100, .Offset = offset, .Length = 10, .Received = offset + 10, .EndFlag = endFlag};
}

// The two fill bytes must differ: the tests tell copied bytes from untouched ones by value alone.
constexpr std::uint8_t kAcquired = 0x5A;
constexpr std::uint8_t kStale = 0xC3;
// 0xC3 times 0x0101 is 0xC3C3, so both bytes of a pixel are stale and the byte-wise checks do not
// depend on byte order.
constexpr std::uint16_t kStalePixel = kStale * 0x0101;

class RecordingTargets final : public ImageReceptionTargets {
public:
    // Keeps a reference, not a copy: the comparisons look at the buffer as it is when they are
    // made, including after a stage has zeroed it. The buffer must outlive this object.
    explicit RecordingTargets(const std::vector<std::uint8_t>& acquisition) : acquisition_(acquisition) {}

    void showReceiveProgress(std::int32_t received, std::int32_t total) override {
        calls.push_back(progress(received, total));
    }
    void showReadyCommandIdle() override { calls.push_back(kIdle); }
    bool fullLoadImage() const override { return fullLoad; }
    // The span follows the vector, so clearing raw is how a test presents a console that has no
    // RawFrame yet.
    std::span<std::uint16_t> rawFrame() override { return raw; }
    void buildDisplayFrame(int band, int refreshFlag) override {
        calls.push_back({"build", band, refreshFlag});
        // Both snapshots are taken during the call. Looking at raw after handle has returned could
        // not tell a copy made before the build from one made after it.
        rawCopiedAtBuild.push_back(rawMatchesAcquisition());
        copiedAtBuild.push_back(copiedPrefix());
    }
    void paintDisplay() override { calls.push_back(kPaint); }
    // As the console's display: the handled frame becomes the RawFrame, then the whole picture is built.
    void showFrame(const Frame& frame) override {
        // Bounded by the smaller of the two sizes, so an empty raw takes no pixels and the build
        // and paint are still recorded.
        std::copy_n(frame.pixels().begin(), std::min(frame.pixels().size(), raw.size()), raw.begin());
        buildDisplayFrame(kWholeFrameBand, 1);
        paintDisplay();
    }
    // What the capture modes' own stages do here: record and look at the frame.
    StageResult dispatched(const TargetCall& call, const Frame& frame, bool succeeds = true) {
        calls.push_back(call);
        // Noted while the stage runs, before the display stage has had its turn. It therefore
        // proves that the RawFrame was filled ahead of the stages and not by showFrame. Each
        // dispatch overwrites it, so it tells of the latest one.
        rawCopiedAtDispatch = rawMatchesAcquisition() && matchesAcquisition(frame.pixels());
        // A stop ends the list before the display stage and makes handle return 1.
        return succeeds ? StageResult::Continue : StageResult::Stop;
    }

    // How many leading bytes of the RawFrame are the AcquisitionBuffer's, when every byte after them is
    // still stale; npos when something else was written.
    std::size_t copiedPrefix() const {
        const std::span<const std::uint8_t> bytes = bytesOf(raw);
        // Limits the comparison to the shorter buffer, so mismatch does not read past the end of
        // either.
        const std::size_t n = std::min(bytes.size(), acquisition_.size());
        // With 50 bytes copied, positions 0 to 49 agree and position 50 holds the stale byte
        // against the acquired one, so the answer is 50. One foreign byte at position 70 would
        // break the stale tail and give npos. This works as long as the acquisition bytes
        // themselves are not the stale value.
        const auto end =
            std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), acquisition_.begin());
        const bool restStale = std::all_of(end.first, bytes.end(), [](std::uint8_t b) { return b == kStale; });
        return restStale ? static_cast<std::size_t>(end.first - bytes.begin()) : std::string::npos;
    }
    // The frame's bytes are the first kRawFrameBytes of the AcquisitionBuffer.
    bool matchesAcquisition(std::span<const std::uint16_t> pixels) const {
        // The sizes are tested first and the chain stops at the first false, so memcmp runs only
        // when both sides have the full length. An empty RawFrame gives false.
        return pixels.size_bytes() == kRawFrameBytes && acquisition_.size() >= kRawFrameBytes &&
               std::memcmp(pixels.data(), acquisition_.data(), kRawFrameBytes) == 0;
    }
    bool rawMatchesAcquisition() const { return matchesAcquisition(raw); }
    static std::span<const std::uint8_t> bytesOf(const std::vector<std::uint16_t>& pixels) {
        // A pixel is two bytes, hence the doubled size. The view stays valid until the vector is
        // resized or destroyed.
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 2};
    }

    // Starts stale rather than zero, so that an initialisation frame's zeroes are also seen to
    // have been written.
    std::vector<std::uint16_t> raw = std::vector<std::uint16_t>(kFramePixels, kStalePixel);
    bool fullLoad = true;
    bool correctionSucceeds = true;
    std::vector<TargetCall> calls;
    std::vector<bool> rawCopiedAtBuild;
    std::vector<std::size_t> copiedAtBuild;
    bool rawCopiedAtDispatch = false;

private:
    const std::vector<std::uint8_t>& acquisition_;
};

// The console's line-up over the recording targets.
struct RecordingStages {
    // The callbacks hold the targets by reference, and the correction's outcome is read each time
    // its stage runs. A test may therefore set correctionSucceeds after the stages have been
    // built, as the table test does.
    RecordingStages(ConsoleContext& context, RecordingTargets& t)
        : correct("correct", [&t](const Frame& f) { return t.dispatched(kCorrect, f, t.correctionSucceeds); }),
          bright("bright", [&t](const Frame& f) { return t.dispatched(kBright, f); }),
          dark("dark", [&t](const Frame& f) { return t.dispatched(kDark, f); }),
          initialisation(context),
          display(t) {
        // Done in the body because the five stages are members and are constructed by then.
        composeConsoleStages(list, correct, bright, dark, initialisation, display);
    }
    CallbackStage correct, bright, dark;
    InitialisationDoneStage initialisation;
    DisplayRefreshStage display;
    // Declared after the stages it was composed from, so it is destroyed before them.
    FrameStages list;
};

class ImageReceptionTest : public ::testing::Test {
protected:
    ImageReceptionTest() {
        std::fill(console_.state.acquisitionBuffer.begin(), console_.state.acquisitionBuffer.end(), kAcquired);
        // A distinct last byte of the frame, so a copy that stops early shows.
        console_.state.acquisitionBuffer[kRawFrameBytes - 1] = 0x11;
    }
    int handle(const ImageEventRecord& r) { return reception_.handle(r); }

    TestConsole console_;
    ConsoleState& state_ = console_.state;
    // console_ has to be declared ahead of this member, whose constructor binds to the console's
    // buffer.
    RecordingTargets targets_{console_.state.acquisitionBuffer};
    RecordingStages stages_{console_.ctx, targets_};
    // No runner is passed, unlike in the frame worker's test: the stages have run by the time
    // handle returns, so the tests can look at the targets directly after the call.
    ImageReception reception_{console_.ctx, targets_, stages_.list};
};

// One image event and what it does. A field left out keeps its default:
// before, an acquisition (mode 1) with Full Load Image checked, three bands to
// go and a correction that succeeds; after, nothing reached the targets or the
// log, the result is 0, and it is still an acquisition with three bands to go.
struct RecordCase {
    const char* name;
    ImageEventRecord record;
    // A plain number, so that a row can also hold a mode no enumerator is known for here, such as
    // 7; the test casts it.
    int captureMode = 1;
    bool fullLoad = true;
    // 3 is neither the rearmed value 5 nor the spent value -1, so a row that leaves the default in
    // place notices an unwanted rearming as well as an unwanted step down.
    int countdownBefore = 3;
    bool correctionSucceeds = true;
    std::vector<TargetCall> calls{};
    std::vector<std::string> log{};
    int result = 0;
    // Equal to the default before, so a row that does not mention the countdown demands that it
    // stay put.
    int countdownAfter = 3;
    int captureModeAfter = 1;
};

// What a completed frame does depends on the mode. Mode 1 corrects and then shows band 255, the
// whole picture. Modes 2 and 3 store the frame, show it and fall back to mode 1. Mode 4 shows a
// picture, logs its own line and stays in mode 4. Mode 7 logs success but reaches no target.
const std::vector<RecordCase>& recordCases() {
    // These two lists are needed just while the table is built, so they are ordinary locals; the
    // rows hold copies of them.
    const std::vector<std::string> success{"Recv Image Success"};
    const std::vector<std::string> fail{"Recv Image Fail"};
    // A data record completes when EndFlag is 1, or when it is 0 and Received equals Total; 100 of
    // 100 with EndFlag 2 does not. Status 0 moves the bar whatever its EndFlag. Other non-negative
    // statuses move it when EndFlag is 0 and the frame is not completed by the record. A band at
    // countdown 5 builds band 5 and leaves 4; at 0 it builds band 0 and leaves -1, where later
    // bands build nothing. Offset 0 rearms the countdown to 5 even for a failed record.
    static const std::vector<RecordCase> cases{
        {.name = "StartOfFrameSetsCountdownAndProgress",
         .record = {.Status = 1, .Total = 100, .Offset = 0, .Length = 10, .Received = 10, .EndFlag = 0},
         .countdownBefore = 0,
         .calls = {progress(10, 100)},
         .countdownAfter = 5},
        {.name = "ReceivedEqualsTotalCompletes",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .calls = {kCorrect, build(255), kPaint},
         .log = success},
        {.name = "EndFlagOneCompletesWhateverReceived",
         .record = {.Status = 1, .Total = 100, .Offset = 30, .Length = 10, .Received = 40, .EndFlag = 1},
         .calls = {kCorrect, build(255), kPaint},
         .log = success},
        {.name = "EndFlagTwoNeitherCompletesNorMovesTheBar",
         .record = {.Status = 1, .Total = 100, .Offset = 30, .Length = 10, .Received = 40, .EndFlag = 2},
         .fullLoad = false},
        {.name = "ReceivedEqualsTotalWithEndFlagTwoDoesNotComplete",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 2}},
        {.name = "UnfinishedDataFrameShowsProgress",
         .record = {.Status = 1, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 0},
         .calls = {progress(30, 100)}},
        {.name = "BandWithFullLoadClearShowsProgressAndOneBand",
         .record = {.Status = 2, .Total = 100, .Offset = 50, .Length = 10, .Received = 60, .EndFlag = 0},
         .fullLoad = false,
         .countdownBefore = 5,
         .calls = {progress(60, 100), build(5), kPaint},
         .countdownAfter = 4},
        {.name = "BandWithFullLoadCheckedShowsProgressOnly",
         .record = {.Status = 2, .Total = 100, .Offset = 50, .Length = 10, .Received = 60, .EndFlag = 0},
         .countdownBefore = 5,
         .calls = {progress(60, 100)},
         .countdownAfter = 5},
        {.name = "BandWithEndFlagShowsTheBandWithoutProgress",
         .record = {.Status = 2, .Total = 100, .Offset = 50, .Length = 10, .Received = 60, .EndFlag = 1},
         .fullLoad = false,
         .countdownBefore = 2,
         .calls = {build(2), kPaint},
         .countdownAfter = 1},
        {.name = "BandCompletesNothing",
         .record = {.Status = 2, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .fullLoad = false,
         .countdownBefore = 0,
         .calls = {progress(100, 100), build(0), kPaint},
         .countdownAfter = -1},
        {.name = "ProgressWithEndFlagZero",
         .record = {.Status = 0, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 0},
         .calls = {progress(30, 100)}},
        {.name = "ProgressWhateverEndFlag",
         .record = {.Status = 0, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 7},
         .calls = {progress(30, 100)}},
        {.name = "ProgressWithNegativeEndFlag",
         .record = {.Status = 0, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = -1},
         .calls = {progress(30, 100)}},
        {.name = "UnknownStatusIsProgress",
         .record = {.Status = 5, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 0},
         .calls = {progress(30, 100)}},
        {.name = "UnknownStatusWithEndFlagDoesNothing",
         .record = {.Status = 5, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 3}},
        {.name = "FailedFrameGoesIdleWithoutProgress",
         .record = {.Status = -1, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 0},
         .captureMode = 2,
         .fullLoad = false,
         .calls = {kIdle},
         .log = fail,
         .captureModeAfter = 2},
        {.name = "AbortedFrameGoesIdleWithoutProgress",
         .record = {.Status = -2, .Total = 100, .Offset = 20, .Length = 10, .Received = 30, .EndFlag = 1},
         .captureMode = 3,
         .fullLoad = false,
         .calls = {kIdle},
         .log = fail,
         .captureModeAfter = 3},
        {.name = "FailureAtStartStillRearmsTheCountdown",
         .record = {.Status = -1, .Total = 100, .Offset = 0, .Length = 10, .Received = 10, .EndFlag = 0},
         .countdownBefore = 2,
         .calls = {kIdle},
         .log = fail,
         .countdownAfter = 5},
        {.name = "InitialisationFrameBeepsAndKeepsMode",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .captureMode = 4,
         .fullLoad = false,
         .calls = {build(255), kPaint},
         .log = {"Detector Init Success"},
         .captureModeAfter = 4},
        {.name = "InitialisationBandIsNotShown",
         .record = {.Status = 2, .Total = 100, .Offset = 50, .Length = 10, .Received = 60, .EndFlag = 0},
         .captureMode = 4,
         .fullLoad = false,
         .countdownBefore = 5,
         .calls = {progress(60, 100)},
         .countdownAfter = 5,
         .captureModeAfter = 4},
        {.name = "BrightFrameIsStoredNotCorrected",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .captureMode = 2,
         .calls = {kBright, build(255), kPaint},
         .log = success,
         .captureModeAfter = 1},
        {.name = "DarkFrameIsStoredNotCorrected",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .captureMode = 3,
         .calls = {kDark, build(255), kPaint},
         .log = success,
         .captureModeAfter = 1},
        {.name = "CorrectionStopReturnsOneWithoutRefresh",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .correctionSucceeds = false,
         .calls = {kCorrect},
         .log = success,
         .result = 1},
        // No command sets such a mode; it has no stages, not even the refresh.
        {.name = "OtherModeRunsNoStage",
         .record = {.Status = 1, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0},
         .captureMode = 7,
         .log = success,
         .captureModeAfter = 7},
        {.name = "BandAfterTheLastIsIgnored",
         .record = {.Status = 2, .Total = 100, .Offset = 50, .Length = 10, .Received = 60, .EndFlag = 0},
         .fullLoad = false,
         .countdownBefore = -1,
         .calls = {progress(60, 100)},
         .countdownAfter = -1},
    };
    return cases;
}

TEST_F(ImageReceptionTest, EachRecordHasItsEffect) {
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.name);
        // A new console for each row: log lines, beeps, mode and countdown from one record would
        // otherwise be counted against the next.
        TestConsole fresh;
        std::fill(fresh.state.acquisitionBuffer.begin(), fresh.state.acquisitionBuffer.end(), kAcquired);
        RecordingTargets t{fresh.state.acquisitionBuffer};
        RecordingStages stages{fresh.ctx, t};
        ImageReception r{fresh.ctx, t, stages.list};
        fresh.state.captureMode = static_cast<CaptureMode>(c.captureMode);
        fresh.state.bandCountdown = c.countdownBefore;
        // Set after the stages and the reception exist, which works because both flags are read
        // from the targets while a record is being handled.
        t.fullLoad = c.fullLoad;
        t.correctionSucceeds = c.correctionSucceeds;

        EXPECT_EQ(r.handle(c.record), c.result);
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(fresh.log.lines(), c.log);
        EXPECT_EQ(fresh.state.bandCountdown, c.countdownAfter);
        EXPECT_EQ(static_cast<int>(fresh.state.captureMode), c.captureModeAfter);
        const std::vector<RecordedBeep> beeps = fresh.messages.beeps();
        // The beep belongs to a completed initialisation frame. The table also has a mode 4 row
        // with a mere band; its expected log is empty, and that is how the two are told apart.
        if (c.captureMode == 4 && !c.log.empty()) {
            EXPECT_EQ(beeps, (std::vector<RecordedBeep>{{1000, 100}}));
        } else {
            EXPECT_TRUE(beeps.empty());
        }
    }
}

TEST_F(ImageReceptionTest, CompleteFrameIsCopiedBeforeItIsUsed) {
    // Mode 4 is left out because it zeroes the buffers instead of keeping the frame; it has a test
    // of its own below.
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        // Made stale again in each round, or the copy left by the previous mode would satisfy the
        // checks without a new one.
        std::fill(targets_.raw.begin(), targets_.raw.end(), kStalePixel);
        targets_.rawCopiedAtDispatch = false;
        // Needed each time round: a finished bright or dark frame puts the mode back to
        // acquisition.
        state_.captureMode = static_cast<CaptureMode>(mode);
        EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
        EXPECT_TRUE(targets_.rawCopiedAtDispatch);
        EXPECT_TRUE(targets_.rawMatchesAcquisition());
    }
}

TEST_F(ImageReceptionTest, InitialisationFrameZeroesBothBuffersBeforeTheRefresh) {
    state_.captureMode = CaptureMode::Initialisation;
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
    // The fixture filled the acquisition buffer with non-zero bytes and the RawFrame with stale
    // pixels, so zeroes in both show that both were written.
    EXPECT_TRUE(std::all_of(targets_.raw.begin(), targets_.raw.end(), [](std::uint16_t p) { return p == 0; }));
    EXPECT_TRUE(std::all_of(state_.acquisitionBuffer.begin(), state_.acquisitionBuffer.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(targets_.rawCopiedAtBuild, (std::vector<bool>{true}));  // both zero when the black frame is built
    // The mode does not fall back as it does after a bright or dark frame. That is why the next
    // frame, with no arming and no command between, is again taken as initialisation.
    EXPECT_EQ(state_.captureMode, CaptureMode::Initialisation);
    // A second initialisation frame is handled the same way.
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90, 1)), 0);
    EXPECT_EQ(console_.log.lines(), (std::vector<std::string>{"Detector Init Success", "Detector Init Success"}));
    EXPECT_EQ(console_.messages.beeps().size(), 2u);
}

TEST_F(ImageReceptionTest, BandsComeFromFiveDownToZeroAndExtraBandsAreIgnored) {
    targets_.fullLoad = false;
    constexpr std::int32_t kTotal = 18'874'368;
    // Divides evenly: 18,874,368 / 6 is 3,145,728 bytes a band, so the sixth band ends exactly at
    // the total.
    constexpr std::int32_t kBand = kTotal / 6;
    const auto chunkEndingAt = [&](std::int32_t status, std::int32_t received) {
        return ImageEventRecord{.Status = status,
                                .Total = kTotal,
                                .Offset = received - 1000,
                                .Length = 1000,
                                .Received = received,
                                .EndFlag = 0};
    };
    // Received 1000 puts the offset at 0, the start of a frame, which sets the countdown that the
    // bands below use up.
    handle(chunkEndingAt(OSTREL_IMAGE_PROGRESS, 1000));
    EXPECT_EQ(state_.bandCountdown, 5);
    // One more than a frame has. The sixth has Received equal to Total and still completes
    // nothing, because its status is a band; the seventh finds the countdown at -1.
    for (int i = 1; i <= 7; ++i) {
        handle(chunkEndingAt(OSTREL_IMAGE_BAND, i * kBand));
    }
    std::vector<int> bands;
    for (const TargetCall& c : targets_.calls) {
        // Progress and paint calls are skipped, leaving the band numbers in the order they were
        // built.
        if (c.name == "build") {
            bands.push_back(static_cast<int>(c.a));
        }
    }
    EXPECT_EQ(bands, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(state_.bandCountdown, -1);
    // Each band shows what had arrived by then, and reads nothing past it: the link may still be writing there.
    std::vector<std::size_t> arrived;
    for (int i = 1; i <= 6; ++i) {
        // The expected prefixes are 3,145,728, then 6,291,456, and so on up to the full
        // 18,874,368. There are six, not seven, because the snapshot is taken in the build call
        // and the last band causes none.
        arrived.push_back(static_cast<std::size_t>(i) * kBand);
    }
    EXPECT_EQ(targets_.copiedAtBuild, arrived);
    // The seventh still moved the bar (its progress is 7/6 of the frame, shown as given).
    EXPECT_EQ(targets_.calls.back(), progress(7 * kBand, kTotal));

    // The next frame starts again at band 5.
    targets_.calls.clear();
    // Offset 0 again: this lifts the countdown from -1 back to 5, with no other reset between the
    // frames.
    handle(chunkEndingAt(OSTREL_IMAGE_PROGRESS, 1000));
    handle(chunkEndingAt(OSTREL_IMAGE_BAND, kBand));
    EXPECT_EQ(targets_.calls,
              (std::vector<TargetCall>{progress(1000, kTotal), progress(kBand, kTotal), build(5), kPaint}));
}

TEST_F(ImageReceptionTest, BrightCaptureTakesOneFrameThenAcquisitionsAreCorrected) {
    // Set without arming the exposure, so the mode alone decides how the frame is handled.
    state_.captureMode = CaptureMode::Bright;
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
    EXPECT_EQ(state_.captureMode, CaptureMode::Acquisition);
    // No command comes between the two frames. The same record is stored the first time and
    // corrected the second, purely because the first one changed the mode.
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
    EXPECT_EQ(targets_.calls, (std::vector<TargetCall>{kBright, build(255), kPaint, kCorrect, build(255), kPaint}));
}

// Each frame is handled in the capture mode of the arming it answers, oldest first; a failed or aborted frame
// answers its arming too; a frame with none pending goes by CaptureMode as the commands left it.
TEST_F(ImageReceptionTest, EachFrameIsHandledInTheModeThatArmedIt) {
    struct Step {
        // Decides which kind of step this is: when it holds a mode the record is ignored, when it
        // is empty the record is handled.
        std::optional<CaptureMode> arm;  // a command arms the panel and sets CaptureMode, or else
        ImageEventRecord record{};       // an image event arrives
    };
    const auto armed = [](CaptureMode mode) { return Step{.arm = mode}; };
    const auto event = [](ImageEventRecord r) { return Step{.arm = std::nullopt, .record = r}; };
    // Offset 0 makes this a frame start as well as a band, so an acquisition that shows it builds
    // band 5.
    const Step band = event(chunkAt(OSTREL_IMAGE_BAND, 0));
    const Step complete = event(chunkAt(OSTREL_IMAGE_DATA, 90));
    // Like the aborted record after it, this ends its frame, so it uses up an arming just as a
    // complete one does.
    const Step failed = event(chunkAt(OSTREL_IMAGE_FAILED, 40));
    const Step aborted = event(chunkAt(OSTREL_IMAGE_ABORTED, 40));
    const std::string init = "Detector Init Success";
    const std::string success = "Recv Image Success";
    const std::string fail = "Recv Image Fail";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<TargetCall> calls;
        std::vector<std::string> log;
        CaptureMode modeAfter;
    };
    // Tracing the first case: two armings wait, initialisation the older. The first band belongs
    // to it and is not shown, and its complete frame gives build(255) and the initialisation line.
    // The second band then belongs to the acquisition and gives build(5), and its complete frame
    // is corrected. CaptureMode already says Acquisition throughout, so going by it alone would
    // have shown the first band.
    const Case cases[] = {
        {"StartUpInitialThenAcquisition",
         {armed(CaptureMode::Initialisation), armed(CaptureMode::Acquisition), band, complete, band, complete},
         {build(255), kPaint, build(5), kPaint, kCorrect, build(255), kPaint},
         {init, success},
         CaptureMode::Acquisition},
        {"FailedFrameAnswersTheOldestArming",
         {armed(CaptureMode::Initialisation), armed(CaptureMode::Acquisition), failed, complete},
         {kIdle, kCorrect, build(255), kPaint},
         {fail, success},
         CaptureMode::Acquisition},
        {"AbortedBrightLeavesCaptureModeAsItWas",
         {armed(CaptureMode::Bright), aborted},
         {kIdle},
         {fail},
         CaptureMode::Bright},
        {"UnarmedFrameAfterAnAbortedBrightIsStillABrightFrame",
         {armed(CaptureMode::Bright), aborted, complete},
         {kIdle, kBright, build(255), kPaint},
         {fail, success},
         CaptureMode::Acquisition},
        {"DarkThenAcquisitionKeepsTheLaterMode",
         {armed(CaptureMode::Dark), armed(CaptureMode::Acquisition), complete, complete},
         {kDark, build(255), kPaint, kCorrect, build(255), kPaint},
         {success, success},
         CaptureMode::Acquisition},
        {"InitialisationFramesWithNonePendingStayInitialisation",
         {armed(CaptureMode::Initialisation), complete, complete},
         {build(255), kPaint, build(255), kPaint},
         {init, init},
         CaptureMode::Initialisation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestConsole fresh;
        RecordingTargets t{fresh.state.acquisitionBuffer};
        // With Full Load Image checked no band would be shown, and a band taken in the wrong mode
        // would leave no trace in the calls.
        t.fullLoad = false;
        RecordingStages stages{fresh.ctx, t};
        ImageReception r{fresh.ctx, t, stages.list};
        for (const Step& step : c.steps) {
            if (step.arm) {
                // Both are set because they serve different frames: the pending arming decides for
                // the frame that answers it, CaptureMode for one that finds none pending.
                fresh.state.captureMode = *step.arm;
                fresh.state.exposure.arm(*step.arm);
            } else {
                // Put back before each event, so a shown band is number 5 wherever it stands in a
                // case and the expectations depend on the mode alone.
                fresh.state.bandCountdown = 5;
                r.handle(step.record);
            }
        }
        std::vector<TargetCall> dispatched;
        for (const TargetCall& call : t.calls) {
            // Bands move the bar in either mode, so their progress calls say nothing about the
            // mode and are left out.
            if (call.name != "progress") {
                dispatched.push_back(call);
            }
        }
        EXPECT_EQ(dispatched, c.calls);
        EXPECT_EQ(fresh.log.lines(), c.log);
        EXPECT_EQ(fresh.state.captureMode, c.modeAfter);
        // Each case has at least as many frames that end as it has armings, so none may be left
        // pending. One left over would mean that a failed or aborted frame did not answer.
        EXPECT_FALSE(fresh.state.exposure.armed());
    }
}

TEST_F(ImageReceptionTest, NoRawBufferYetIsHarmless) {
    // The targets now return an empty span, and each path that would touch the RawFrame is then
    // tried: start, band and complete frame as initialisation, then band and complete frame as
    // acquisition.
    targets_.raw.clear();
    targets_.fullLoad = false;
    state_.captureMode = CaptureMode::Initialisation;
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_PROGRESS, 0)), 0);
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_BAND, 10)), 0);
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
    state_.captureMode = CaptureMode::Acquisition;
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_BAND, 10)), 0);
    EXPECT_EQ(handle(chunkAt(OSTREL_IMAGE_DATA, 90)), 0);
}

const std::vector<std::int32_t>& hostileValues() {
    // The limits and their neighbours, so that sums of two of them pass the 32-bit range in both
    // directions, with small values and zero between. Static, because a reference to it is
    // returned.
    static const std::vector<std::int32_t> values{INT_MIN, INT_MIN + 1, -100, -1, 0, 1, 100, INT_MAX - 1, INT_MAX};
    return values;
}

TEST_F(ImageReceptionTest, HostileRecordsNeverOverflowTheProgressSum) {
    targets_.fullLoad = false;
    for (std::int32_t offset : hostileValues()) {
        for (std::int32_t length : hostileValues()) {
            targets_.calls.clear();
            // Received is 0 throughout while the expected progress is Offset plus Length, so this
            // also shows which fields the bar is drawn from. A Total of 0 does not keep the call
            // from the targets.
            handle({.Status = OSTREL_IMAGE_PROGRESS,
                    .Total = 0,
                    .Offset = offset,
                    .Length = length,
                    .Received = 0,
                    .EndFlag = 0});
            // Must hold before the first element is read below.
            ASSERT_EQ(targets_.calls.size(), 1u);
            // Widened before the addition, so the sum itself cannot overflow. INT_MAX + INT_MAX is
            // 4,294,967,294 here and is expected as 2,147,483,647; INT_MIN + -1 is expected as
            // INT_MIN.
            const std::int64_t sum = std::int64_t{offset} + length;
            EXPECT_EQ(targets_.calls[0], progress(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX), 0))
                << offset << " + " << length;
        }
    }
}

// The whole pipeline with the console's own targets and the real
// Acquisition page: the bar, the Ready to start list and the buffers.
class ConsoleTargetsTest : public ::testing::Test {
protected:
    ConsoleTargetsTest() {
        page_ = std::make_unique<CAcquisition>(console_.ctx, display_, picture_);
        // The page's controls are attached before the page is initialised and stay attached for
        // the whole test, so the targets can reach the bar and the lists through the context.
        console_.ctx.attachControls(ControlsOf::Acquisition, page_->controls());
        page_->initialisePage();
        // Drops whatever setting up the page drew, so the tests see the calls caused by their own
        // records.
        display_.calls.clear();
    }
    ~ConsoleTargetsTest() override {
        // Detached while the page still exists, since the page owns the controls being named;
        // console_ outlives it.
        console_.ctx.detachControls(ControlsOf::Acquisition, page_->controls());
        page_.reset();
    }
    ControlAccess& controls() { return page_->controls(); }
    int bar() { return controls().value(id(AcquisitionId::Progress)); }
    int readyToStart() { return controls().selectedIndex(id(AcquisitionId::ReadyToStart)); }

    TestConsole console_;
    RecordingDisplay display_;
    acquisition::FrameBuffers picture_;
    std::unique_ptr<CAcquisition> page_;
    std::vector<std::uint16_t> raw_ = std::vector<std::uint16_t>(kFramePixels, 0);
    // The callback makes a new span at each request, so it gives the vector's storage as it is at
    // that time.
    ConsoleEventTargets targets_{console_.ctx, display_, [this] { return std::span<std::uint16_t>(raw_); }};
    DisplayRefreshStage displayStage_{targets_};
    // The display stage alone, for each of the four modes. Nothing here corrects, stores or zeroes
    // a frame, so what reaches the display comes from the reception and the targets.
    FrameStages stages_ = [this] {
        FrameStages s;
        for (CaptureMode mode :
             {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark, CaptureMode::Initialisation}) {
            s.append(mode, displayStage_);
        }
        return s;
    }();
    ImageReception reception_{console_.ctx, targets_, stages_};
};

TEST_F(ConsoleTargetsTest, StartOfFrameMovesTheBarAndSwitchesReadyOff) {
    // Moved off index 0 first, or the check that it returns there would hold without any change.
    controls().setSelectedIndex(id(AcquisitionId::ReadyToStart), 1);
    EXPECT_EQ(reception_.handle(chunkAt(OSTREL_IMAGE_DATA, 0)), 0);
    // Offset 0 plus Length 10, of a Total of 100.
    EXPECT_EQ(bar(), 10);
    EXPECT_EQ(readyToStart(), 0);
    EXPECT_EQ(console_.state.bandCountdown, 5);
}

TEST_F(ConsoleTargetsTest, FailureShowsTheIdleReadyCommandAndLeavesTheBar) {
    // A value the record could not produce: offset 50 plus 10 would put the bar at 60, so 40 shows
    // that it was not touched.
    controls().setValue(id(AcquisitionId::Progress), 40);
    controls().setSelectedIndex(id(AcquisitionId::ReadyToStart), 1);
    EXPECT_EQ(reception_.handle(chunkAt(OSTREL_IMAGE_FAILED, 50)), 0);
    EXPECT_EQ(bar(), 40);
    EXPECT_EQ(readyToStart(), 0);
    EXPECT_EQ(console_.log.lines(), (std::vector<std::string>{"Recv Image Fail"}));
}

TEST_F(ConsoleTargetsTest, BandWithFullLoadClearCopiesAndBuildsOneBand) {
    controls().setChecked(id(AcquisitionId::FullLoadImage), false);
    std::fill(console_.state.acquisitionBuffer.begin(), console_.state.acquisitionBuffer.end(), kAcquired);
    // The start of the frame, needed for its effect on the countdown: it makes the next band
    // number 5.
    reception_.handle(chunkAt(OSTREL_IMAGE_PROGRESS, 0));
    EXPECT_EQ(reception_.handle(chunkAt(OSTREL_IMAGE_BAND, 40)), 0);
    EXPECT_EQ(bar(), 50);
    // One build and one paint, and none from the progress record before it, because the list holds
    // every display call since the page was set up.
    EXPECT_EQ(display_.calls, (std::vector<DisplayCall>{DisplayBuild{.band = 5, .refreshFlag = 1}, DisplayPaint{}}));
    // Only the 50 bytes the link has finished are taken; the rest of the RawFrame is left as it was.
    const std::span<const std::uint8_t> bytes = RecordingTargets::bytesOf(raw_);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 50, [](std::uint8_t b) { return b == kAcquired; }));
    // raw_ began as zeroes, so an acquired byte past the fiftieth would mean the copy had read
    // beyond Offset plus Length, 40 + 10.
    EXPECT_TRUE(std::none_of(bytes.begin() + 50, bytes.end(), [](std::uint8_t b) { return b == kAcquired; }));

    // With the box checked the picture waits for the whole frame.
    display_.calls.clear();
    controls().setChecked(id(AcquisitionId::FullLoadImage), true);
    // The countdown still has bands left here, so it is the checkbox and not a spent countdown
    // that keeps this one from being built.
    reception_.handle(chunkAt(OSTREL_IMAGE_BAND, 50));
    EXPECT_TRUE(display_.calls.empty());
}

TEST_F(ConsoleTargetsTest, HostileRecordsNeverCrashAndKeepTheBarInRange) {
    controls().setChecked(id(AcquisitionId::FullLoadImage), false);
    const std::vector<std::int32_t> statuses{INT_MIN, -2, -1, 0, 1, 2, 3, INT_MAX};
    const std::vector<std::int32_t> endFlags{INT_MIN, -1, 0, 1, 2};
    const std::vector<std::int32_t>& v = hostileValues();
    int handled = 0;
    // 8 statuses, 5 end flags, 9 totals, 9 offsets and 5 lengths make 16,200 records. They all go
    // through the same reception and console, so each one also meets the state the earlier ones
    // left behind.
    for (std::int32_t status : statuses) {
        for (std::int32_t endFlag : endFlags) {
            for (std::int32_t total : v) {
                for (std::int32_t offset : v) {
                    for (std::int32_t length : {INT_MIN, -1, 0, 10, INT_MAX}) {
                        // Tied to the offset so that Received meets Total in part of the
                        // combinations; this takes the sweep through the completion path as well
                        // as the progress and band paths.
                        const std::int32_t received = offset;
                        const int result = reception_.handle({.Status = status,
                                                              .Total = total,
                                                              .Offset = offset,
                                                              .Length = length,
                                                              .Received = received,
                                                              .EndFlag = endFlag});
                        ASSERT_TRUE(result == 0 || result == 1);
                        ASSERT_GE(bar(), 0);
                        ASSERT_LE(bar(), 100);
                        // 5 is the rearmed value and -1 the spent one. A countdown that kept
                        // falling on surplus bands would leave this range.
                        ASSERT_GE(console_.state.bandCountdown, -1);
                        ASSERT_LE(console_.state.bandCountdown, 5);
                        ++handled;
                    }
                }
            }
        }
    }
    for (const DisplayCall& c : display_.calls) {
        if (const auto* b = std::get_if<DisplayBuild>(&c)) {
            // The partial builds may name bands 0 to 5, and 255 stands for the whole picture; a
            // spent countdown must not reach the display as band -1.
            ASSERT_TRUE((b->band >= 0 && b->band <= 5) || b->band == 255) << b->band;
        }
    }
    // Guards against an empty value list, with which the loops would check nothing and the test
    // would still pass.
    EXPECT_GT(handled, 0);
}

TEST_F(ConsoleTargetsTest, ZeroTotalLeavesTheBarAlone) {
    controls().setValue(id(AcquisitionId::Progress), 30);
    // No percentage can be drawn from a total of zero or less, so the bar keeps its 30 although
    // Offset plus Length is 200.
    for (std::int32_t total : {0, -1, INT_MIN}) {
        reception_.handle({.Status = OSTREL_IMAGE_PROGRESS,
                           .Total = total,
                           .Offset = 100,
                           .Length = 100,
                           .Received = 200,
                           .EndFlag = 0});
        EXPECT_EQ(bar(), 30) << total;
    }
}

}  // namespace
}  // namespace ostrel::test
