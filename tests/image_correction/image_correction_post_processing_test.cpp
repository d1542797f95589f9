#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frames.h"
#include "impulse_noise.h"
#include "presentation_scale.h"
#include "rotation.h"
#include "sharpen.h"

namespace ostrel::image_correction {
namespace {

using test::at;
using test::Frame;

constexpr int kLast = kFrameWidth - 1;

// A straight ramp: every 3 x 3 window is symmetric about its centre.
Frame rampFrame() {
    Frame f(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            f[at(y, x)] = static_cast<std::uint16_t>(1000 + 5 * x + 3 * y);
        }
    }
    return f;
}

struct Impulse {
    int y;
    int x;
    int delta;
};

// ---------------------------------------------------------------------------------------------------------------
// ran_no

std::uint16_t windowMedian(const Frame& f, int y, int x) {
    std::uint16_t w[9];
    for (int k = 0; k < 9; ++k) {
        w[k] = f[at(y - 1 + k / 3, x - 1 + k % 3)];
    }
    std::nth_element(w, w + 4, w + 9);
    return w[4];
}

// One impulse in every examined row, so that whichever rows the two threads' pieces start and end at, rows
// next to a cut hold one.
TEST(RanNo, ReplacesIsolatedImpulsesAndLeavesASmoothRampAlone) {
    Frame expected = rampFrame();
    Frame f = expected;
    std::vector<Impulse> impulses;
    for (int y = 1; y <= kLast - 1; ++y) {
        impulses.push_back({y, 1 + (y * 7) % (kFrameWidth - 2), y % 2 == 0 ? 5000 : -900});
    }
    impulses.push_back({kLast - 1, kLast - 1, 800});
    for (const auto& i : impulses) {
        f[at(i.y, i.x)] = static_cast<std::uint16_t>(f[at(i.y, i.x)] + i.delta);
    }
    for (const auto& i : impulses) {
        expected[at(i.y, i.x)] = windowMedian(f, i.y, i.x);
    }
    ASSERT_EQ(ran_no(f, 2.0), CorrectionStatus::Done);
    // On a ramp every pixel equals its window's median, and a single impulse in a neighbour's window moves that
    // median by at most the two grey levels the noise floor allows: only the impulses move, each to its window's
    // median.
    test::expectSameFrame(expected, f, "ramp with impulses");
}

// The deviation is the noise's, not the picture's: a steep gradient across the frame does not hide impulses of a
// few noise deviations, and plain noise is mostly left as it is.
TEST(RanNo, MeasuresTheNoiseNotThePicture) {
    const Frame clean = test::noisyFrame(31, 2000.0, 9.0, 20.0);  // rises by 55,000 across the frame
    Frame f = clean;
    std::vector<Impulse> impulses;
    for (int k = 0; k < 200; ++k) {
        impulses.push_back({10 + 15 * k, 20 + 15 * k, k % 2 == 0 ? 400 : -400});
    }
    for (const auto& i : impulses) {
        f[at(i.y, i.x)] = static_cast<std::uint16_t>(f[at(i.y, i.x)] + i.delta);
    }
    ASSERT_EQ(ran_no(f, 2.0), CorrectionStatus::Done);
    for (const auto& i : impulses) {
        EXPECT_LT(std::abs(int{f[at(i.y, i.x)]} - int{clean[at(i.y, i.x)]}), 150) << i.y << "," << i.x;
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        changed += f[i] != clean[i] ? 1 : 0;
    }
    // Gaussian departures beyond two deviations: about one pixel in twenty.
    EXPECT_LT(changed, kFramePixels / 10);
    EXPECT_GT(changed, kFramePixels / 100);
}

TEST(RanNo, EveryMedianKernelGivesTheSameFrame) {
    Frame expected = test::noisyFrame(36, 8000.0, 1.0, 60.0);
    for (int k = 0; k < 3000; ++k) {
        expected[at(1 + (k * 53) % (kFrameHeight - 2), 1 + (k * 97) % (kFrameWidth - 2))] = k % 2 == 0 ? 0 : 30000;
    }
    const Frame original = expected;
    ASSERT_EQ(ran_no(expected, 2.0, MedianKernel::Scalar), CorrectionStatus::Done);
    EXPECT_FALSE(expected == original);
    Frame f;
    for (auto kernel : {MedianKernel::Sse41, MedianKernel::Avx2}) {
        if (!medianKernelSupported(kernel)) {
            continue;
        }
        f = original;
        ASSERT_EQ(ran_no(f, 2.0, kernel), CorrectionStatus::Done);
        test::expectSameFrame(expected, f, "kernel");
    }
}

TEST(RanNo, KeepsTheOutermostRowsAndColumns) {
    Frame f = test::flatFrame(1000);
    const Impulse edges[] = {{0, 100, 5000}, {kLast, 100, 5000}, {100, 0, 5000}, {100, kLast, 5000}};
    for (const auto& i : edges) {
        f[at(i.y, i.x)] = 6000;
    }
    ASSERT_EQ(ran_no(f, 2.0), CorrectionStatus::Done);
    for (const auto& i : edges) {
        EXPECT_EQ(f[at(i.y, i.x)], 6000) << i.y << "," << i.x;
    }
}

TEST(RanNo, RefusesBadFactorsAndShortFrames) {
    const Frame original = test::randomFrame(32);
    Frame f;
    for (double k : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        f = original;
        EXPECT_EQ(ran_no(f, k), CorrectionStatus::InvalidArgument) << k;
        EXPECT_TRUE(f == original) << k;
    }
    Frame shortFrame(kFramePixels - 1, 3);
    EXPECT_EQ(ran_no(shortFrame, 2.0), CorrectionStatus::FrameTooShort);
}

// ---------------------------------------------------------------------------------------------------------------
// sh_val

TEST(ShVal, LeavesFlatAreasAndRampsAsTheyAre) {
    for (const Frame& original : {test::flatFrame(4321), rampFrame()}) {
        Frame f = original;
        ASSERT_EQ(sh_val(f), CorrectionStatus::Done);
        test::expectSameFrame(original, f, "flat or ramp");
    }
}

// A vertical edge from 1000 to 3000 at column 1000: half-strength unsharp masking overshoots by 250 either side.
TEST(ShVal, SteepensEdgesAndClampsAtBothEnds) {
    struct Case {
        std::uint16_t low;
        std::uint16_t high;
        std::uint16_t darkSide;    // column 999 after sharpening
        std::uint16_t brightSide;  // column 1000
    };
    const Case cases[] = {
        {1000, 3000, 750, 3250},
        {0, 65535, 0, 65535},  // undershoot and overshoot clamped, not wrapped
        {100, 65000, 0, 65535},
    };
    Frame f(kFramePixels);
    for (const auto& c : cases) {
        for (int y = 0; y < kFrameHeight; ++y) {
            std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at(y, 0)), 1000, c.low);
            std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at(y, 1000)), kFrameWidth - 1000, c.high);
        }
        ASSERT_EQ(sh_val(f), CorrectionStatus::Done);
        for (int y : {1, 1535, 1536, 3070}) {
            EXPECT_EQ(f[at(y, 998)], c.low) << y;
            EXPECT_EQ(f[at(y, 999)], c.darkSide) << y;
            EXPECT_EQ(f[at(y, 1000)], c.brightSide) << y;
            EXPECT_EQ(f[at(y, 1001)], c.high) << y;
        }
        EXPECT_EQ(f[at(0, 999)], c.low);  // outermost rows keep their values
        EXPECT_EQ(f[at(kLast, 1000)], c.high);
    }
}

