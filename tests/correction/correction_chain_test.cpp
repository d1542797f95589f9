// The acquisition line-up behind the event handler: what reaches the frame, the files, the display and the
// operator for each choice on the Acquisition page and for each failure.
#include <filesystem>

#include "chain_fixture.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
namespace ic = image_correction;

// The two levels stand far apart so that the choice between them is plain. A dose level of about
// 3330 for the frames used here lies 670 from 4000 but 2330 from 1000, so the high bright is the
// expected one.
constexpr int kLowLevel = 1000;
constexpr int kHighLevel = 4000;
const std::string kCalibration = "C:\\DR_DATA\\Calibration_data";

// SetUp only builds frames in memory. No calibration file is written there, so each test has to
// lay down the references it needs before it acquires.
class CorrectionChainTest : public ChainFixture {
protected:
    // Acquired frames sit around 3000, so their dose level is nearer the high bright level.
    void SetUp() override {
        brightLow_ = noisyFrame(1, 1100, 100);
        brightHigh_ = noisyFrame(2, 4200, 300);
        dark_ = noisyFrame(3, 200, 20);
        frame_ = noisyFrame(4, 3000, 400);
    }
    // Both bright files are written, so a chain that took the wrong one would give other pixels
    // and fail the comparison with brightHigh_.
    void writeStandardSet() { writeCalibrationSet({{kLowLevel, brightLow_}, {kHighLevel, brightHigh_}}, dark_); }
    // A map marking a scattered set of pixels and one full row.
    void writeBadPixelMap() {
        Frame map(kFramePixels, 0);
        // The long stride marks pixels 5000, 104991, 204982 and so on, so the scattered ones lie
        // far from one another.
        for (std::size_t i = 5000; i < kFramePixels; i += 99991) {
            map[i] = 1;
        }
        // Rows count from 0, so the frame must have more than 1024 rows or the fill would run past
        // its end. Inside this row a marked pixel has no unmarked neighbour to its left or right.
        std::fill_n(map.begin() + 1024 * kFrameWidth, kFrameWidth, std::uint16_t{1});
        writeBytes(calibrationHost() / "BPM.raw", bytesOf(map));
    }
    // The file is read anew on each call, so the text is what the latest acquisition left there.
    std::string doseIndicator() const { return readText(host("C:\\doseindicator.txt")); }

    Frame brightLow_, brightHigh_, dark_, frame_;
};

TEST_F(CorrectionChainTest, DoseIndicatorHoldsTheDoseLevelOfTheFrame) {
    writeStandardSet();
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);  // the dose level does not depend on it
    // The pair covers a level that differs from the pixel value, 20000 giving 16363, and one that
    // equals it, 500 giving 500.
    for (const auto& [value, text] : {std::pair{20000, "16363"}, std::pair{500, "500"}}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(acquire(flatFrame(static_cast<std::uint16_t>(value))), 0);
        EXPECT_EQ(doseIndicator(), text);
    }
    // The frame's nearest level: 90 % of a frame around 3000 lie below about 3330.
    ASSERT_EQ(acquire(frame_), 0);
    // The expected value comes from the same DoseLevel function, so this line checks that the
    // chain measures the acquired frame and writes the result. The fixed numbers are pinned by the
    // flat frames above.
    EXPECT_EQ(doseIndicator(), std::to_string(*ic::DoseLevel(frame_)));
}

struct Choice {
    bool gain, offset, badPixels, gFilter;
    int rotation;
    // The number expectedCorrection takes for gain and offset: gain counts 1 and offset 2, so both
    // together give 3 and neither gives 0. It must agree with the two flags.
    int mode;
};

