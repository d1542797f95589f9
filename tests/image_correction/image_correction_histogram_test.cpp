/*
 * Checks how pixel values are counted into a histogram and how a dose level is read from it.
 * countPixels fills one bin per value and puts everything above a cap into the cap's bin,
 * firstLevelReaching finds the level where the running sum reaches a wanted count, and DoseLevel
 * gives the level that covers nine tenths of a frame. The frames and counts are built so that the
 * sums land exactly on a threshold or one short of it. Short frames give no level and zeroed
 * counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "frames.h"
#include "pixel_histogram.h"

namespace ostrel::image_correction {
namespace {

using test::Frame;

TEST(DoseLevel, FlatFramesGiveTheirLevelUpToTheCap) {
    struct Case {
        std::uint16_t value;
        int expected;
    };
    const Case cases[] = {{20000, 16363}, {500, 500}, {0, 0}, {16363, 16363}, {16364, 16363}, {65535, 16363}};
    Frame f(kFramePixels);
    for (const auto& c : cases) {
        std::fill(f.begin(), f.end(), c.value);
        EXPECT_EQ(DoseLevel(f), c.expected) << c.value;
    }
}

// Nine tenths of the pixels, rounded down, is 8,493,465: the level is where the running sum first reaches it.
TEST(DoseLevel, IsTheFirstLevelWhereNineTenthsAreReached) {
    struct Case {
        std::size_t lowPixels;  // pixels at 100, the rest at 3000
        int expected;
    };
    // With one low pixel fewer, the sum at level 100 stops at 8,493,464, one short, and the level
    // jumps to 3000.
    const Case cases[] = {{8'493'465, 100}, {8'493'464, 3000}, {kFramePixels, 100}, {0, 3000}};
    Frame f(kFramePixels);
    for (const auto& c : cases) {
        std::fill(f.begin(), f.end(), 3000);
        // The low pixels at the end of the frame, so that both halves of the frame are counted.
        std::fill(f.end() - static_cast<std::ptrdiff_t>(c.lowPixels), f.end(), 100);
        EXPECT_EQ(DoseLevel(f), c.expected) << c.lowPixels;
    }
}

TEST(DoseLevel, ShortFrameHasNoLevel) {
    const Frame f(kFramePixels - 1, 500);
    EXPECT_EQ(DoseLevel(f), std::nullopt);
}

TEST(PixelHistogram, CountsEveryPixelOnceWithValuesAboveTheCapAtTheCap) {
    Frame f(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        f[i] = static_cast<std::uint16_t>(i % 20000);  // both halves of the frame hold every value
    }
    PixelHistogram counts;
    ASSERT_EQ(countPixels(f, kDoseCap, counts), CorrectionStatus::Done);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), kFramePixels);
    // 9,437,184 pixels are 471 full rounds of 20000 with 17,184 left over, so values below 17184
    // occur 472 times and the others 471 times.
    const std::uint32_t perValue = kFramePixels / 20000;  // 471 or 472
    EXPECT_TRUE(counts[0] == perValue || counts[0] == perValue + 1);
    EXPECT_TRUE(counts[16362] == perValue || counts[16362] == perValue + 1);
    EXPECT_GT(counts[kDoseCap], 3637 * perValue);  // 16363 .. 19999 all land here
    EXPECT_EQ(counts[kDoseCap + 1], 0u);
    EXPECT_EQ(counts[kHistogramBins - 1], 0u);

    ASSERT_EQ(countPixels(f, 60000, counts), CorrectionStatus::Done);  // counts as 16383
    // The values 16383 to 19999, 3617 of them, share the last bin, so it must exceed 3616 times
    // the lower count.
    EXPECT_GT(counts[kHistogramBins - 1], 3616 * perValue);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), kFramePixels);
}

TEST(PixelHistogram, FirstLevelReachingStopsAtTheLastLevelAsked) {
    PixelHistogram counts{};
    counts[5] = 10;
    counts[16383] = 10;
    // The sum is 10 from level 5 on and 20 only at 16383. The 11th count therefore needs the last
    // bin, 21 is never reached, and 0 is reached at once at level 0.
    EXPECT_EQ(firstLevelReaching(counts, 10), 5);
    EXPECT_EQ(firstLevelReaching(counts, 11), 16383);
    EXPECT_EQ(firstLevelReaching(counts, 11, 16382), std::nullopt);
    EXPECT_EQ(firstLevelReaching(counts, 21), std::nullopt);
    EXPECT_EQ(firstLevelReaching(counts, 0), 0);
}

TEST(PixelHistogram, ShortFrameLeavesTheCountsEmpty) {
    const Frame f(100, 7);
    PixelHistogram counts;
    // Starting from 3s shows that the counts are cleared even though the frame is refused.
    counts.fill(3);
    EXPECT_EQ(countPixels(f, kDoseCap, counts), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), 0u);
    EXPECT_TRUE(countAllValues(f).empty());
}

}  // namespace
}  // namespace ostrel::image_correction
