/*
 * Checks how a level is found from pixel counts and how levels turn into file names and back. The
 * median tests build full frames whose counts fall just short of, on or past half, where an
 * off-by-one would show. The levelAtRank tests compare the sampled search with a plain full count,
 * across frame shapes, caps, ranks and the kernels the machine supports. The last two tests cover
 * writing a level into a name and reading it from a list entry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bad_pixel_marking.h"
#include "bright_level.h"
#include "frame_geometry.h"
#include "level_counts.h"

namespace ostrel::calibration {
namespace {

using namespace ostrel::image_correction;

// Frames given as (value, count) runs laid out from pixel 0, the rest at `fill`.
struct Run {
    std::uint16_t value;
    std::size_t count;
};

// The run counts together must not exceed kFramePixels, since fill_n does not check the end of the
// frame.
std::vector<std::uint16_t> frameOf(std::initializer_list<Run> runs, std::uint16_t fill) {
    std::vector<std::uint16_t> frame(kFramePixels, fill);
    std::size_t at = 0;
    for (const Run& run : runs) {
        std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(at), run.count, run.value);
        at += run.count;
    }
    return frame;
}

constexpr std::size_t kHalf = kFramePixels / 2;  // 4,718,592

// The level is the lowest one at which the running count reaches kHalf. With kHalf - 1 pixels at
// 2999 the count there is 4,718,591, one short, so the answer moves on to 3000; one more pixel at
// 2999 makes it 2999. A result of 0 is ambiguous: it stands for a true level 0, for no level found
// below 16383 and for a frame of the wrong length.
TEST(BrightLevel, MedianWithTheClampAt16383) {
    struct Case {
        std::vector<std::uint16_t> frame;
        int level;
        const char* why;
    };
    const Case cases[] = {
        {frameOf({}, 5000), 5000, "every pixel 5000"},
        {frameOf({{16383, kHalf + 1}}, 100), 0, "more than half at 16383: not found below it"},
        {frameOf({{65535, kHalf + 1}}, 100), 0, "values above 16383 count as 16383"},
        {frameOf({{2999, kHalf - 1}}, 3000), 3000, "4,718,591 pixels below 3000, the rest at 3000"},
        {frameOf({{2999, kHalf - 1}, {3000, 1}}, 16383), 3000, "one pixel at 3000 completes the half"},
        {frameOf({{2999, kHalf}}, 3000), 2999, "exactly half reaches the level (sum >= half)"},
        {frameOf({{16382, kHalf}}, 65535), 16382, "16382 is the highest level examined"},
        {frameOf({{0, kHalf}}, 9), 0, "level 0 itself"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrightLevel(c.frame), c.level) << c.why;
    }
    EXPECT_EQ(BrightLevel(std::vector<std::uint16_t>(kFramePixels - 1, 5000)), 0) << "short frame";
}

// The same half rule as BrightLevel, but when no level below 16363 reaches half the result is the
// cap itself, not 0. In the second case the zeros number kHalf - 1, one too few, so the search
// runs through to 16363.
TEST(FrameMedian, ClampAt16363) {
    EXPECT_EQ(frameMedian(frameOf({}, 16383)), 16363) << "every pixel at 16383 or more";
    EXPECT_EQ(frameMedian(frameOf({{65535, kHalf + 1}}, 0)), 16363);
    EXPECT_EQ(frameMedian(frameOf({{16362, kHalf}}, 16383)), 16362);
    EXPECT_EQ(frameMedian(frameOf({{1000, kHalf - 1}}, 1001)), 1001);
}

// The sampled bracket must never decide on its own. Here the sampled pixels differ from all others, so the sample
// points far below, then far above, the true median.
TEST(LevelAtRank, MisleadingSampleStillGivesTheExactLevel) {
    // The expected answer is the value of the unsampled pixels, so this needs the sampled ones to
    // make up less than half of the frame.
    for (const auto& [sampled, rest] : {std::pair<std::uint16_t, std::uint16_t>{100, 9000}, {9000, 100}}) {
        std::vector<std::uint16_t> frame(kFramePixels, rest);
        for (std::size_t start = 0; start < frame.size(); start += kSampleStride) {
            // The min keeps the last run inside the frame when fewer than kSampleRun pixels
            // remain.
            for (std::size_t i = start; i < std::min(start + kSampleRun, frame.size()); ++i) {
                frame[i] = sampled;
            }
        }
        EXPECT_EQ(frameMedian(frame), rest);
        EXPECT_EQ(BrightLevel(frame), rest);
    }
}

// levelAtRank against the full count over frames that take each of its paths: a wide bracket counted by scatter,
// a narrow one counted by comparison, answers below, inside and above the bracket, and none below the cap.
TEST(LevelAtRank, AgreesWithTheFullCount) {
    // A fixed seed repeats the same frames on each run, so a failure can be reproduced from the
    // frame number in its message.
    std::mt19937 gen(17);
    const std::size_t n = 1'500'000;
    std::vector<std::vector<std::uint16_t>> frames;
    for (double spread : {0.0, 1.0, 3.0, 60.0, 3000.0}) {
        std::normal_distribution<double> noise(6000.0, spread);
        std::vector<std::uint16_t> f(n);
        for (auto& v : f) {
            // Clamped before the cast, because converting a double outside the range of uint16_t
            // is undefined.
            v = static_cast<std::uint16_t>(std::clamp(noise(gen), 0.0, 65535.0));
        }
        frames.push_back(std::move(f));
    }
    // Spread over all 16-bit values, only about a quarter of the pixels lie below 16383, some
    // 375,000 of 1,500,000. The n / 2 target is therefore not reached under any of the caps.
    std::uniform_int_distribution<int> any(0, 65535);
    std::vector<std::uint16_t> wide(n);
    for (auto& v : wide) {
        v = static_cast<std::uint16_t>(any(gen));
    }
    frames.push_back(std::move(wide));

    for (std::size_t f = 0; f < frames.size(); ++f) {
        // A cap of 6001 makes 6000, the centre of the normal frames, the last level examined; a
        // cap of 1 leaves only level 0.
        for (std::uint32_t cap : {16363u, 16383u, 6001u, 1u}) {
            LevelCounts counts;
            countLevels(frames[f], cap, counts);
            // Ranks 1 and n ask for the smallest and largest pixel; n / 2 and n / 2 + 1 sit on
            // either side of the middle.
            for (std::uint64_t target : {std::uint64_t{1}, n / 100, n / 2, n / 2 + 1, n - 1, std::uint64_t{n}}) {
                const auto expected = firstLevelReaching(counts, target, static_cast<int>(cap) - 1);
                for (const LevelKernel kernel : {LevelKernel::Scalar, LevelKernel::Avx2, LevelKernel::Avx512}) {
                    // Running a kernel the processor lacks would stop the test with an illegal
                    // instruction, so only supported ones are compared.
                    if (levelKernelSupported(kernel)) {
                        EXPECT_EQ(levelAtRank(frames[f], cap, target, kernel), expected)
                            << "frame " << f << " cap " << cap << " target " << target << " kernel "
                            << static_cast<int>(kernel);
                    }
                }
            }
        }
    }
}

// Five digits is a minimum width: 7 is padded to 00007, while 123456 keeps its six digits.
TEST(BrightFileName, FiveDigitsFromFivePatterns) {
    const std::pair<int, const char*> cases[] = {
        {0, "BRIGHT_00000.raw"},     {7, "BRIGHT_00007.raw"},       {9, "BRIGHT_00009.raw"},
        {10, "BRIGHT_00010.raw"},    {99, "BRIGHT_00099.raw"},      {100, "BRIGHT_00100.raw"},
        {123, "BRIGHT_00123.raw"},   {999, "BRIGHT_00999.raw"},     {1000, "BRIGHT_01000.raw"},
        {5000, "BRIGHT_05000.raw"},  {9999, "BRIGHT_09999.raw"},    {10000, "BRIGHT_10000.raw"},
        {16382, "BRIGHT_16382.raw"}, {123456, "BRIGHT_123456.raw"},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(brightFileName(level), name) << level;
    }
}

// Leading characters found in the set are skipped, then a signed number is read up to the first
// non-digit. THGIRB_42.raw thus leaves 42.raw and gives 42, while a lower-case b stops the
// skipping at once and gives 0. Numbers too large for an int end at its nearest limit.
TEST(BrightEntryLevel, CharacterSetsThenLeadingNumber) {
    const std::pair<const char*, int> cases[] = {
        {"BRIGHT_00500.raw", 500},
        {"BRIGHT_007.raw", 7},
        {"BRIGHT_00200.RAW", 200},  // nothing comes off the end; the number stops at the point
        {"abc.raw", 0},
        {"bright_00300.raw", 0},  // lower case is not in the set
        {"THGIRB_42.raw", 42},    // a set, not a prefix
        {"BRIGHT_", 0},
        {"BRIGHT_.raw", 0},
        {"BRIGHT_-12.raw", -12},
        {"BRIGHT_+12.raw", 12},
        {"BRIGHT_12x5.raw", 12},
        {"BRIGHT_99999999999999999999.raw", 2147483647},
        {"BRIGHT_-99999999999999999999.raw", -2147483647 - 1},
        {"", 0},
    };
    for (const auto& [entry, level] : cases) {
        EXPECT_EQ(brightEntryLevel(entry), level) << entry;
    }
}

}  // namespace
}  // namespace ostrel::calibration