TEST_F(CorrectionChainTest, CorrectsWithTheNearestBrightAndSavesWhatItShows) {
    writeStandardSet();
    writeBadPixelMap();
    // The four choices go through every combination of gain and offset, and each of the rotations
    // 0 to 3 is used once.
    for (const Choice& c : {Choice{true, true, true, false, 1, 3}, Choice{true, false, false, true, 0, 1},
                            Choice{false, true, false, false, 3, 2}, Choice{false, false, true, false, 2, 0}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        controls_.setChecked(id(AcquisitionId::GainCorrection), c.gain);
        controls_.setChecked(id(AcquisitionId::OffsetCorrection), c.offset);
        controls_.setChecked(id(AcquisitionId::BpmCorrection), c.badPixels);
        controls_.setChecked(id(AcquisitionId::GFilter), c.gFilter);
        targets_.rotation = c.rotation;
        // Put back to 3 in each round, so the 7 expected below must have been set by this
        // acquisition and not by the one before.
        targets_.normalization = 3;
        sequence_.clear();
        // The counter runs on through the rounds, so only its growth by one can be checked.
        const int changesBefore = brightLists_.changes;

        ASSERT_EQ(acquire(frame_), 0);
        // An empty path tells expectedCorrection that no bad pixel map applies, although BPM.raw
        // lies in the folder in every round.
        const fs::path map = c.badPixels ? calibrationHost() / "BPM.raw" : fs::path();
        EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, brightHigh_, dark_, c.mode, map, c.gFilter, c.rotation));
        // The file is compared with the frame in memory after correction and rotation, so saving
        // at an earlier step would show here.
        EXPECT_EQ(readBytes(savedHost()),
                  std::vector<std::uint8_t>(bytesOf(targets_.raw).begin(), bytesOf(targets_.raw).end()));
        EXPECT_EQ(normalization(), 7);
        EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint"}));
        EXPECT_EQ(brightLists_.changes, changesBefore + 1);
        // Still two entries after the fourth round: the list is filled afresh each time and does
        // not grow.
        EXPECT_EQ(brightLists_.list.entries(), (std::vector<std::string>{"BRIGHT_01000.raw", "BRIGHT_04000.raw"}));
    }
    EXPECT_TRUE(messages_.boxes().empty());
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty log.
    EXPECT_TRUE(log_.lines().empty()) << log_.lines().front();
}

// One way the references can be incomplete, with what is then expected. The sequence leaves out
// the closing box about the kept frame, because its number depends on the round; the test appends
// it.
struct Failure {
    const char* name;
    bool listFile;         // Bright_List.txt exists
    const char* listText;  // its content
    bool brightFile;       // BRIGHT_04000.raw exists
    bool darkFile;         // DARK.raw exists
    bool pattern;          // "Pattern" chosen
    bool doseWritten;      // the dose indicator exists afterwards
    std::vector<std::string> sequence;
};

TEST_F(CorrectionChainTest, EachFailureStopsWithItsMessagesAndLeavesTheFrame) {
    const std::string bright = kCalibration + "\\BRIGHT_04000.raw";
    const std::string darkPath = kCalibration + "\\DARK.raw";
    // These two entries come before the boxes when the list or the bright file is at fault, and
    // are absent when only the dark file is missing.
    const std::string refresh[] = {"build 255 1", "paint"};
    const std::vector<Failure> failures = {
        {"empty list",
         true,
         "",
         true,
         true,
         false,
         false,
         {refresh[0], refresh[1], "box BRIGHT file open Error!!tavik!"}},
        {"no list file: level 1 is looked for",
         false,
         "",
         true,
         true,
         false,
         true,
         {refresh[0], refresh[1], "box " + kCalibration + "\\BRIGHT_00001.raw", "box BRIGHT file list Error!!"}},
        {"bright file missing",
         true,
         "BRIGHT_04000.raw\n",
         false,
         true,
         false,
         true,
         {refresh[0], refresh[1], "box " + bright, "box BRIGHT file list Error!!"}},
        {"dark file missing",
         true,
         "BRIGHT_04000.raw\n",
         true,
         false,
         false,
         true,
         {"box " + darkPath, "box DARK file open Error!!"}},
        {"dark file missing with Pattern",
         true,
         "BRIGHT_04000.raw\n",
         true,
         false,
         true,
         true,
         {"box " + darkPath, "box DARK file open Error!!"}},
        // Names that could lead out of the folder never enter the list, so it is empty.
        {"only names that are not plain",
         true,
         "../BRIGHT_04000.raw\nsub\\BRIGHT_04000.raw\n",
         true,
         true,
         false,
         false,
         {refresh[0], refresh[1], "box BRIGHT file open Error!!tavik!"}},
    };
    // The Recovery folder lies outside the folder cleared below, so the numbers go on from case to
    // case, 0001 to 0006. The text "000" plus the number has four digits only up to nine cases.
    int kept = 0;
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Whatever the previous case left must go first. A leftover reference would hide the
        // failure, and an old dose indicator would pass for a new one.
        fs::remove_all(calibrationHost());
        fs::create_directories(calibrationHost() / "sub");
        fs::remove(host("C:\\doseindicator.txt"));
        if (f.listFile) {
            writeText(calibrationHost() / "Bright_List.txt", f.listText);
        }
        if (f.brightFile) {
            writeBytes(calibrationHost() / "BRIGHT_04000.raw", bytesOf(brightHigh_));
            // The copies in the subfolder and one folder up are the files that the names in the
            // last case would lead to. That case therefore fails because the names are refused,
            // not because nothing is found there.
            writeBytes(calibrationHost() / "sub" / "BRIGHT_04000.raw", bytesOf(brightHigh_));
            writeBytes(root_.path() / "C" / "DR_DATA" / "BRIGHT_04000.raw", bytesOf(brightHigh_));
        }
        if (f.darkFile) {
            writeBytes(calibrationHost() / "DARK.raw", bytesOf(dark_));
        }
        // The controls live through all the cases, so the choice is also set back to 0 when
        // Pattern is not wanted.
        controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), f.pattern ? 1 : 0);
        sequence_.clear();

        EXPECT_EQ(acquire(frame_), 1);
        // After the chain's own boxes, where the received frame is kept.
        std::vector<std::string> expected = f.sequence;
        expected.push_back(
            "box The image was not saved. The received frame is kept in C:\\DR_DATA\\Recovery\\"
            "received_20110201_140509_000" +
            std::to_string(++kept) + ".raw.");
        EXPECT_EQ(sequence_, expected);
        EXPECT_TRUE(rawFrame() == frame_) << "the frame stays uncorrected";
        EXPECT_FALSE(fs::exists(savedHost()));
        EXPECT_EQ(fs::exists(host("C:\\doseindicator.txt")), f.doseWritten);
        // The value stays at 3, whereas a corrected frame gives 7 and a Pattern frame 0.
        EXPECT_EQ(normalization(), 3);
    }
}

