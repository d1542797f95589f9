/*
 * Checks the in-place median filter in its several forms: the 3 x 3 kernels the machine supports,
 * MedianFilter for any radius, and medianFilterReference. Results are compared with medians of
 * windows gathered from the unfiltered frame, or with the reference filter once some of its own
 * pixels have been checked that way. For radius r the filtered region is rows r to 3070 - r and
 * columns r to 3071 - r, and everything outside it must keep its values. Radii that leave no
 * region, and short frames, change nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "correction_frame.h"
#include "median_filter.h"

namespace ostrel::image_correction {
namespace {

using Frame = std::vector<std::uint16_t>;

std::size_t index(int y, int x) {
    return std::size_t{kFrameWidth} * y + x;
}

Frame flat(std::uint16_t value) {
    return Frame(kFramePixels, value);
}

Frame randomFrame(unsigned seed) {
    std::mt19937 gen(seed);
    // The full 16-bit range puts about half the values at 32768 or more, where a signed comparison
    // would order them wrongly.
    std::uniform_int_distribution<int> value(0, 65535);
    Frame f(kFramePixels);
    for (auto& p : f) {
        p = static_cast<std::uint16_t>(value(gen));
    }
    return f;
}

// A smooth exposure with noise, a few bright and dark stuck pixels and saturated spots, like a panel's frame.
Frame xrayLikeFrame(unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    Frame f(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const double base = 6000.0 + 3000.0 * std::sin(x / 400.0) * std::cos(y / 300.0) + 0.5 * x;
            // The base stays between 3000 and about 10,536. The clamp bounds the noise on top of
            // it, since casting a double outside the target type's range is undefined.
            f[index(y, x)] = static_cast<std::uint16_t>(std::clamp(base + noise(gen), 0.0, 16383.0));
        }
    }
    std::uniform_int_distribution<int> pos(0, kFrameWidth - 1);
    for (int i = 0; i < 20000; ++i) {
        // A third of the spots each get 0, 65535 and 40000. The last two lie far above the 16383
        // that the exposure is limited to.
        f[index(pos(gen), pos(gen))] = i % 3 == 0 ? 0 : (i % 3 == 1 ? 65535 : 40000);
    }
    return f;
}

// The whole window must lie inside the frame, and f must be the unfiltered copy. A window has (2r
// + 1) squared values, an odd number, so size / 2 is the one middle position: index 4 of 9 for
// radius 1. nth_element puts the right value there without sorting the rest.
std::uint16_t windowMedian(const Frame& f, int y, int x, int r) {
    std::vector<std::uint16_t> w;
    for (int wy = y - r; wy <= y + r; ++wy) {
        for (int wx = x - r; wx <= x + r; ++wx) {
            w.push_back(f[index(wy, wx)]);
        }
    }
    const auto middle = w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2);
    std::nth_element(w.begin(), middle, w.end());
    return *middle;
}

// The pixels outside rows r .. 3070 - r and columns r .. 3071 - r, compared with the original.
void expectBordersKept(const Frame& original, const Frame& filtered, int r) {
    for (int y = 0; y < kFrameHeight; ++y) {
        // The region ends one row earlier at the bottom than it does in columns at the right: for
        // radius 1 the last filtered row is 3069, the last filtered column 3070. No window
        // therefore reaches row 3071.
        const bool borderRow = y < r || y > kFrameHeight - 2 - r;
        for (int x = 0; x < kFrameWidth; ++x) {
            if (borderRow || x < r || x > kFrameWidth - 1 - r) {
                // ASSERT leaves the function at the first wrong pixel, where EXPECT could print a
                // message for each of thousands.
                ASSERT_EQ(filtered[index(y, x)], original[index(y, x)]) << "r " << r << " at " << y << "," << x;
            }
        }
    }
}

// The filtered region's corners and middle, each against its window taken from the original.
void expectRegionCornersFiltered(const Frame& original, const Frame& filtered, int r) {
    // First, middle and last row of the region. The middle is row 1535 at any radius, and likewise
    // column 1535 below.
    const int rows[] = {r, (kFrameHeight - 2) / 2, kFrameHeight - 2 - r};
    const int cols[] = {r, (kFrameWidth - 1) / 2, kFrameWidth - 1 - r};
    for (int y : rows) {
        for (int x : cols) {
            EXPECT_EQ(filtered[index(y, x)], windowMedian(original, y, x, r)) << "r " << r << " at " << y << "," << x;
        }
    }
}

void expectSameFrame(const Frame& expected, const Frame& actual, const char* what) {
    // Only the first difference is reported. The actual frame must be at least as long as the
    // expected one, because mismatch takes its length from the first range.
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (diff.first != expected.end()) {
        const auto i = static_cast<std::size_t>(diff.first - expected.begin());
        FAIL() << what << ": first difference at row " << i / kFrameWidth << " column " << i % kFrameWidth
               << ": expected " << *diff.first << ", got " << *diff.second;
    }
}

std::vector<MedianKernel> supportedKernels() {
    std::vector<MedianKernel> kernels;
    // A kernel whose instructions the processor lacks would end the run, so each is asked for
    // before it is listed.
    for (auto k : {MedianKernel::Scalar, MedianKernel::Sse41, MedianKernel::Avx2}) {
        if (medianKernelSupported(k)) {
            kernels.push_back(k);
        }
    }
    return kernels;
}

TEST(MedianFilter, HotPixelRemovedInsideKeptOnUnfilteredBorder) {
    struct Case {
        int row;
        int col;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {100, 100, 1000},   {1, 1, 1000},       {3069, 3070, 1000},  // first and last filtered positions
        {3070, 100, 65535}, {3071, 100, 65535}, {100, 3071, 65535}, {0, 100, 65535}, {100, 0, 65535},
    };
    for (const auto& c : cases) {
        for (auto kernel : supportedKernels()) {
            Frame f = flat(1000);
            f[index(c.row, c.col)] = 65535;
            EXPECT_EQ(medianFilter3x3(f, kernel), 0);
            EXPECT_EQ(f[index(c.row, c.col)], c.expected)
                << "at " << c.row << "," << c.col << " kernel " << static_cast<int>(kernel);
            // Where the hot pixel is filtered the whole frame must be 1000, and where it is kept
            // all but that one. This catches a filter that spreads the hot value to its
            // neighbours.
            EXPECT_EQ(std::count(f.begin(), f.end(), 1000),
                      static_cast<std::ptrdiff_t>(kFramePixels) - (c.expected == 1000 ? 0 : 1));
        }
    }
}

TEST(MedianFilter, OrdersValuesAsUnsigned) {
    struct Case {
        std::vector<std::uint16_t> window;  // row by row, centre at (500, 500)
        std::uint16_t expected;
    };
    // The third window sorts to 0, 1, 2, 32767, 32768 and up, so its median is the smallest value
    // with the top bit set. In signed order the fifth value would be 65535.
    const Case cases[] = {
        {{40000, 40000, 40000, 40000, 5, 40000, 40000, 40000, 40000}, 40000},
        // Read as signed, the 40000s would sort first and the median would be 5.
        {{40000, 5, 40000, 5, 1000, 5, 40000, 5, 40000}, 1000},
        {{65535, 32768, 32767, 0, 65534, 1, 32769, 2, 65533}, 32768},
    };
    for (const auto& c : cases) {
        for (int radius : {1, 2}) {
            Frame f = flat(0);
            // Extremes around the 3 x 3 core, so the 5 x 5 window mixes both halves of the range.
            for (int y = 498; y <= 502; ++y) {
                for (int x = 498; x <= 502; ++x) {
                    // Outside the core this leaves eight 65535s and eight 3s, which balance each
                    // other, so the middle of the 25 values still depends on the core.
                    f[index(y, x)] = (x + y) % 2 == 0 ? 65535 : 3;
                }
            }
            for (int i = 0; i < 9; ++i) {
                // i runs through the core row by row: i = 5 lands at row 499 + 1 and column 499 +
                // 2, right of the centre.
                f[index(499 + i / 3, 499 + i % 3)] = c.window[static_cast<std::size_t>(i)];
            }
            // The filter overwrites its input, so the expected median has to be taken from a copy
            // made beforehand.
            const Frame original = f;
            MedianFilter(f, radius);
            EXPECT_EQ(f[index(500, 500)], windowMedian(original, 500, 500, radius)) << "radius " << radius;
            if (radius == 1) {
                EXPECT_EQ(f[index(500, 500)], c.expected);
            }
        }
    }
}

TEST(MedianFilter, FastKernelsEqualReferenceAtRadiusOne) {
    const Frame frames[] = {randomFrame(1), xrayLikeFrame(2)};
    for (const auto& original : frames) {
        Frame expected = original;
        medianFilterReference(expected, 1);
        // The reference filter is checked against its borders and gathered windows first, because
        // the kernels below are judged only by its output.
        expectBordersKept(original, expected, 1);
        expectRegionCornersFiltered(original, expected, 1);
        for (auto kernel : supportedKernels()) {
            Frame f = original;
            medianFilter3x3(f, kernel);
            expectSameFrame(expected, f, "radius 1 kernel");
        }
        Frame dispatched = original;
        // No kernel is named here, so this covers the one MedianFilter chooses by itself.
        MedianFilter(dispatched, 1);
        expectSameFrame(expected, dispatched, "radius 1 dispatched");
    }
}

// Radius 1 shares its rows out between two threads in pieces; wherever the rows are cut, every row must match
// its windows. Every filtered row is checked at its first and last columns and every 211th between, against
// windows gathered here.
TEST(MedianFilter, EveryRowMatchesItsWindowsWhereverTheWorkIsCut) {
    const Frame original = randomFrame(4);
    // The first two and last two filtered columns, where a kernel that handles several pixels at a
    // time has to begin and finish a row.
    std::vector<int> cols = {1, 2, kFrameWidth - 3, kFrameWidth - 2};
    for (int x = 3; x < kFrameWidth - 3; x += 211) {
        cols.push_back(x);
    }
    // Uses a fixed array and not the vector of windowMedian, as it runs for 3069 rows at 19
    // columns, 58,311 windows for each kernel.
    const auto median9 = [&original](int y, int x) {
        std::array<std::uint16_t, 9> w;
        for (int k = 0; k < 9; ++k) {
            w[static_cast<std::size_t>(k)] = original[index(y - 1 + k / 3, x - 1 + k % 3)];
        }
        std::nth_element(w.begin(), w.begin() + 4, w.end());
        return w[4];
    };
    Frame f;
    for (auto kernel : supportedKernels()) {
        f = original;
        medianFilter3x3(f, kernel);
        for (int y = 1; y <= kFrameHeight - 3; ++y) {
            for (int x : cols) {
                ASSERT_EQ(f[index(y, x)], median9(y, x))
                    << "at " << y << "," << x << " kernel " << static_cast<int>(kernel);
            }
        }
        expectBordersKept(original, f, 1);
    }
}

// Small radii: every pixel near the four edges of the filtered region and a random sample inside it, each against
// its own window (a full sorted reference would take seconds per frame).
TEST(MedianFilter, SmallRadiiMatchTheirWindows) {
    struct Case {
        int radius;
        bool xray;
    };
    const Case cases[] = {{2, false}, {2, true}, {3, true}, {6, true}};
    for (const auto& c : cases) {
        const int r = c.radius;
        const Frame original = c.xray ? xrayLikeFrame(7) : randomFrame(8);
        Frame f = original;
        EXPECT_EQ(MedianFilter(f, r), 0);
        expectBordersKept(original, f, r);
        const int top = r;
        const int bottom = kFrameHeight - 2 - r;
        const int left = r;
        const int right = kFrameWidth - 1 - r;
        std::vector<std::pair<int, int>> positions;
        // Three lines deep from each edge of the region. Corner positions are listed more than
        // once, which costs a little time and changes nothing.
        for (int d = 0; d < 3; ++d) {
            for (int x = left; x <= right; ++x) {
                positions.emplace_back(top + d, x);
                positions.emplace_back(bottom - d, x);
            }
            for (int y = top; y <= bottom; ++y) {
                positions.emplace_back(y, left + d);
                positions.emplace_back(y, right - d);
            }
        }
        // Seeding with the radius gives the same sample in every run, so a failure can be
        // repeated.
        std::mt19937 gen(static_cast<unsigned>(r));
        std::uniform_int_distribution<int> row(top, bottom);
        std::uniform_int_distribution<int> col(left, right);
        for (int i = 0; i < 30000; ++i) {
            positions.emplace_back(row(gen), col(gen));
        }
        for (const auto& [y, x] : positions) {
            ASSERT_EQ(f[index(y, x)], windowMedian(original, y, x, r)) << "r " << r << " at " << y << "," << x;
        }
    }
}

// The largest radii leave a region of 3 x 4 and of 1 x 2 pixels: the sliding window turns at both row ends.
TEST(MedianFilter, LargestRadiiEqualReference) {
    // Radius 1534 leaves rows 1534 to 1536 and columns 1534 to 1537; 1535 leaves row 1535 and
    // columns 1535 and 1536. A window is then up to 3071 pixels wide and holds over nine million
    // values.
    for (int r : {1534, 1535}) {
        const Frame original = xrayLikeFrame(9);
        Frame expected = original;
        medianFilterReference(expected, r);
        expectBordersKept(original, expected, r);
        EXPECT_EQ(expected[index(r, r)], windowMedian(original, r, r, r));
        Frame f = original;
        EXPECT_EQ(MedianFilter(f, r), 0);
        expectSameFrame(expected, f, "histogram path");
    }
}

TEST(MedianFilter, RadiiThatFilterNothingLeaveTheFrame) {
    const Frame original = randomFrame(3);
    // At 1536 the last row would be 3070 - 1536 = 1534, before the first, so the region is empty.
    // For INT_MAX and INT_MIN even 2 * r + 1 overflows an int, so these radii must be turned away
    // before any such sum.
    for (int radius : {0, 1536, 1537, 5000, INT_MAX, -1, INT_MIN}) {
        Frame f = original;
        EXPECT_EQ(MedianFilter(f, radius), 0);
        EXPECT_EQ(medianFilterReference(f, radius), 0);
        EXPECT_TRUE(f == original) << "radius " << radius;
    }
}

TEST(MedianFilter, ShortFrameIsLeftAlone) {
    Frame f(kFramePixels - 1, 7);
    f[index(100, 100)] = 65535;
    EXPECT_EQ(MedianFilter(f, 1), 0);
    // The return value is 0 here just as after a normal run, so only the pixel tells the
    // difference: filtering would have made it 7.
    EXPECT_EQ(f[index(100, 100)], 65535);
}

}  // namespace
}  // namespace ostrel::image_correction