// The arithmetic written out plainly, checked in every enhanced row (wherever the rows are cut between the two
// threads) at the end columns and every 59th between, on a random frame whose overshoots reach both clamps.
TEST(ShVal, EveryRowFollowsTheUnsharpMask) {
    const Frame original = test::randomFrame(37);
    Frame f = original;
    ASSERT_EQ(sh_val(f), CorrectionStatus::Done);
    std::vector<int> cols = {1, 2, kLast - 2, kLast - 1};
    for (int x = 3; x < kLast - 2; x += 59) {
        cols.push_back(x);
    }
    const int weights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 1; y <= kLast - 1; ++y) {
        for (int x : cols) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    sum += weights[dy + 1][dx + 1] * original[at(y + dy, x + dx)];
                }
            }
            const int p = original[at(y, x)];
            const int expected = std::clamp(p + static_cast<int>(std::floor((16.0 * p - sum + 16) / 32.0)), 0, 65535);
            ASSERT_EQ(f[at(y, x)], expected) << y << "," << x;
        }
    }
    for (int x = 0; x < kFrameWidth; ++x) {
        ASSERT_EQ(f[at(0, x)], original[at(0, x)]);
        ASSERT_EQ(f[at(kLast, x)], original[at(kLast, x)]);
    }
}

TEST(ShVal, ShortFrameIsLeftAlone) {
    Frame f(kFramePixels - 1, 3);
    f[at(5, 5)] = 9000;
    EXPECT_EQ(sh_val(f), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(f[at(5, 5)], 9000);
}

// ---------------------------------------------------------------------------------------------------------------
// AV

// The 0.5 % and 99.5 % points found by sorting, independently of the library's histogram.
std::pair<int, int> percentiles(Frame values) {
    const std::size_t lowRank = (kFramePixels * 5 + 999) / 1000;  // 1-based ranks
    const std::size_t highRank = (kFramePixels * 995 + 999) / 1000;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lowRank - 1), values.end());
    const int lo = values[lowRank - 1];
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(highRank - 1), values.end());
    return {lo, values[highRank - 1]};
}