TEST_F(CorrectionChainTest, WithoutAListFileLevelOneIsUsedWhenItsFileExists) {
    writeBytes(calibrationHost() / "BRIGHT_00001.raw", bytesOf(brightLow_));
    writeBytes(calibrationHost() / "DARK.raw", bytesOf(dark_));
    // No BPM.raw is written in this test, and the expectation below is made without a map.
    controls_.setChecked(id(AcquisitionId::BpmCorrection), false);
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, brightLow_, dark_, 3, {}, false, 0));
    // Falling back to level 1 does not put an entry into the list.
    EXPECT_TRUE(brightLists_.list.empty());
}

TEST_F(CorrectionChainTest, PatternLoadsTheReferencesThenOnlyRotatesAndSaves) {
    writeStandardSet();
    writeBadPixelMap();
    // The map is present and the filter is switched on, so any correction wrongly applied to a
    // Pattern frame would change its pixels.
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    controls_.setChecked(id(AcquisitionId::GFilter), true);
    targets_.rotation = 1;
    ASSERT_EQ(acquire(frame_), 0);
    Frame rotated = frame_;
    ic::MY_Rotate(rotated, 1);
    EXPECT_TRUE(rawFrame() == rotated);
    EXPECT_EQ(readBytes(savedHost()), std::vector<std::uint8_t>(bytesOf(rotated).begin(), bytesOf(rotated).end()));
    EXPECT_EQ(normalization(), 0);
    // The references are loaded although the pixels do not use them, and the bright one is again
    // that of the nearest level.
    EXPECT_TRUE(brightReference() == brightHigh_);
    EXPECT_TRUE(darkReference() == dark_);
    EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint"}));
}

TEST_F(CorrectionChainTest, WithoutCalibrationSourceTheReferencesAreAtTheRootOfDriveC) {
    // Without this file the calibration folder is empty text, so paths begin with a bare
    // backslash, as the first box below shows.
    fs::remove(host("C:\\DR_DATA\\calibrationsource.txt"));
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    EXPECT_EQ(acquire(frame_), 1);
    EXPECT_EQ(sequence_, (std::vector<std::string>{"build 255 1", "paint", "box \\BRIGHT_00001.raw",
                                                   "box BRIGHT file list Error!!",
                                                   "box The image was not saved. The received frame is kept in "
                                                   "C:\\DR_DATA\\Recovery\\received_20110201_140509_0001.raw."}));

    // The same acquisition now succeeds with the files directly under the host folder that stands
    // for drive C, which shows where the bare backslash leads.
    writeText(root_.path() / "C" / "Bright_List.txt", "BRIGHT_04000.raw\n");
    writeBytes(root_.path() / "C" / "BRIGHT_04000.raw", bytesOf(brightHigh_));
    writeBytes(root_.path() / "C" / "DARK.raw", bytesOf(dark_));
    EXPECT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(brightReference() == brightHigh_);
    EXPECT_TRUE(darkReference() == dark_);
}

