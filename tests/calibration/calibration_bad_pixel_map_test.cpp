/*
 * Checks how bad pixels are marked from a bright and a dark frame, first on frames in memory and
 * then through the command that works on the calibration folder. The in-memory tests run each
 * kernel this machine supports: single changed pixels in flat fields pin down the bounds, and a
 * noisy frame is compared with the slow reference computation. The flat fields are shared between
 * tests, so a test that changes a pixel must put it back. The folder tests check the outcome, the
 * message boxes, the log and the files left behind. Five seam rows are marked even on flat frames,
 * so expected counts start from them.
 */
#include "bad_pixel_marking.h"
#include "text_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "bad_pixel_generation.h"
#include "calibration_fixture.h"

namespace ostrel::calibration::test {
namespace {

using namespace ostrel::image_correction;

using ostrel::test::writeText;

constexpr int kW = kFrameWidth;
// The number of marked pixels in a map of two flat frames; the sums below start from it.
constexpr std::size_t kSeamEntries = 5 * kW;  // 15,360

// Frames are stored row by row. A row one past the last is allowed as an end mark: at(3072, 0)
// equals the pixel count.
std::size_t at(int r, int c) {
    return std::size_t{kW} * static_cast<std::size_t>(r) + static_cast<std::size_t>(c);
}

// The vector kernel is tried only where the processor has AVX2. On other machines the tests pass
// with the scalar kernel alone and say nothing about the other.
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
    // Made once for the whole suite, because each frame takes about 19 MB. The tests therefore
    // share them and must leave bright and dark flat; map is scratch space.
    static void SetUpTestSuite() {
        bright = new std::vector<std::uint16_t>(kFramePixels, 8000);
        dark = new std::vector<std::uint16_t>(kFramePixels, 1000);
        map = new std::vector<std::uint16_t>(kFramePixels);
    }
    static void TearDownTestSuite() {
        delete bright;
        delete dark;
        delete map;
    }
    static std::vector<std::uint16_t>* bright;
    static std::vector<std::uint16_t>* dark;
    static std::vector<std::uint16_t>* map;
};
std::vector<std::uint16_t>* MapKernel::bright = nullptr;
std::vector<std::uint16_t>* MapKernel::dark = nullptr;
std::vector<std::uint16_t>* MapKernel::map = nullptr;

TEST_F(MapKernel, FlatFramesMarkExactlyTheFiveSeamRows) {
    for (const BadPixelKernel kernel : kernels()) {
        // 7 is neither of the two values a map holds, so an entry the kernel leaves out shows up,
        // also from one kernel to the next.
        std::fill(map->begin(), map->end(), 7);
        ASSERT_TRUE(buildBadPixelMap(*bright, *dark, BadPixelThresholds{}, *map, kernel));
        for (int r = 0; r < kFrameHeight; ++r) {
            // The inner multiples of 512. Row 0 is a multiple too but is not a seam.
            const bool seam = r == 512 || r == 1024 || r == 1536 || r == 2048 || r == 2560;
            for (int c = 0; c < kW; ++c) {
                ASSERT_EQ((*map)[at(r, c)], seam ? 1 : 0) << "row " << r << " column " << c;
            }
        }
    }
}

struct PixelCase {
    int row;
    int column;
    std::uint16_t bright;
    std::uint16_t dark;
    bool marked;
    const char* why;
};

// Cases that share thresholds go into one frame, far enough apart that no window holds two of them.
struct CaseGroup {
    // Kept apart because a changed pixel inside a neighbour's window could shift that window's
    // median, and each case counts on a median of 8000.
    BadPixelThresholds thresholds;
    std::vector<PixelCase> cases;
};

// The same five rows as in the flat test: 512, 1024, 1536, 2048 and 2560.
bool onSeam(int row) {
    return row % 512 == 0 && row >= 512 && row <= 2560;
}

// Three regions, three rules. In the interior, rows and columns 72 to 3000, a bright threshold is
// a percentage: 25 gives bounds of 6000 and 10000 around 8000. In the border band it is a plain
// factor: 25 puts the upper bound at 8000 + 8000 * 25 = 208000, out of reach, and 0.25 puts it at
// 10000. The outermost rows and columns have only the dark test, which adds and subtracts its
// thresholds directly. A value exactly on a bound is not marked.
TEST_F(MapKernel, OnePixelAgainstEachTest) {
    const CaseGroup groups[] = {
        {{25.0f, 25.0f, 900, 900},
         {
             {1000, 1000, 12000, 1000, true, "interior: 12000 > 8000 * 1.25"},
             {1000, 1010, 10000, 1000, false, "interior: exactly on the bound"},
             {1000, 1020, 10001, 1000, true, "interior: just above"},
             {1000, 1030, 6000, 1000, false, "interior: exactly on the lower bound"},
             {1000, 1040, 5999, 1000, true, "interior: just below"},
             {72, 72, 12000, 1000, true, "first interior pixel"},
             {3000, 3000, 12000, 1000, true, "last interior pixel"},
             {71, 500, 12000, 1000, false, "border band row: 8000 + 8000 * 25 is far above"},
             {10, 500, 12000, 1000, false, "border band"},
             {3001, 2990, 12000, 1000, false, "border band row after the interior"},
             {0, 700, 8000, 1901, true, "row 0 by the dark test"},
             {1100, 1000, 8000, 1901, true, "dark: 1901 > 1000 + 900"},
             {1100, 1010, 8000, 1900, false, "dark: on the bound"},
             {1100, 1020, 8000, 99, true, "dark: 99 < 1000 - 900"},
             {1100, 1030, 8000, 100, false, "dark: on the lower bound"},
             {512, 700, 8000, 1000, true, "seam row"},
         }},
        {{0.25f, 25.0f, 900, 900},
         {
             {10, 500, 12000, 1000, true, "border: 12000 > 8000 + 8000 * 0.25"},
             {10, 510, 10000, 1000, false, "border: exactly on the bound"},
             {1000, 71, 12000, 1000, true, "border band column before the interior"},
             {1000, 3001, 12000, 1000, true, "border band column after the interior"},
             {1200, 1000, 12000, 1000, true, "interior with H 0.25: 12000 > 8020"},
             {1200, 1010, 8020, 1000, false, "interior: 8000 * 1.0025 exactly"},
             {0, 500, 12000, 1000, false, "row 0 has only the dark test"},
             {3071, 500, 12000, 1000, false, "row 3071 has only the dark test"},
             {1300, 0, 12000, 1000, false, "column 0 has only the dark test"},
             {1300, 3071, 12000, 1000, false, "column 3071 has only the dark test"},
         }},
        {{25.0f, 0.25f, 900, 900},
         {
             {10, 500, 6000, 1000, false, "border: 8000 - 8000 * 0.25 exactly"},
             {10, 510, 5999, 1000, true, "border: below it"},
         }},
        {{25.0f, 0.3f, 900, 900},
         {
             {10, 500, 5599, 1000, true, "border: 5599 < 5599.99990 (float 0.3 in double)"},
             {10, 510, 5600, 1000, false, "border: 5600 is not below it"},
         }},
        {{0.3f, 25.0f, 900, 900},
         {
             {10, 500, 10400, 1000, false, "border: 10400 is not above 10400.00095"},
             {10, 510, 10401, 1000, true, "border: 10401 is"},
         }},
        {{25.0f, 25.0f, 900, 1500}, {{1000, 1000, 8000, 0, false, "dark: MD - DL negative marks nothing below"}}},
        {{25.0f, 25.0f, 70000, 900}, {{1000, 1000, 8000, 65535, false, "dark: MD + DH beyond 65535"}}},
        {{25.0f, 25.0f, 64534, 900},
         {
             {1000, 1000, 8000, 65535, true, "dark: 65535 > 1000 + 64534"},
             {1000, 1010, 8000, 65534, false, "dark: on the highest bound there is"},
         }},
    };
    for (const BadPixelKernel kernel : kernels()) {
        for (const CaseGroup& group : groups) {
            // Starts from the seam rows, which are marked whatever the group's thresholds are.
            std::size_t expected = kSeamEntries;
            for (const PixelCase& c : group.cases) {
                (*bright)[at(c.row, c.column)] = c.bright;
                (*dark)[at(c.row, c.column)] = c.dark;
                // A case on a seam row is already in the starting count; adding it again would
                // make the sum one too high.
                expected += c.marked && !onSeam(c.row) ? 1 : 0;
            }
            ASSERT_TRUE(buildBadPixelMap(*bright, *dark, group.thresholds, *map, kernel));
            // Puts the shared frames back to flat while checking, which works because the map is
            // already built. EXPECT and not ASSERT, so that a wrong pixel does not leave the later
            // ones changed for the next group.
            for (const PixelCase& c : group.cases) {
                (*bright)[at(c.row, c.column)] = 8000;
                (*dark)[at(c.row, c.column)] = 1000;
                EXPECT_EQ((*map)[at(c.row, c.column)], c.marked ? 1 : 0)
                    << c.why << " (kernel " << static_cast<int>(kernel) << ")";
            }
            // Nothing else is marked: the neighbours' window medians stay 8000.
            EXPECT_EQ(std::accumulate(map->begin(), map->end(), std::size_t{0}), expected)
                << "H " << group.thresholds.brightHigh << " L " << group.thresholds.brightLow;
        }
    }
}

TEST_F(MapKernel, ShortSpansAreRefusedUntouched) {
    // One entry short is enough to be refused, and the refusal must come before anything is
    // written.
    std::vector<std::uint16_t> shortMap(kFramePixels - 1, 7);
    EXPECT_FALSE(buildBadPixelMap(*bright, *dark, BadPixelThresholds{}, shortMap));
    EXPECT_EQ(shortMap[0], 7);
    // The vector itself is whole; the view just leaves out its last pixel. The reference has to
    // refuse the same input.
    const std::span<const std::uint16_t> shortBright(bright->data(), kFramePixels - 1);
    EXPECT_FALSE(buildBadPixelMap(shortBright, *dark, BadPixelThresholds{}, *map));
    EXPECT_FALSE(buildBadPixelMapReference(shortBright, *dark, BadPixelThresholds{}, *map));
}

// Fields with a share of pixels on, just inside and just outside the bounds the thresholds put around a local
// median of 8000 and a dark median of 1000, the rest noisy; every kernel must agree with the plain computation
// pixel for pixel, also with thresholds outside the page's ranges. The plain computation is slow, so it is held
// to the rows where the regions meet: the outer ring, the border band's edges, a seam and the middle.
TEST(MapKernels, AgreeWithThePlainComputation) {
    // A fixed seed, so that a difference found once can be found again.
    std::mt19937 gen(23);
    std::vector<std::uint16_t> bright(kFramePixels);
    std::vector<std::uint16_t> dark(kFramePixels);
    // Values on a bound and one step to each side of it. With 25 percent the bounds are 6000 and
    // 10000. With 3.3 above and 7.7 below they are 8000 * 1.033 = 8264 and 8000 * 0.923 = 7384;
    // 7736 and 8616 lie the same distances away on the opposite sides. 0 and 65535 are the ends of
    // the 16-bit range.
    const std::uint16_t brightEdges[] = {5999, 6000, 6001, 9999, 10000, 10001, 7735, 7736, 7737, 8263,
                                         8264, 8265, 7383, 7384, 7385,  8615,  8616, 8617, 0,    65535};
    // The dark bounds work by plain differences: 1000 - 900 = 100, 1000 + 900 = 1900 and 1000 + 90
    // = 1090, again with neighbours.
    const std::uint16_t darkEdges[] = {99, 100, 101, 1899, 1900, 1901, 0, 65535, 910, 1090};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> wobble(-60, 60);
    std::uniform_int_distribution<std::size_t> pickBright(0, std::size(brightEdges) - 1);
    std::uniform_int_distribution<std::size_t> pickDark(0, std::size(darkEdges) - 1);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        const int p = percent(gen);
        // About 6 pixels in 100 get an edge value, 34 stray by up to 60, and the rest are exactly
        // 8000. That majority keeps the local medians at or near 8000, so the edge values really
        // fall at the bounds.
        bright[i] =
            p < 6 ? brightEdges[pickBright(gen)] : static_cast<std::uint16_t>(p < 40 ? 8000 + wobble(gen) : 8000);
        // The stray part is divided by 3 as an integer, so the ordinary dark pixels lie between
        // 980 and 1020.
        dark[i] = percent(gen) < 3 ? darkEdges[pickDark(gen)] : static_cast<std::uint16_t>(1000 + wobble(gen) / 3);
    }
    // Rows to both sides of each change of rule, so that a region that starts or ends one row off
    // is found.
    const std::vector<int> rows = {0,   1,    2,    70,   71,   72,   73,   510,  511,  512, 513,
                                   514, 1531, 2998, 2999, 3000, 3001, 3002, 3069, 3070, 3071};
    // An ordered comparison with NaN is false, and scalar and vector code must treat that alike.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The third set goes outside the usual ranges: -20 puts the lower interior bound above the
    // median, at 8000 * 1.2 = 9600, and 70000 does not fit in 16 bits.
    const BadPixelThresholds sets[] = {
        {25.0f, 25.0f, 900, 900},
        {3.3f, 7.7f, 90, 100},
        {150.0f, -20.0f, 0, 70000},
        {nan, 0.0f, 900, 900},
    };
    std::vector<std::uint16_t> expected(kFramePixels);
    std::vector<std::uint16_t> map(kFramePixels);
    for (const BadPixelThresholds& t : sets) {
        // Fills in the chosen rows only. The others do not hold the result for these thresholds,
        // so the comparison below keeps to the same list.
        ASSERT_TRUE(buildBadPixelMapReference(bright, dark, t, expected, rows));
        for (const BadPixelKernel kernel : kernels()) {
            std::fill(map.begin(), map.end(), 7);
            ASSERT_TRUE(buildBadPixelMap(bright, dark, t, map, kernel));
            std::size_t differences = 0;
            std::size_t marked = 0;
            // The pixel count stands for no difference yet; min then keeps the earliest index,
            // which the message turns into a row and a column.
            std::size_t firstDifference = kFramePixels;
            for (const int r : rows) {
                for (std::size_t i = at(r, 0); i < at(r + 1, 0); ++i) {
                    marked += expected[i];
                    if (map[i] != expected[i]) {
                        firstDifference = std::min(firstDifference, i);
                        ++differences;
                    }
                }
            }
            // Guards the comparison itself: two maps without a single mark would agree and prove
            // nothing.
            EXPECT_GT(marked, 0u);
            EXPECT_EQ(differences, 0u) << "H " << t.brightHigh << " L " << t.brightLow << " kernel "
                                       << static_cast<int>(kernel) << " first at row " << firstDifference / kW
                                       << " column " << firstDifference % kW;
            // Runs over the whole map, not just the compared rows, so the kernel has to write the
            // rows that have no reference as well.
            EXPECT_EQ(std::count(map.begin(), map.end(), 7), 0) << "every entry is written";
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The command on the calibration folder.

class Generate : public CalibrationFolderTest {
protected:
    // Only names the file; each test writes the frames it needs, so a missing frame is the
    // starting point.
    fs::path brightFile() const { return folder() / "BRIGHT_05000.raw"; }
    BrightList listed() const {
        BrightList list;
        list.add("BRIGHT_05000.raw");
        list.add("BRIGHT_09000.raw");  // never read: the first entry is used
        return list;
    }
};

// With nothing listed the command stops without a message, a log line or a new file. The dark
// frame is there so that it cannot be the reason.
TEST_F(Generate, EmptyListDoesNothing) {
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    const BadPixelMapResult result = GenerateBadPixelMap(BrightList{}, BadPixelThresholds{}, services_);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::EmptyList);
    EXPECT_FALSE(result.status.has_value());
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"DARK.raw"});
}

