/*
 * Marks pixels and whole rows in a map, applies it to a frame of known values and compares the
 * result with means worked out here from the untouched frame. Single pixels are expected to be
 * filled from good neighbours first, and marked rows afterwards from the rows above and below, so
 * a row may build on a pixel just corrected. The fixture shares one source frame among the tests
 * and gives each its own map and working copy. Map files written byte by byte take the same path
 * through the file reader, and refused maps or short frames must leave the pixels as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bad_pixel_replacement.h"
#include "frames.h"
#include "temp_folder.h"

namespace ostrel::image_correction {
namespace {

using test::at;
using test::Frame;

// Used as the last row as well as the last column, which holds only while the frame is as high as
// it is wide.
constexpr int kLast = kFrameWidth - 1;

// Every pixel a different, known value, so that each mean shows which neighbours went into it.
Frame numberedFrame() {
    Frame f(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // Values run from 1000 to 1550 and start over every 50 rows and 70 columns. Next to
            // such a jump the mean of the neighbours differs from the pixel itself, which a steady
            // slope would not show.
            f[at(y, x)] = static_cast<std::uint16_t>(1000 + 7 * (y % 50) + 3 * (x % 70));
        }
    }
    return f;
}

// Mean, rounded with halves up, of the frame's pixels at the given offsets from (y, x).
std::uint16_t meanOf(const Frame& f, int y, int x, std::initializer_list<std::pair<int, int>> offsets) {
    // The offsets are not checked against the frame, so callers at an edge list only neighbours
    // that exist. The list must not be empty, as its size is the divisor.
    std::uint32_t sum = 0;
    for (const auto& [dy, dx] : offsets) {
        sum += f[at(y + dy, x + dx)];
    }
    const auto n = static_cast<std::uint32_t>(offsets.size());
    return static_cast<std::uint16_t>((sum + n / 2) / n);
}

// In a map, 1 marks a bad pixel and 0 a good one; a row marked from end to end is treated as a
// seam.
void markRow(Frame& map, int row) {
    std::fill_n(map.begin() + static_cast<std::ptrdiff_t>(at(row, 0)), kFrameWidth, 1);
}

// Splits each entry into bytes by hand, so the file is the same whatever the byte order of the
// machine. A negative extraBytes cuts the end off and a positive one adds zeros.
void writeMapFile(const std::filesystem::path& file, const Frame& entries, std::ptrdiff_t extraBytes = 0) {
    std::vector<char> bytes;
    bytes.reserve(entries.size() * 2 + 1);
    for (const std::uint16_t e : entries) {
        bytes.push_back(static_cast<char>(e & 0xFF));  // low byte first
        bytes.push_back(static_cast<char>(e >> 8));
    }
    bytes.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes.size()) + extraBytes), 0);
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete when a test reads it.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BadPixelMapTest : public ::testing::Test {
protected:
    // Built once for the whole suite, since a frame has millions of pixels. Tests see it only
    // through a const reference and so cannot spoil it for each other.
    static void SetUpTestSuite() { originalFrame = new Frame(numberedFrame()); }
    static void TearDownTestSuite() {
        delete originalFrame;
        originalFrame = nullptr;
    }
    const Frame& original() const { return *originalFrame; }

    // Applies map to a copy of the numbered frame and checks that only the marked pixels changed.
    const Frame& corrected(const Frame& map) {
        const BadPixelMapResult parsed = BadPixelMap::fromEntries(map);
        EXPECT_EQ(parsed.status, CorrectionStatus::Done);
        // The returned reference points to this member, so the next change of frame_ changes what
        // the caller holds; a test that needs the result longer must copy it.
        frame_ = original();
        EXPECT_EQ(parsed.map.apply(frame_), CorrectionStatus::Done);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            if (map[i] == 0 && frame_[i] != original()[i]) {
                ADD_FAILURE() << "good pixel changed at row " << i / kFrameWidth << " column " << i % kFrameWidth;
                // One report is enough; a wrong correction could otherwise produce millions.
                break;
            }
        }
        return frame_;
    }

    // googletest makes a new fixture object for each test, so every map starts with nothing
    // marked.
    Frame map_ = Frame(kFramePixels, 0);
    Frame frame_;

private:
    static Frame* originalFrame;
};
Frame* BadPixelMapTest::originalFrame = nullptr;

TEST_F(BadPixelMapTest, MarkedPixelTakesTheMeanOfItsGoodNeighbours) {
    const std::initializer_list<std::pair<int, int>> eight = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                              {0, 1},   {1, -1}, {1, 0},  {1, 1}};
    map_[at(100, 200)] = 1;  // alone
    map_[at(300, 400)] = 1;  // a pair: each leaves the other out
    map_[at(300, 401)] = 1;
    map_[at(0, 0)] = 1;        // corner: three neighbours in the frame
    map_[at(kLast, 500)] = 1;  // bottom row: five
    const Frame& f = corrected(map_);
    EXPECT_EQ(f[at(100, 200)], meanOf(original(), 100, 200, eight));
    EXPECT_EQ(f[at(300, 400)],
              meanOf(original(), 300, 400, {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(f[at(300, 401)],
              meanOf(original(), 300, 401, {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(f[at(0, 0)], meanOf(original(), 0, 0, {{0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(f[at(kLast, 500)], meanOf(original(), kLast, 500, {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}}));
    // Guards against a correction that does nothing. The pixel is 1180, but row 99 lies just
    // before a jump in the pattern, so its neighbours sum to 10490 and their mean is 1311.
    EXPECT_NE(f[at(100, 200)], original()[at(100, 200)]);
}

// A pixel whose eight neighbours are all bad takes the mean of the good pixels of the ring around them.
TEST_F(BadPixelMapTest, BadClusterCentreTakesTheRingAroundIt) {
    for (int y = 499; y <= 501; ++y) {
        for (int x = 599; x <= 601; ++x) {
            map_[at(y, x)] = 1;
        }
    }
    // Takes one of the 16 ring pixels away, so the mean must be over 15 and not over a fixed
    // count.
    map_[at(498, 598)] = 1;  // one ring pixel bad too
    const Frame& f = corrected(map_);
    std::uint32_t sum = 0;
    std::uint32_t n = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            // Keeps only offsets on the outer edge of the 5 x 5 square, less the corner marked
            // above.
            if ((dy == -2 || dy == 2 || dx == -2 || dx == 2) && !(dy == -2 && dx == -2)) {
                sum += original()[at(500 + dy, 600 + dx)];
                ++n;
            }
        }
    }
    EXPECT_EQ(n, 15u);
    EXPECT_EQ(f[at(500, 600)], (sum + n / 2) / n);
    // The cluster's corner pixel sees five good neighbours of its own.
    EXPECT_EQ(f[at(499, 601)], meanOf(original(), 499, 601, {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {-1, -1}}));
}

TEST_F(BadPixelMapTest, SeamRowsAreFilledFromTheNearestGoodRowsAboveAndBelow) {
    markRow(map_, 512);
    markRow(map_, 1024);  // two seam rows together: a third and two thirds of the way
    markRow(map_, 1025);
    markRow(map_, 0);       // no good row above: copied from below
    map_[at(511, 40)] = 1;  // a bad pixel next to a seam: corrected first, from good pixels only
    const Frame& f = corrected(map_);
    for (int x : {0, 1, 40, 1000, kLast}) {
        const int above = original()[at(511, x)];
        const int below = original()[at(513, x)];
        // The pixel above the seam in column 40 is itself corrected, so this column is checked
        // separately at the end.
        if (x != 40) {
            // In column 0 the rows around the seam hold 1077 and 1091, which gives 1084.
            EXPECT_EQ(f[at(512, x)], (above + below + 1) / 2) << x;
        }
        const int a = original()[at(1023, x)];
        const int b = original()[at(1026, x)];
        // The nearer good row weighs double. In column 0, a = 1161 and b = 1182 give 1168 here and
        // 1175 in the row below.
        EXPECT_EQ(f[at(1024, x)], (2 * a + b + 1) / 3) << x;
        EXPECT_EQ(f[at(1025, x)], (a + 2 * b + 1) / 3) << x;
        EXPECT_EQ(f[at(0, x)], original()[at(1, x)]) << x;
    }
    // The three neighbours below lie in the marked row 512 and are left out, so five remain.
    const std::uint16_t fixed = meanOf(original(), 511, 40, {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}});
    EXPECT_EQ(f[at(511, 40)], fixed);
    // Holds only if single pixels are corrected before seams: the fill must use the corrected
    // value, not the bad one.
    EXPECT_EQ(f[at(512, 40)], (fixed + original()[at(513, 40)] + 1) / 2);
}

TEST_F(BadPixelMapTest, MapWithNothingMarkedLeavesTheFrame) {
    const Frame& f = corrected(map_);
    EXPECT_TRUE(f == original());
}

TEST_F(BadPixelMapTest, ReadsTheFileAndRefusesMissingWrongSizeAndInvalidMaps) {
    ostrel::test::TempFolder folder;
    const auto good = folder.path() / "BPM.raw";
    map_[at(100, 200)] = 1;
    markRow(map_, 2048);
    writeMapFile(good, map_);
    // A copy, not a reference, because frame_ is overwritten on the next line.
    const Frame expected = corrected(map_);

    frame_ = original();
    EXPECT_EQ(Implement_BPM(frame_, good), CorrectionStatus::Done);
    test::expectSameFrame(expected, frame_, "from the file");

    struct Case {
        const char* name;
        std::ptrdiff_t extraBytes;
        // 0 means that no stray entry is put in.
        std::uint16_t strayValue;
        CorrectionStatus expected;
    };
    const Case cases[] = {
        {"one byte short", -1, 0, CorrectionStatus::MapWrongSize},
        {"one byte long", 1, 0, CorrectionStatus::MapWrongSize},
        {"one pixel short", -2, 0, CorrectionStatus::MapWrongSize},
        {"an entry of 2", 0, 2, CorrectionStatus::MapInvalid},
        {"an entry of 256 (1 high byte first)", 0, 256, CorrectionStatus::MapInvalid},
    };
    const auto bad = folder.path() / "bad.raw";
    for (const auto& c : cases) {
        Frame entries = map_;
        if (c.strayValue != 0) {
            entries[at(7, 7)] = c.strayValue;
        }
        writeMapFile(bad, entries, c.extraBytes);
        frame_ = original();
        EXPECT_EQ(Implement_BPM(frame_, bad), c.expected) << c.name;
        EXPECT_TRUE(frame_ == original()) << c.name;
        // The reader alone must give the same status, so the refusal comes from the map and not
        // from the frame.
        EXPECT_EQ(BadPixelMap::fromFile(bad).status, c.expected) << c.name;
    }
    // A folder exists but cannot be read as a map, and counts as missing too.
    for (const auto& path : {folder.path() / "missing.raw", folder.path()}) {
        frame_ = original();
        EXPECT_EQ(Implement_BPM(frame_, path), CorrectionStatus::MapMissing) << path;
        EXPECT_TRUE(frame_ == original()) << path;
    }
    const Frame shortEntries(kFramePixels - 1, 0);
    EXPECT_EQ(BadPixelMap::fromEntries(shortEntries).status, CorrectionStatus::MapWrongSize);
}

TEST_F(BadPixelMapTest, ShortFrameIsLeftAlone) {
    markRow(map_, 10);
    const BadPixelMapResult parsed = BadPixelMap::fromEntries(map_);
    Frame f(kFramePixels - 1, 5);
    EXPECT_EQ(parsed.map.apply(f), CorrectionStatus::FrameTooShort);
    // Row 10 lies wholly inside the short frame, so it could have been filled; the 5 shows that
    // nothing was started.
    EXPECT_EQ(f[at(10, 0)], 5);
    // There is no map at this path either, so the answer shows that the frame's length is checked
    // before the map is read.
    EXPECT_EQ(Implement_BPM(f, "/nonexistent/BPM.raw"), CorrectionStatus::FrameTooShort);
}

}  // namespace
}  // namespace ostrel::image_correction