TEST_F(CorrectionChainTest, OutputThatCannotBeCreatedIsToldAndTheFrameStillShown) {
    writeStandardSet();
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    int kept = 0;
    // The output fails in two ways: the first folder does not exist, and in the second the file
    // name is that of an existing folder, C:\DR_DATA\Calibration_data.
    for (const std::string folder : {"C:\\NoSuchFolder\\", "C:\\DR_DATA\\"}) {
        SCOPED_TRACE(folder);
        targets_.folder = folder;
        controls_.setText(id(AcquisitionId::FileName), folder == "C:\\DR_DATA\\" ? "Calibration_data" : "x.raw");
        sequence_.clear();
        log_.clear();
        // The result is 0 even though nothing was saved, unlike a missing reference, which gives
        // 1. The picture is built and painted after the two boxes.
        EXPECT_EQ(acquire(frame_), 0);
        const std::string told =
            "The image was not saved. The received frame is kept in "
            "C:\\DR_DATA\\Recovery\\received_20110201_140509_000" +
            std::to_string(++kept) + ".raw.";
        EXPECT_EQ(sequence_, (std::vector<std::string>{"box File open error.", "box " + told, "build 255 1", "paint"}));
        // This has to stop the test on a wrong count, because the next lines index the log.
        ASSERT_EQ(log_.lines().size(), 2u);
        EXPECT_NE(log_.lines()[0].find("File open error."), std::string::npos);
        EXPECT_EQ(log_.lines()[1], told);
    }
    // The failed attempts must neither create the missing folder nor replace the existing one with
    // a file.
    EXPECT_FALSE(fs::exists(host("C:\\NoSuchFolder")));
    EXPECT_TRUE(fs::is_directory(calibrationHost()));
}

TEST_F(CorrectionChainTest, TwoAcquisitionsWithOneNameOverwriteOneFile) {
    writeStandardSet();
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    const Frame second = noisyFrame(9, 2000, 50);
    ASSERT_EQ(acquire(frame_), 0);
    ASSERT_EQ(acquire(second), 0);
    EXPECT_EQ(readBytes(savedHost()), std::vector<std::uint8_t>(bytesOf(second).begin(), bytesOf(second).end()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.path() / "C")) {
        // The path turns into a std::string by itself only where native paths are narrow strings,
        // as on POSIX systems.
        names.push_back(entry.path().filename());
    }
    // Directory iteration has no set order. Sorting by bytes puts capitals first, so DR_DATA leads
    // the expected names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DR_DATA", "doseindicator.txt", "newimage.raw"}));
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// The operator may change the page between the press and the exposure: the frame is still corrected, rotated and
// saved as the press asked.
TEST_F(CorrectionChainTest, AFrameIsHandledWithThePageAsItStoodWhenThePanelWasArmed) {
    writeStandardSet();
    writeBadPixelMap();
    controls_.setChecked(id(AcquisitionId::GainCorrection), true);
    controls_.setChecked(id(AcquisitionId::OffsetCorrection), false);
    controls_.setChecked(id(AcquisitionId::BpmCorrection), true);
    controls_.setChecked(id(AcquisitionId::GFilter), true);
    controls_.setText(id(AcquisitionId::FileName), "armed.raw");
    targets_.rotation = 1;
    // Arming fixes the choices made so far. Everything changed below, even the switch to Pattern
    // and the output folder, must have no effect on this frame.
    state_.exposure.arm(CaptureMode::Acquisition);

    controls_.setChecked(id(AcquisitionId::GainCorrection), false);
    controls_.setChecked(id(AcquisitionId::OffsetCorrection), true);
    controls_.setChecked(id(AcquisitionId::BpmCorrection), false);
    controls_.setChecked(id(AcquisitionId::GFilter), false);
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    controls_.setText(id(AcquisitionId::FileName), "changed.raw");
    targets_.rotation = 3;
    targets_.folder = "C:\\DR_DATA\\";

    ASSERT_EQ(acquire(frame_), 0);
    // Mode 1 is gain without offset. With the map, the filter and rotation 1 these are the armed
    // values, each of which differs from the page as it stands now.
    const Frame expected = expectedCorrection(frame_, brightHigh_, dark_, 1, calibrationHost() / "BPM.raw", true, 1);
    EXPECT_TRUE(rawFrame() == expected);
    EXPECT_EQ(readBytes(host("C:\\armed.raw")),
              std::vector<std::uint8_t>(bytesOf(expected).begin(), bytesOf(expected).end()));
    EXPECT_FALSE(fs::exists(host("C:\\DR_DATA\\changed.raw")));
    // Handling the frame uses up the arming.
    EXPECT_FALSE(state_.exposure.armed());
}

}  // namespace
}  // namespace ostrel::test
