/*
 * Checks flat-field correction of whole frames along two routes: GainOffsetCorrection, which takes
 * the references with the frame in one call, and FlatField, which prepares the references once and
 * then applies them to frames. Mode 1 uses the bright reference, mode 2 the dark, mode 3 both and
 * mode 0 neither. The tests build references whose result can be worked out by hand or set the two
 * routes against each other, and correct copies of a raw frame in place. Refusals are checked by
 * their status and by the frame staying as it was. A FlatField needs a successful prepare before
 * apply, and a failed one leaves it unprepared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frames.h"
#include "gain_offset.h"

namespace ostrel::image_correction {
namespace {

using test::at;
using test::Frame;

// A dark frame with column structure and noise, as a panel's offset looks.
Frame panelDark(unsigned seed) {
    test::FastRandom gen(seed);
    Frame d(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // Bands of 64 columns cycle through 900, 940 and 980. With noise of at most 20 either
            // way the values stay within 880 to 1000, so the cast loses nothing.
            d[at(y, x)] = static_cast<std::uint16_t>(900 + 40 * ((x / 64) % 3) + gen.between(-20, 20));
        }
    }
    return d;
}

TEST(GainOffsetCorrection, UniformReferencesLeaveTheSignalAsItIs) {
    const Frame dark = panelDark(1);
    const Frame raw = test::randomFrame(2, 0, 16383);
    Frame matched(kFramePixels);  // bright = dark + 5000 everywhere: the same gain for every pixel
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        matched[i] = static_cast<std::uint16_t>(dark[i] + 5000);
    }
    Frame offsetRemoved(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        // Where raw is at or below dark the expected value is 0. Without that choice a negative
        // difference would wrap in the cast: 900 - 950 would become 65486.
        offsetRemoved[i] = static_cast<std::uint16_t>(raw[i] > dark[i] ? raw[i] - dark[i] : 0);
    }
    // Every pixel of a uniform bright equals the mean, so each factor is 7000 / 7000 = 1 and the
    // level itself does not matter.
    const Frame uniform = test::flatFrame(7000);
    const Frame zero = test::flatFrame(0);
    struct Case {
        const char* name;
        int mode;
        const Frame* bright;
        const Frame* dark;
        const Frame* expected;
    };
    // References that a mode must ignore are given structure on purpose: raw stands as the bright
    // in modes 0 and 2, and the banded dark is passed in mode 1. Using one by mistake would show
    // as a difference from the expected frame.
    const Case cases[] = {
        {"mode 0", 0, &raw, &dark, &raw},
        {"gain only, uniform bright", 1, &uniform, &dark, &raw},
        {"both, uniform bright, zero dark", 3, &uniform, &zero, &raw},
        {"both, bright matching the dark", 3, &matched, &dark, &offsetRemoved},
        {"offset only", 2, &raw, &dark, &offsetRemoved},
    };
    Frame f;
    FlatField field;
    for (const auto& c : cases) {
        // Both routes overwrite the frame, so each starts from its own copy of raw.
        f = raw;
        EXPECT_EQ(GainOffsetCorrection(f, *c.bright, *c.dark, c.mode), CorrectionStatus::Done) << c.name;
        test::expectSameFrame(*c.expected, f, c.name);

        // One field is prepared again for each mode in turn, so this also shows that nothing of
        // the previous case carries over.
        ASSERT_EQ(field.prepare(*c.bright, *c.dark, c.mode), CorrectionStatus::Done) << c.name;
        EXPECT_EQ(field.unusablePixels(), 0u) << c.name;
        f = raw;
        EXPECT_EQ(field.apply(f), CorrectionStatus::Done) << c.name;
        test::expectSameFrame(*c.expected, f, c.name);
    }
}

// Pixels of different sensitivity exposed to the same dose come out level.
TEST(GainOffsetCorrection, FlatFieldLevelsTheSensitivities) {
    const Frame dark = panelDark(5);
    test::FastRandom gen(6);
    Frame bright(kFramePixels);
    Frame raw(kFramePixels);
    double sum = 0;
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        // A sensitivity between 0.8 and 1.2. At 0.8 the bright is dark + 6400 and the raw dark +
        // 2400; the ratio of the two signals is 3/8 whatever the sensitivity, apart from rounding.
        const double s = gen.between(800, 1200) / 1000.0;
        bright[i] = static_cast<std::uint16_t>(dark[i] + std::lround(8000 * s));
        raw[i] = static_cast<std::uint16_t>(dark[i] + std::lround(3000 * s));
        sum += bright[i] - dark[i];
    }
    const double mean = sum / kFramePixels;
    // The corrected value is (raw - dark) * mean / (bright - dark). The sensitivity cancels, which
    // leaves 3000 * mean / 8000 for each pixel.
    const double expected = 3000.0 * mean / 8000.0;
    FlatField field;
    ASSERT_EQ(field.prepare(bright, dark, 3), CorrectionStatus::Done);
    ASSERT_EQ(field.apply(raw), CorrectionStatus::Done);
    // If the smallest and the largest value both lie in the allowed band, so does every pixel
    // between them.
    const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
    // Rounding of the inputs to whole counts leaves less than one count either way.
    EXPECT_GE(*lo, std::floor(expected) - 1);
    EXPECT_LE(*hi, std::ceil(expected) + 1);
}

// Mode 2 around the point where dark reaches raw: 999 - 1000 and 0 - 1000 stop at 0, 1000 - 1000
// is 0 exactly, and a dark of 65535 blanks a raw of 1500. The top end must survive too, as 65535 -
// 1000 = 64535.
TEST(GainOffsetCorrection, OffsetNeverGoesBelowZero) {
    Frame dark = test::flatFrame(1000);
    Frame f = test::flatFrame(1500);
    f[at(0, 0)] = 999;
    f[at(10, 10)] = 1000;
    f[at(20, 20)] = 0;
    f[at(30, 30)] = 65535;
    dark[at(40, 40)] = 65535;
    ASSERT_EQ(GainOffsetCorrection(f, {}, dark, 2), CorrectionStatus::Done);
    EXPECT_EQ(f[at(0, 0)], 0);
    EXPECT_EQ(f[at(10, 10)], 0);
    EXPECT_EQ(f[at(20, 20)], 0);
    EXPECT_EQ(f[at(30, 30)], 64535);
    EXPECT_EQ(f[at(40, 40)], 0);
    EXPECT_EQ(f[at(50, 50)], 500);
}

// Pixels without a usable gain become 0 and stay out of the mean; a whole row of them would otherwise pull the
// mean, and so every other pixel, down.
TEST(GainOffsetCorrection, PixelsWithoutGainBecomeZeroAndStayOutOfTheMean) {
    struct Case {
        const char* name;
        int mode;
        std::uint16_t deadBright;  // bright of the dead pixels
        std::uint16_t deadDark;
    };
    // In mode 1 a pixel is unusable when its bright is 0. In mode 3 the difference decides, so
    // both 1000 - 1000 = 0 and 800 - 1000 = -200 count as no gain.
    const Case cases[] = {
        {"gain only, bright 0", 1, 0, 0},
        {"both, bright equal to dark", 3, 1000, 1000},
        {"both, bright below dark", 3, 800, 1000},
    };
    // Good pixels: bright - dark = 2000 (mode 3) or bright = 2000 (mode 1); raw - dark = 1000. Row 700 is dead.
    Frame bright(kFramePixels);
    Frame dark = test::flatFrame(1000);
    Frame raw = test::flatFrame(2000);
    // A raw of 5000 lies well above each dark used here, so a 0 in this row can only come from the
    // missing gain and not from the offset clamp.
    std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(at(700, 0)), kFrameWidth, 5000);
    Frame f;
    Frame g;
    FlatField field;
    for (const auto& c : cases) {
        // The good level depends on the mode, so the whole bright is refilled for each case before
        // the dead row is written over it. The dark differs only in row 700, so rewriting that row
        // is enough.
        std::fill(bright.begin(), bright.end(), c.mode == 3 ? 3000 : 2000);
        std::fill_n(bright.begin() + static_cast<std::ptrdiff_t>(at(700, 0)), kFrameWidth, c.deadBright);
        std::fill_n(dark.begin() + static_cast<std::ptrdiff_t>(at(700, 0)), kFrameWidth, c.deadDark);
        ASSERT_EQ(field.prepare(bright, dark, c.mode), CorrectionStatus::Done) << c.name;
        EXPECT_EQ(field.unusablePixels(), static_cast<std::size_t>(kFrameWidth)) << c.name;
        f = raw;
        ASSERT_EQ(field.apply(f), CorrectionStatus::Done) << c.name;
        g = raw;
        ASSERT_EQ(GainOffsetCorrection(g, bright, dark, c.mode), CorrectionStatus::Done) << c.name;
        test::expectSameFrame(f, g, c.name);
        // With the dead row left out, the mean equals each good pixel's own signal and the factor
        // is 1: 2000 - 1000 = 1000 in mode 3, 2000 in mode 1. Counting the zeros of mode 1 would
        // lower the mean to 2000 * 3071 / 3072, about 1999.35, and the good pixels would come out
        // as 1999.
        const std::uint16_t good = c.mode == 3 ? 1000 : 2000;
        EXPECT_EQ(f[at(700, 5)], 0) << c.name;
        // One row of zeros here and all remaining pixels at the good level below: the two counts
        // together account for the whole frame.
        EXPECT_EQ(std::count(f.begin(), f.end(), 0), kFrameWidth) << c.name;
        EXPECT_EQ(std::count(f.begin(), f.end(), good), static_cast<std::ptrdiff_t>(kFramePixels - kFrameWidth))
            << c.name;
    }
}

TEST(GainOffsetCorrection, ReferencesWithoutAnyGainLeaveTheFrame) {
    const Frame raw = test::randomFrame(7);
    const Frame zero = test::flatFrame(0);
    const Frame dark = test::flatFrame(2000);
    Frame f;
    // No pixel has a gain in either pair: mode 1 sees a bright of 0 everywhere, mode 3 a bright
    // equal to the dark. There is then no mean to scale to, so the references are refused as a
    // whole instead of blanking the frame.
    for (const auto& [bright, mode] : {std::pair{&zero, 1}, std::pair{&dark, 3}}) {
        f = raw;
        EXPECT_EQ(GainOffsetCorrection(f, *bright, dark, mode), CorrectionStatus::ReferencesUnusable);
        EXPECT_TRUE(f == raw);
        FlatField field;
        EXPECT_EQ(field.prepare(*bright, dark, mode), CorrectionStatus::ReferencesUnusable);
        EXPECT_FALSE(field.prepared());
        EXPECT_EQ(field.apply(f), CorrectionStatus::NotPrepared);
        EXPECT_TRUE(f == raw);
    }
}

// Gain only with a mean bright of exactly 16: a pixel with bright 32 has the factor 0.5, one with bright 16 the
// factor 1, one with 24 the factor 2/3.
TEST(GainOffsetCorrection, RoundsToNearestWithHalvesUpAndClampsAtTheTop) {
    Frame bright(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        // Equal numbers of 8s and 24s give the mean (8 + 24) / 2 = 16, so pixels in even columns
        // have the factor 16 / 8 = 2.
        bright[i] = i % 2 == 0 ? 8 : 24;
    }
    bright[at(0, 1)] = 32;  // two 24s become 32 and 16: the sum, and so the mean, stays 16
    bright[at(0, 3)] = 16;
    struct Case {
        int y;
        int x;
        std::uint16_t raw;
        std::uint16_t expected;
    };
    // Each result is raw * 16 / bright. A raw of 5 at column 1 gives 5 * 16 / 32 = 2.5, hence 3.
    // At column 0, 32767 doubles to 65534 and still fits, while 32768 gives 65536, one more than a
    // pixel can hold.
    const Case cases[] = {
        {0, 1, 5, 3},          // 2.5 rounds up
        {0, 1, 7, 4},          // 3.5
        {0, 1, 6, 3},          // exact
        {0, 3, 12345, 12345},  // factor 1
        {0, 5, 7, 5},          // 4.67
        {0, 5, 4, 3},          // 2.67
        {0, 0, 40000, 65535},  // factor 2: clamped, not wrapped
        {0, 0, 32767, 65534}, {0, 0, 32768, 65535},
    };
    Frame f = test::flatFrame(100);
    for (const auto& c : cases) {
        f[at(c.y, c.x)] = c.raw;
        ASSERT_EQ(GainOffsetCorrection(f, bright, {}, 1), CorrectionStatus::Done);
        EXPECT_EQ(f[at(c.y, c.x)], c.expected) << "raw " << c.raw << " at column " << c.x;
        // The call corrected the background pixels as well, so they are set back before the next
        // case.
        std::fill(f.begin(), f.end(), 100);
    }
}

TEST(GainOffsetCorrection, PreparedAndOneOffFormsAgreeToTheBit) {
    const Frame dark = panelDark(8);
    Frame bright = test::randomFrame(9, 0, 12000);  // many pixels with bright at or below dark
    const Frame raw = test::randomFrame(10);
    FlatField field;
    Frame f;
    Frame g;
    // Mode 0 is left out because it keeps the frame unchanged, and the last check in the loop
    // demands a change. That check rules out two routes that agree only because neither did
    // anything.
    for (int mode : {1, 2, 3}) {
        ASSERT_EQ(field.prepare(bright, dark, mode), CorrectionStatus::Done);
        f = raw;
        field.apply(f);
        g = raw;
        GainOffsetCorrection(g, bright, dark, mode);
        test::expectSameFrame(f, g, "mode");
        EXPECT_FALSE(f == raw) << "mode " << mode;
    }
}

TEST(GainOffsetCorrection, RefusesShortSpansAndUnknownModesWithoutTouchingTheFrame) {
    const Frame raw = test::randomFrame(11);
    const Frame full = test::flatFrame(3000);
    // One pixel short is the smallest shortfall, so the length check is tested right at its limit.
    const Frame shortRef(kFramePixels - 1, 3000);
    struct Case {
        const char* name;
        std::size_t frameSize;
        const Frame* bright;
        const Frame* dark;
        int mode;
        CorrectionStatus expected;
    };
    const Frame empty;
    // The frame's length is checked even in mode 0, which reads no reference. A reference's length
    // counts only in the modes that use it, so empty ones pass in the last three cases.
    const Case cases[] = {
        {"short frame", kFramePixels - 1, &full, &full, 3, CorrectionStatus::FrameTooShort},
        {"empty frame", 0, &full, &full, 0, CorrectionStatus::FrameTooShort},
        {"short bright, mode 1", kFramePixels, &shortRef, &full, 1, CorrectionStatus::ReferenceTooShort},
        {"short bright, mode 3", kFramePixels, &shortRef, &full, 3, CorrectionStatus::ReferenceTooShort},
        {"short dark, mode 2", kFramePixels, &full, &shortRef, 2, CorrectionStatus::ReferenceTooShort},
        {"short dark, mode 3", kFramePixels, &full, &shortRef, 3, CorrectionStatus::ReferenceTooShort},
        {"mode 4", kFramePixels, &full, &full, 4, CorrectionStatus::InvalidArgument},
        {"mode -1", kFramePixels, &full, &full, -1, CorrectionStatus::InvalidArgument},
        {"mode 0 needs no references", kFramePixels, &empty, &empty, 0, CorrectionStatus::Done},
        {"mode 1 needs no dark", kFramePixels, &full, &empty, 1, CorrectionStatus::Done},
        {"mode 2 needs no bright", kFramePixels, &empty, &full, 2, CorrectionStatus::Done},
    };
    Frame f;
    for (const auto& c : cases) {
        f.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(c.frameSize));
        EXPECT_EQ(GainOffsetCorrection(f, *c.bright, *c.dark, c.mode), c.expected) << c.name;
        if (c.expected != CorrectionStatus::Done) {
            EXPECT_TRUE(std::equal(f.begin(), f.end(), raw.begin())) << c.name;
        }
    }
    FlatField field;
    f = raw;
    EXPECT_EQ(field.apply(f), CorrectionStatus::NotPrepared);
    ASSERT_EQ(field.prepare(full, full, 2), CorrectionStatus::Done);
    Frame shortFrame(kFramePixels - 1, 5000);
    EXPECT_EQ(field.apply(shortFrame), CorrectionStatus::FrameTooShort);
    // The offset of 3000 would have turned this into 2000, so 5000 shows that not even the part of
    // the frame that exists was corrected.
    EXPECT_EQ(shortFrame[0], 5000);
    // A failed preparation drops the previous one rather than applying stale references.
    EXPECT_EQ(field.prepare(shortRef, full, 3), CorrectionStatus::ReferenceTooShort);
    EXPECT_EQ(field.apply(f), CorrectionStatus::NotPrepared);
    EXPECT_TRUE(f == raw);
}

// The page buffers hold 19,000,000 bytes: only the frame at their start is corrected.
TEST(GainOffsetCorrection, LongerBuffersAreCorrectedOnlyOverTheFrame) {
    // 9,500,000 pixels, 62,816 more than the 9,437,184 of a frame, which leaves a tail to check.
    constexpr std::size_t kBufferPixels = 19'000'000 / 2;
    std::vector<std::uint16_t> buffer(kBufferPixels, 3000);
    const std::vector<std::uint16_t> dark(kBufferPixels, 1000);
    ASSERT_EQ(GainOffsetCorrection(buffer, {}, dark, 2), CorrectionStatus::Done);
    // The last pixel of the frame becomes 3000 - 1000 = 2000 and its direct neighbour keeps 3000,
    // so an end that is off by one in either direction is caught.
    EXPECT_EQ(buffer[kFramePixels - 1], 2000);
    EXPECT_EQ(buffer[kFramePixels], 3000);
    EXPECT_EQ(buffer.back(), 3000);
}

}  // namespace
}  // namespace ostrel::image_correction
