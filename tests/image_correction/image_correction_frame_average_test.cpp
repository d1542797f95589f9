// The mean of several frames, all at once and one frame at a time: exact rounding, and refusals that leave the
// output as it was.
#include <gtest/gtest.h>

#include "frame_average.h"
#include "frames.h"

namespace ostrel::image_correction::test {
namespace {

using Span = std::span<const std::uint16_t>;

// The spans only point into the frames, so the vector passed in must outlive the result.
std::vector<Span> spansOf(const std::vector<Frame>& frames) {
    return {frames.begin(), frames.end()};
}

// round(mean) with halves up, in whole numbers.
Frame expectedMean(const std::vector<Frame>& frames) {
    // The slow, plain reference that the fast paths are held against. Adding n / 2 before dividing
    // does the rounding: with three frames, a sum of 1 gives (1 + 1) / 3 = 0 and a sum of 2 gives
    // (2 + 1) / 3 = 1.
    Frame out(kFramePixels);
    const std::uint64_t n = frames.size();
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        std::uint64_t sum = 0;
        for (const Frame& f : frames) {
            sum += f[i];
        }
        out[i] = static_cast<std::uint16_t>((sum + n / 2) / n);
    }
    return out;
}

// Takes the frames one at a time through FrameSum, so each test can hold this way and
// averageFrames to the same expected frame.
Frame sumMean(const std::vector<Frame>& frames) {
    FrameSum sum;
    for (const Frame& f : frames) {
        EXPECT_EQ(sum.add(f), CorrectionStatus::Done);
    }
    // Filled with a value of its own, so pixels that mean leaves unwritten stand out in the
    // comparison.
    Frame out(kFramePixels, 7);
    EXPECT_EQ(sum.mean(out), CorrectionStatus::Done);
    return out;
}

// The mean of equal values is exact, so a difference here is an error in summing or dividing, not
// in rounding.
TEST(FrameAverage, EqualFramesGiveTheFrame) {
    const Frame frame = randomFrame(5);
    for (const std::size_t n : {1u, 2u, 3u, 16u}) {
        const std::vector<Frame> frames(n, frame);
        Frame out(kFramePixels, 1);
        ASSERT_EQ(averageFrames(spansOf(frames), out), CorrectionStatus::Done);
        expectSameFrame(frame, out, "averageFrames");
        expectSameFrame(frame, sumMean(frames), "FrameSum");
    }
}

// Each pixel of the frames holds one row of this table, so one call checks every case.
struct RoundingCase {
    std::vector<std::uint16_t> values;  // one per frame
    std::uint16_t mean;
};

TEST(FrameAverage, RoundsToNearestWithHalvesUp) {
    // Each table has its own number of frames: two, three and four. The top of the range is
    // included to show overflow: 65535 three times and 65533 sum to 262138, a mean of 65534.5,
    // which must become 65535 and not wrap to 0.
    const std::vector<std::vector<RoundingCase>> tables = {
        {{{1, 2}, 2}, {{0, 1}, 1}, {{65534, 65535}, 65535}, {{0, 65535}, 32768}, {{4, 4}, 4}},
        {{{0, 0, 1}, 0}, {{0, 1, 1}, 1}, {{65535, 65535, 65534}, 65535}, {{10, 10, 11}, 10}, {{2, 2, 2}, 2}},
        {{{0, 0, 0, 2}, 1}, {{0, 0, 0, 1}, 0}, {{0, 1, 1, 1}, 1}, {{65535, 65535, 65535, 65533}, 65535}},
    };
    for (const auto& table : tables) {
        // Taken from the first row, so all rows of a table need the same number of values.
        const std::size_t n = table.front().values.size();
        std::vector<Frame> frames(n, Frame(kFramePixels, 0));
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                // The rows repeat across the frame: with five rows, pixel 7 holds row 2. Each case
                // thus lands at many positions, the end of the frame included.
                frames[k][i] = table[i % table.size()].values[k];
            }
        }
        Frame out(kFramePixels);
        ASSERT_EQ(averageFrames(spansOf(frames), out), CorrectionStatus::Done);
        const Frame series = sumMean(frames);
        // The first pixels hold each row once and are checked against the means written by hand;
        // the rest is left to the whole-frame comparison.
        for (std::size_t c = 0; c < table.size(); ++c) {
            EXPECT_EQ(out[c], table[c].mean) << n << " frames, case " << c;
            EXPECT_EQ(series[c], table[c].mean) << n << " frames, case " << c << " (series)";
        }
        expectSameFrame(expectedMean(frames), out, "whole frame");
    }
}

