/*
 * Checks how a bad pixel map is computed from a bright and a dark frame, and the command that
 * reads those frames from the calibration folder and writes BPM.raw. The computation is tried on
 * flat frames with one changed pixel, where the limits can be worked out by hand, and on noisy
 * frames, where the kernels must match a plain reference computation. The command is then run on
 * real files to check which outcome, log row, message box and file it leaves. The map holds 1 for
 * a bad pixel and 0 for a good one, so its sum is the number of bad pixels.
 */
#include "bad_pixel_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "bad_pixel_generation.h"
#include "calibration_fixture.h"

namespace ostrel::calibration::test {
namespace {

using ostrel::test::writeText;

constexpr int kW = kFrameWidth;
constexpr std::size_t kSeamEntries = 5 * kW;  // 15,360

// Index into a frame stored row by row. Both values are widened before the multiplication, so it
// is done in the type used for indexing.
std::size_t at(int r, int c) {
    return std::size_t{kW} * static_cast<std::size_t>(r) + static_cast<std::size_t>(c);
}

// The scalar kernel is tested on any machine, the AVX2 one just where it is supported, because
// running it elsewhere would stop the program with an illegal instruction. On such a machine the
// tests pass without having covered it.
std::vector<BadPixelKernel> kernels() {
    std::vector<BadPixelKernel> all{BadPixelKernel::Scalar};
    if (badPixelKernelSupported(BadPixelKernel::Avx2)) {
        all.push_back(BadPixelKernel::Avx2);
    }
    return all;
}

// A bright field of 8000 and a dark field of 1000, one pixel changed per case.
class MapKernel : public ::testing::Test {
protected:
    // The frames are large, so the tests of this suite share one set instead of filling new ones.
    // A test that changes a pixel of the bright or dark frame must put it back, and none may rely
    // on what the map holds at its start.
    static void SetUpTestSuite() {
        bright_ = new std::vector<std::uint16_t>(kFramePixels, 8000);
        dark_ = new std::vector<std::uint16_t>(kFramePixels, 1000);
        map_ = new std::vector<std::uint16_t>(kFramePixels);
    }
    static void TearDownTestSuite() {
        delete bright_;
        delete dark_;
        delete map_;
    }
    static std::vector<std::uint16_t>* bright_;
    static std::vector<std::uint16_t>* dark_;
    static std::vector<std::uint16_t>* map_;
};
std::vector<std::uint16_t>* MapKernel::bright_ = nullptr;
std::vector<std::uint16_t>* MapKernel::dark_ = nullptr;
std::vector<std::uint16_t>* MapKernel::map_ = nullptr;

TEST_F(MapKernel, FlatFramesMarkExactlyTheFiveSeamRows) {
    for (const BadPixelKernel kernel : kernels()) {
        // 7 is not a valid map value, so a pixel that the kernel fails to write shows up, even
        // where the map from the kernel before would have been right.
        std::fill(map_->begin(), map_->end(), 7);
        ASSERT_TRUE(buildBadPixelMap(*bright_, *dark_, BadPixelThresholds{}, *map_, kernel));
        for (int r = 0; r < kFrameHeight; ++r) {
            // The seams are the multiples of 512 inside the frame; row 0 is not one of them. They
            // are marked without regard to the pixel values, which are perfectly even here.
            const bool seam = r == 512 || r == 1024 || r == 1536 || r == 2048 || r == 2560;
            for (int c = 0; c < kW; ++c) {
                // An assertion that ends the test at the first wrong pixel, since a shifted seam
                // would otherwise print thousands of failures.
                ASSERT_EQ((*map_)[at(r, c)], seam ? 1 : 0) << "row " << r << " column " << c;
            }
        }
    }
}

struct PixelCase {
    int row;
    int column;
    std::uint16_t bright;
    std::uint16_t dark;
    BadPixelThresholds thresholds;
    // Whether the changed pixel itself must be marked. The rest of the map is checked through its
    // sum.
    bool marked;
    const char* why;
};

TEST_F(MapKernel, OnePixelAgainstEachTest) {
    // The default bright thresholds are 25, and the two regions read that number differently. The
    // interior takes it as a percentage, which gives limits of 6000 and 10000 around a median of
    // 8000. The border takes it as a factor, which gives 8000 + 8000 * 25 = 208000, more than a
    // 16-bit pixel can hold.
    const BadPixelThresholds standard;
    // At 0.25 the roles are swapped: the border limit drops to 8000 + 2000 = 10000, and the
    // interior limit to 8000 * 1.0025 = 8020. This makes the border test visible, which the
    // default thresholds cannot do.
    const BadPixelThresholds tightHigh{0.25f, 25.0f, 900, 900};
    const BadPixelThresholds tightLow{25.0f, 0.25f, 900, 900};
    // The cases walk across the regions: interior from 72 to 3000 in both directions, a border
    // band around it, and the outermost rows and columns, which get just the dark test. The limits
    // themselves are still good, so each bound is tried with a value on it and one beyond it.
    const PixelCase cases[] = {
        {1000, 1000, 12000, 1000, standard, true, "interior: 12000 > 8000 * 1.25"},
        {1000, 1000, 10000, 1000, standard, false, "interior: exactly on the bound"},
        {1000, 1000, 10001, 1000, standard, true, "interior: just above"},
        {1000, 1000, 6000, 1000, standard, false, "interior: exactly on the lower bound"},
        {1000, 1000, 5999, 1000, standard, true, "interior: just below"},
        {72, 72, 12000, 1000, standard, true, "first interior pixel"},
        {3000, 3000, 12000, 1000, standard, true, "last interior pixel"},
        {71, 500, 12000, 1000, standard, false, "border band row: 8000 + 8000 * 25 is far above"},
        {10, 500, 12000, 1000, standard, false, "border band"},
        {10, 500, 12000, 1000, tightHigh, true, "border: 12000 > 8000 + 8000 * 0.25"},
        {10, 500, 10000, 1000, tightHigh, false, "border: exactly on the bound"},
        {1000, 71, 12000, 1000, tightHigh, true, "border band column before the interior"},
        {1000, 3001, 12000, 1000, tightHigh, true, "border band column after the interior"},
        {3001, 3000, 12000, 1000, standard, false, "border band row after the interior"},
        {1000, 1000, 12000, 1000, tightHigh, true, "interior with H 0.25: 12000 > 8020"},
        {1000, 1000, 8020, 1000, tightHigh, false, "interior: 8000 * 1.0025 exactly"},
        {10, 500, 6000, 1000, tightLow, false, "border: 8000 - 8000 * 0.25 exactly"},
        {10, 500, 5999, 1000, tightLow, true, "border: below it"},
        {10, 500, 5599, 1000, {25.0f, 0.3f, 900, 900}, true, "border: 5599 < 5599.99990 (float 0.3 in double)"},
        {10, 500, 5600, 1000, {25.0f, 0.3f, 900, 900}, false, "border: 5600 is not below it"},
        {10, 500, 10400, 1000, {0.3f, 25.0f, 900, 900}, false, "border: 10400 is not above 10400.00095"},
        {10, 500, 10401, 1000, {0.3f, 25.0f, 900, 900}, true, "border: 10401 is"},
        {0, 500, 12000, 1000, tightHigh, false, "row 0 has only the dark test"},
        {3071, 500, 12000, 1000, tightHigh, false, "row 3071 has only the dark test"},
        {1000, 0, 12000, 1000, tightHigh, false, "column 0 has only the dark test"},
        {1000, 3071, 12000, 1000, tightHigh, false, "column 3071 has only the dark test"},
        {0, 500, 8000, 1901, standard, true, "row 0 by the dark test"},
        {1000, 1000, 8000, 1901, standard, true, "dark: 1901 > 1000 + 900"},
        {1000, 1000, 8000, 1900, standard, false, "dark: on the bound"},
        {1000, 1000, 8000, 99, standard, true, "dark: 99 < 1000 - 900"},
        {1000, 1000, 8000, 100, standard, false, "dark: on the lower bound"},
        {1000, 1000, 8000, 0, {25.0f, 25.0f, 900, 1500}, false, "dark: MD - DL negative marks nothing below"},
        {1000, 1000, 8000, 65535, {25.0f, 25.0f, 70000, 900}, false, "dark: MD + DH beyond 65535"},
        {512, 700, 8000, 1000, standard, true, "seam row"},
    };
    // The two extreme dark cases guard the arithmetic. 1000 - 1500 is below zero and 1000 + 70000
    // is above 65535; cut to 16 bits, the second would become 5464 and wrongly mark a pixel of
    // 65535.
    for (const BadPixelKernel kernel : kernels()) {
        for (const PixelCase& c : cases) {
            const std::size_t i = at(c.row, c.column);
            (*bright_)[i] = c.bright;
            (*dark_)[i] = c.dark;
            ASSERT_TRUE(buildBadPixelMap(*bright_, *dark_, c.thresholds, *map_, kernel));
            (*bright_)[i] = 8000;
            (*dark_)[i] = 1000;
            EXPECT_EQ((*map_)[i], c.marked ? 1 : 0) << c.why << " (kernel " << static_cast<int>(kernel) << ")";
            // Nothing else changes: the neighbours' window medians stay 8000.
            const bool onSeam = c.row % 512 == 0 && c.row >= 512 && c.row <= 2560;
            // The five seams give 15,360 marks and a marked pixel adds one, giving 15,361. The
            // case on row 512 adds none, because its pixel is already part of a seam.
            const std::size_t expected = kSeamEntries + (c.marked && !onSeam ? 1 : 0);
            EXPECT_EQ(std::accumulate(map_->begin(), map_->end(), std::size_t{0}), expected) << c.why;
        }
    }
}

// Spans that are one pixel short must be refused before anything is written, as the 7 left in the
// map shows. The reference computation has the same check.
TEST_F(MapKernel, ShortSpansAreRefusedUntouched) {
    std::vector<std::uint16_t> shortMap(kFramePixels - 1, 7);
    EXPECT_FALSE(buildBadPixelMap(*bright_, *dark_, BadPixelThresholds{}, shortMap));
    EXPECT_EQ(shortMap[0], 7);
    // A view of the shared frame without its last pixel, which saves a copy.
    const std::span<const std::uint16_t> shortBright(bright_->data(), kFramePixels - 1);
    EXPECT_FALSE(buildBadPixelMap(shortBright, *dark_, BadPixelThresholds{}, *map_));
    EXPECT_FALSE(buildBadPixelMapReference(shortBright, *dark_, BadPixelThresholds{}, *map_));
}

// Fields with a share of pixels on, just inside and just outside the bounds the thresholds put around a local
// median of 8000 and a dark median of 1000, the rest noisy; every kernel must agree with the plain computation
// pixel for pixel, also with thresholds outside the page's ranges.
TEST(MapKernels, AgreeWithThePlainComputation) {
    // The fixed seed repeats the same frames from run to run with the same standard library, so a
    // reported pixel can be looked up again.
    std::mt19937 gen(23);
    std::vector<std::uint16_t> bright(kFramePixels);
    std::vector<std::uint16_t> dark(kFramePixels);
    // The values sit on and beside the limits around 8000: 6000 and 10000 for 25 percent, 7736 and
    // 8264 for 3.3 percent (264), 7384 and 8616 for 7.7 percent (616). A kernel that rounds
    // differently from the reference goes wrong on these first.
    const std::uint16_t brightEdges[] = {5999, 6000, 6001, 9999, 10000, 10001, 7735, 7736, 7737, 8263,
                                         8264, 8265, 7383, 7384, 7385,  8615,  8616, 8617, 0,    65535};
    const std::uint16_t darkEdges[] = {99, 100, 101, 1899, 1900, 1901, 0, 65535, 910, 1090};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> wobble(-60, 60);
    std::uniform_int_distribution<std::size_t> pickBright(0, std::size(brightEdges) - 1);
    std::uniform_int_distribution<std::size_t> pickDark(0, std::size(darkEdges) - 1);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        const int p = percent(gen);
        // About 6 percent of the pixels get an edge value, 34 percent small noise, and the other
        // 60 percent exactly 8000. Where more than half of a window is exactly 8000 its median is
        // 8000 too, so the edge values really lie at the limits.
        bright[i] =
            p < 6 ? brightEdges[pickBright(gen)] : static_cast<std::uint16_t>(p < 40 ? 8000 + wobble(gen) : 8000);
        dark[i] = percent(gen) < 3 ? darkEdges[pickDark(gen)] : static_cast<std::uint16_t>(1000 + wobble(gen) / 3);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last two sets leave the usual range. A low threshold of -20 puts the interior's lower
    // limit at 9600, so even a normal pixel of 8000 falls below it. Comparisons with NaN are
    // false, which a vector kernel gets wrong if it tests the opposite condition.
    const BadPixelThresholds sets[] = {
        {25.0f, 25.0f, 900, 900},
        {3.3f, 7.7f, 90, 100},
        {150.0f, -20.0f, 0, 70000},
        {nan, 0.0f, 900, 900},
    };
    std::vector<std::uint16_t> expected(kFramePixels);
    std::vector<std::uint16_t> map(kFramePixels);
    for (const BadPixelThresholds& t : sets) {
        ASSERT_TRUE(buildBadPixelMapReference(bright, dark, t, expected));
        for (const BadPixelKernel kernel : kernels()) {
            std::fill(map.begin(), map.end(), 7);
            ASSERT_TRUE(buildBadPixelMap(bright, dark, t, map, kernel));
            std::size_t differences = 0;
            // Starts one past the last pixel so that the first difference found replaces it.
            // Differences are counted and reported once, with the first position, instead of one
            // failure per pixel.
            std::size_t first = kFramePixels;
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                if (map[i] != expected[i]) {
                    first = std::min(first, i);
                    ++differences;
                }
            }
            EXPECT_EQ(differences, 0u) << "H " << t.brightHigh << " L " << t.brightLow << " kernel "
                                       << static_cast<int>(kernel) << " first at row " << first / kW << " column "
                                       << first % kW;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The command on the calibration folder.

class Generate : public CalibrationFolderTest {
protected:
    fs::path brightFile() const { return folder() / "BRIGHT_05000.raw"; }
    BrightList listed() const {
        BrightList list;
        list.add("BRIGHT_05000.raw");
        list.add("BRIGHT_09000.raw");  // never read: the first entry is used
        return list;
    }
};

// The dark frame is present, so the empty list alone is what stops the command. It ends without a
// message or a log row and returns no status.
TEST_F(Generate, EmptyListDoesNothing) {
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    const BadPixelMapResult result = GenerateBadPixelMap(BrightList{}, BadPixelThresholds{}, services);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::EmptyList);
    EXPECT_FALSE(result.status.has_value());
    EXPECT_TRUE(messages.boxes().empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"DARK.raw"});
}

TEST_F(Generate, MissingFilesAreNamedWithAGraveAccent) {
    const std::string brightText = "C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw Can`t find file.";
    // Both files are missing here, yet just the bright one is named: it is looked for first and
    // the command stops there.
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services).outcome, BadPixelMapOutcome::BrightMissing);
    EXPECT_EQ(messages.boxTexts(), std::vector<std::string>{brightText});
    EXPECT_EQ(log.lines, std::vector<std::string>{brightText});