TEST(Av, MapsTheMiddleNinetyNinePercentOntoTheConsoleRange) {
    const Frame frames[] = {test::randomFrame(33), test::noisyFrame(34, 20000.0, 4.0, 300.0)};
    Frame f;
    for (const Frame& original : frames) {
        const auto [lo, hi] = percentiles(original);
        ASSERT_LT(lo, hi);
        f = original;
        ASSERT_EQ(AV(f), CorrectionStatus::Done);
        for (std::size_t i = 0; i < kFramePixels; i += 997) {
            const double exact = (original[i] - lo) * 32767.0 / (hi - lo);
            const long expected = std::clamp(std::lround(std::floor(exact + 0.5)), 0L, 32767L);
            ASSERT_LE(std::abs(f[i] - expected), 1) << "value " << original[i] << " lo " << lo << " hi " << hi;
        }
        EXPECT_EQ(*std::max_element(f.begin(), f.end()), 32767);
        EXPECT_EQ(*std::min_element(f.begin(), f.end()), 0);
        // Order is kept: a brighter pixel never comes out darker.
        for (std::size_t i = 1; i < kFramePixels; i += 1009) {
            if (original[i - 1] < original[i]) {
                ASSERT_LE(f[i - 1], f[i]);
            }
        }
    }
}

TEST(Av, FlatFrameBecomesMidGreyAndOutliersSaturate) {
    Frame f = test::flatFrame(50000);
    f[at(3, 3)] = 10;
    f[at(4, 4)] = 65535;
    ASSERT_EQ(AV(f), CorrectionStatus::Done);
    EXPECT_EQ(f[at(3, 3)], 0);
    EXPECT_EQ(f[at(4, 4)], 32767);
    EXPECT_EQ(f[at(5, 5)], 16384);
}

// AV's mapping as written first: clamped in float, then truncated. The kernels clamp the truncated integer, which
// must give the same level for every pixel value, at the narrowest and the widest ranges and at a fractional low.
std::uint16_t mappedInFloat(const detail::PresentationMap& m, std::uint16_t p) {
    const float v = (static_cast<float>(p) - m.low) * m.scale + 0.5f;
    return static_cast<std::uint16_t>(static_cast<int>(std::clamp(v, 0.0f, detail::kPresentationTop)));
}

TEST(Av, EveryPixelValueMapsAsClampingInFloatDoes) {
    struct Range {
        int lo;
        int hi;
    };
    const Range ranges[] = {{0, 1}, {0, 65535}, {65534, 65535}, {1, 2}, {30000, 30001}, {1000, 60000}, {17, 4113}};
    Frame f(kFramePixels);
    for (const Range r : ranges) {
        const detail::PresentationMap m{.flat = false,
                                        .level = 0,
                                        .low = static_cast<float>(r.lo),
                                        .scale = detail::kPresentationTop / static_cast<float>(r.hi - r.lo)};
        for (const int turns : {0, 1}) {  // mapped in its own pass, and as the rotation moves the pixels
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                f[i] = static_cast<std::uint16_t>(i * 40503u);  // every value, scattered over the rows
            }
            Frame expected(kFramePixels);
            std::transform(f.begin(), f.end(), expected.begin(), [&](std::uint16_t p) { return mappedInFloat(m, p); });
            ASSERT_EQ(MY_Rotate(expected, turns), CorrectionStatus::Done);
            detail::mapAndRotate(f.data(), m, turns);
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                ASSERT_EQ(f[i], expected[i]) << "lo " << r.lo << " hi " << r.hi << " turns " << turns << " at " << i;
            }
        }
    }
}

// The chain's post-processing in its order on a frame with stuck pixels at both ends of the range.
TEST(PostProcessing, ChainOutputFitsTheConsoleRange) {
    Frame f = test::noisyFrame(35, 30000.0, 5.0, 200.0);
    for (int k = 0; k < 5000; ++k) {
        f[at((k * 37) % kFrameHeight, (k * 101) % kFrameWidth)] = k % 2 == 0 ? 65535 : 0;
    }
    ASSERT_EQ(ran_no(f, 2.0), CorrectionStatus::Done);
    ASSERT_EQ(sh_val(f), CorrectionStatus::Done);
    ASSERT_EQ(AV(f), CorrectionStatus::Done);
    EXPECT_LE(*std::max_element(f.begin(), f.end()), 32767);
    Frame shortFrame(kFramePixels - 1, 40000);
    EXPECT_EQ(AV(shortFrame), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(shortFrame[0], 40000);
}

}  // namespace
}  // namespace ostrel::image_correction