TEST_F(Generate, MissingFilesAreNamedWithAGraveAccent) {
    const std::string brightText = "C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw Can`t find file.";
    // Both files are missing here, and only the bright one is named, so it is looked for first.
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services_).outcome,
              BadPixelMapOutcome::BrightMissing);
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{brightText});
    EXPECT_EQ(log_.lines(), std::vector<std::string>{brightText});

    writeText(brightFile(), "x");  // its size is only checked once both files are open
    // Cleared so that the lists below hold the second run's texts alone.
    messages_.clearRecords();
    log_.clear();
    const std::string darkText = "C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t find file.";
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services_).outcome, BadPixelMapOutcome::DarkMissing);
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{darkText});
    EXPECT_EQ(log_.lines(), std::vector<std::string>{darkText});
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
}

TEST_F(Generate, FrameOfTheWrongSizeWritesNoMap) {
    // The last argument is what makes this file the wrong size; the dark frame below is whole, so
    // the refusal comes from the bright one.
    writeFrameFile(brightFile(), flatFrame(8000), 1);
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    EXPECT_EQ(GenerateBadPixelMap(listed(), BadPixelThresholds{}, services_).outcome, BadPixelMapOutcome::WrongSize);
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{"Image's size is wrong!!"});
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Image's size is wrong!!"});
    // The sizes are judged before the map is created, so no half-made BPM.raw is left for a later
    // correction to open.
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
}