    writeText(brightFile(), "x");  // its size is only checked once both files are open
    // Removes the records of the first call, so the comparisons below see just what the second one
    // reports.
    messages.clearRecords();
    log.lines.clear();
    const std::string darkText = "C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t find file.";
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services).outcome, BadPixelMapOutcome::DarkMissing);
    EXPECT_EQ(messages.boxTexts(), std::vector<std::string>{darkText});
    EXPECT_EQ(log.lines, std::vector<std::string>{darkText});
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
}

TEST_F(Generate, FrameOfTheWrongSizeWritesNoMap) {
    // The last argument gives the bright file a wrong size. The dark file is correct, so one bad
    // frame of the two is enough for the refusal.
    writeFrameFile(brightFile(), flatFrame(8000), 1);
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services).outcome, BadPixelMapOutcome::WrongSize);
    EXPECT_EQ(messages.boxTexts(), std::vector<std::string>{"Image's size is wrong!!"});
    EXPECT_EQ(log.lines, std::vector<std::string>{"Image's size is wrong!!"});
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
}

TEST_F(Generate, WritesTheMapAndRefreshesTheStatus) {
    writeFrameFile(folder() / "bright_05000.RAW", flatFrame(8000));  // names match without regard to case
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    const BadPixelMapResult result = GenerateBadPixelMap(listed(), BadPixelThresholds{}, services);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::Generated);
    EXPECT_EQ(result.status, (CalibrationStatus{true, true}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"BPM Generated!!"});
    EXPECT_TRUE(messages.boxes().empty());
    const auto map = readFrameFile(folder() / "BPM.raw");
    ASSERT_EQ(map.size(), kFramePixels);
    // Flat frames have no pixel outside the limits, so the map that comes back from disk must hold
    // the five seams and nothing else: 5 * 3072 = 15,360.
    EXPECT_EQ(std::accumulate(map.begin(), map.end(), std::size_t{0}), kSeamEntries);
    EXPECT_EQ(map[at(512, 0)], 1);
}

TEST_F(Generate, UnwritableMapIsNotReportedAsGenerated) {
    writeFrameFile(brightFile(), flatFrame(8000));
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    // A folder in the place of the map makes the final write fail after the frames have been read.
    // The outcome must then carry no status, and the log must name the file instead of reporting
    // success.
    fs::create_directory(folder() / "BPM.raw");
    const BadPixelMapResult result = GenerateBadPixelMap(listed(), BadPixelThresholds{}, services);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::WriteFailed);
    EXPECT_FALSE(result.status.has_value());
    EXPECT_EQ(log.lines, std::vector<std::string>{"C:\\DR_DATA\\Calibration_data\\BPM.raw Can`t write file."});
    EXPECT_TRUE(fs::is_directory(folder() / "BPM.raw"));
}

}  // namespace
}  // namespace ostrel::calibration::test