TEST(FrameAverage, MatchesTheWholeNumberMeanOnRandomFrames) {
    // Odd counts never give an exact half, so this covers ordinary rounding over the full range of
    // values; halves are left to the table test.
    for (const unsigned n : {3u, 7u}) {
        std::vector<Frame> frames;
        for (unsigned k = 0; k < n; ++k) {
            frames.push_back(randomFrame(100 + k));
        }
        Frame out(kFramePixels);
        ASSERT_EQ(averageFrames(spansOf(frames), out), CorrectionStatus::Done);
        const Frame expected = expectedMean(frames);
        expectSameFrame(expected, out, "averageFrames");
        expectSameFrame(expected, sumMean(frames), "FrameSum");
    }
}

// Refusals are checked first on averageFrames, then on a FrameSum that must stay usable after each
// of them.
TEST(FrameAverage, RefusalsLeaveTheOutputAsItWas) {
    const Frame full(kFramePixels, 100);
    const Frame shortFrame(kFramePixels - 1, 100);
    const Frame untouched(kFramePixels, 9);
    struct Case {
        const char* name;
        std::vector<Span> frames;
        std::size_t outSize;
        CorrectionStatus status;
    };
    const Case cases[] = {
        {"no frames", {}, kFramePixels, CorrectionStatus::InvalidArgument},
        {"a short frame", {full, shortFrame}, kFramePixels, CorrectionStatus::FrameTooShort},
        {"a short output", {full, full}, kFramePixels - 1, CorrectionStatus::FrameTooShort},
    };
    for (const Case& c : cases) {
        // Filled with 9, a value that no mean of these frames of 100 could give, so a partly
        // written output is noticed.
        Frame out(c.outSize, 9);
        EXPECT_EQ(averageFrames(c.frames, out), c.status) << c.name;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 9; })) << c.name;
    }

    FrameSum sum;
    Frame out = untouched;
    // Nothing has been added yet, so there is no count to divide by.
    EXPECT_EQ(sum.mean(out), CorrectionStatus::InvalidArgument);
    EXPECT_EQ(sum.add(shortFrame), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(sum.count(), 0u);
    ASSERT_EQ(sum.add(full), CorrectionStatus::Done);
    // Refused in the middle of a series, the short frame must change neither the count nor the
    // sums; the mean of exactly 100 below confirms both.
    EXPECT_EQ(sum.add(shortFrame), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(sum.count(), 1u);
    Frame shortOut(kFramePixels - 1);
    EXPECT_EQ(sum.mean(shortOut), CorrectionStatus::FrameTooShort);
    ASSERT_EQ(sum.mean(out), CorrectionStatus::Done);
    expectSameFrame(full, out, "one frame after refusals");

    // A series started again forgets the frames of the one before.
    sum.clear();
    // Without the clear, the 100 from before would still count and the mean would be (100 + 9 + 1)
    // / 2 = 55 instead of 9.
    ASSERT_EQ(sum.add(untouched), CorrectionStatus::Done);
    ASSERT_EQ(sum.mean(out), CorrectionStatus::Done);
    expectSameFrame(untouched, out, "after clear");
}

}  // namespace
}  // namespace ostrel::image_correction::test