TEST_F(Generate, WritesTheMapAndRefreshesTheStatus) {
    writeFrameFile(folder() / "bright_05000.RAW", flatFrame(8000));  // names match without regard to case
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    const BadPixelMapResult result = GenerateBadPixelMap(listed(), BadPixelThresholds{}, services_);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::Generated);
    EXPECT_EQ(result.status, (CalibrationStatus{true, true}));
    // Flat frames, so the count is that of the seam rows: 5 * 3072 = 15360 out of 3072 * 3072 =
    // 9437184, as the log line has it.
    EXPECT_EQ(result.markedPixels, kSeamEntries);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"BPM Generated!!", "Bad pixels marked: 15360 of 9437184"}));
    EXPECT_TRUE(messages_.boxes().empty());
    const auto map = readFrameFile(folder() / "BPM.raw");
    ASSERT_EQ(map.size(), kFramePixels);
    EXPECT_EQ(std::accumulate(map.begin(), map.end(), std::size_t{0}), kSeamEntries);
    // Column 0 otherwise has only the dark test, which a flat frame passes; the seam mark applies
    // there too.
    EXPECT_EQ(map[at(512, 0)], 1);
}

TEST_F(Generate, UnwritableMapIsNotReportedAsGenerated) {
    writeFrameFile(brightFile(), flatFrame(8000));
    writeFrameFile(folder() / "DARK.raw", flatFrame(1000));
    // A folder under the map's name makes writing fail without relying on file permissions.
    fs::create_directory(folder() / "BPM.raw");
    const BadPixelMapResult result = GenerateBadPixelMap(listed(), BadPixelThresholds{}, services_);
    EXPECT_EQ(result.outcome, BadPixelMapOutcome::WriteFailed);
    // No status goes with a failed write, so a caller cannot take the map for a new one.
    EXPECT_FALSE(result.status.has_value());
    // The failure is the only line: "BPM Generated!!" must not appear before the file is really
    // written.
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"C:\\DR_DATA\\Calibration_data\\BPM.raw Can`t write file."});
    EXPECT_TRUE(fs::is_directory(folder() / "BPM.raw"));
}

}  // namespace
}  // namespace ostrel::calibration::test
