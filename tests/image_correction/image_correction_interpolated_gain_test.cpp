// Gain taken between two bright references: at either end it is that reference's flat field to the bit, beyond
// the ends it stays at the nearer one, and in between each pixel's gain moves linearly.
#include <gtest/gtest.h>

#include "frames.h"
#include "gain_offset.h"
#include "interpolated_gain.h"

namespace ostrel::image_correction::test {
namespace {

// The two brights differ in level and tilt in opposite directions, so a pixel's gain differs
// between them and taking the wrong one would show.
struct References {
    Frame dark = noisyFrame(1, 1200, 0.0, 20);
    Frame low = noisyFrame(2, 4000, 0.2, 60);
    Frame high = noisyFrame(3, 11000, -0.3, 120);
};

const References& references() {
    // Built on first use and then shared read-only by the tests, since each reference holds more
    // than nine million pixels.
    static const References refs;
    return refs;
}

// The frame is taken by value because apply works in place; the corrected copy is returned. EXPECT
// is used because the ASSERT macros cannot stand in a function that returns a value.
Frame flatField(const Frame& bright, int mode, Frame frame) {
    FlatField field;
    EXPECT_EQ(field.prepare(bright, references().dark, mode), CorrectionStatus::Done);
    EXPECT_EQ(field.apply(frame), CorrectionStatus::Done);
    return frame;
}

TEST(InterpolatedGain, EndsAndBeyondAreTheNearestReferencesFlatField) {
    const References& refs = references();
    const Frame frame = noisyFrame(9, 7000, 0.1, 80);
    struct Case {
        double position;
        bool high;
    };
    const Case cases[] = {{0.0, false}, {-0.5, false}, {1.0, true}, {3.0, true}};
    // Only these two modes involve a gain; prepare refuses 0 and 2.
    for (const int mode : {1, 3}) {
        InterpolatedGain gain;
        ASSERT_EQ(gain.prepare(refs.low, refs.high, refs.dark, mode), CorrectionStatus::Done);
        const Frame viaLow = flatField(refs.low, mode, frame);
        const Frame viaHigh = flatField(refs.high, mode, frame);
        for (const Case& c : cases) {
            Frame out = frame;
            ASSERT_EQ(gain.apply(out, c.position), CorrectionStatus::Done);
            const std::string what = "mode " + std::to_string(mode) + " at " + std::to_string(c.position);
            expectSameFrame(c.high ? viaHigh : viaLow, out, what.c_str());
        }
    }
}

TEST(InterpolatedGain, GainMovesLinearlyBetweenTheLevels) {
    // Pixel sensitivities that differ from one reference to the other, as a panel's do when it is not linear.
    const References& refs = references();
    const Frame frame = noisyFrame(10, 6000, 0.0, 200);
    for (const int mode : {1, 3}) {
        InterpolatedGain gain;
        ASSERT_EQ(gain.prepare(refs.low, refs.high, refs.dark, mode), CorrectionStatus::Done);
        const Frame viaLow = flatField(refs.low, mode, frame);
        const Frame viaHigh = flatField(refs.high, mode, frame);
        for (const double t : {0.25, 0.5, 0.9}) {
            Frame out = frame;
            ASSERT_EQ(gain.apply(out, t), CorrectionStatus::Done);
            std::size_t off = 0;
            // A sample of about 97,000 pixels. As 97 does not divide the row width, the sampled
            // columns shift from row to row.
            for (std::size_t i = 0; i < kFramePixels; i += 97) {
                // Both ends share the input; their gains are linear in t, so are the unrounded outputs.
                const double expected = viaLow[i] + t * (static_cast<double>(viaHigh[i]) - viaLow[i]);
                // The two ends are rounded, so their blend may be off by 0.5, and the output's own
                // rounding adds up to 0.5 more; the last 0.01 leaves room for inexact arithmetic.
                // Ends of 1000 and 1200 at 0.25 give an expected 1050.
                off += std::abs(out[i] - expected) > 1.01 ? 1 : 0;
            }
            EXPECT_EQ(off, 0u) << "mode " << mode << " at " << t;
        }
    }
}

TEST(InterpolatedGain, RefusalsLeaveTheFrame) {
    const References& refs = references();
    const Frame shortRef(kFramePixels - 1, 5000);
    InterpolatedGain gain;
    Frame frame = refs.low;
    EXPECT_EQ(gain.apply(frame, 0.5), CorrectionStatus::NotPrepared);
    EXPECT_EQ(gain.prepare(refs.low, refs.high, refs.dark, 2), CorrectionStatus::InvalidArgument);
    EXPECT_EQ(gain.prepare(refs.low, refs.high, refs.dark, 0), CorrectionStatus::InvalidArgument);
    EXPECT_EQ(gain.prepare(refs.low, shortRef, refs.dark, 3), CorrectionStatus::ReferenceTooShort);
    EXPECT_EQ(gain.prepare(refs.low, refs.high, shortRef, 3), CorrectionStatus::ReferenceTooShort);
    // The roles are swapped here: low minus low is 0 everywhere, and a dark near 1200 lies below a
    // low near 4000, so neither bright has a usable gain.
    EXPECT_EQ(gain.prepare(refs.low, refs.dark, refs.low, 3), CorrectionStatus::ReferencesUnusable);
    EXPECT_FALSE(gain.prepared());
    // The field has to be prepared at this point, or the two refusals below would be NotPrepared
    // and not about the frame or the position.
    ASSERT_EQ(gain.prepare(refs.low, refs.high, shortRef, 1), CorrectionStatus::Done);  // mode 1 needs no dark
    Frame shortFrame(kFramePixels - 1, 3);
    EXPECT_EQ(gain.apply(shortFrame, 0.5), CorrectionStatus::FrameTooShort);
    // NaN compares false with any bound, so holding the position within 0 and 1 does not catch it
    // and it needs a refusal of its own.
    EXPECT_EQ(gain.apply(frame, std::nan("")), CorrectionStatus::InvalidArgument);
    expectSameFrame(refs.low, frame, "after refusals");
}

TEST(InterpolatedGain, LevelPosition) {
    struct Case {
        int dose, low, high;
        double position;
    };
    // The position is (dose - low) / (high - low), held within 0 and 1: 2000 gives 1000 / 2000 =
    // 0.5, 500 would give -0.25 and becomes 0, 9000 would give 4 and becomes 1. Equal levels would
    // divide by zero; they give 0 even for a dose above both.
    const Case cases[] = {{1000, 1000, 3000, 0.0}, {2000, 1000, 3000, 0.5}, {3000, 1000, 3000, 1.0},
                          {500, 1000, 3000, 0.0},  {9000, 1000, 3000, 1.0}, {1500, 1000, 1000, 0.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(levelPosition(c.dose, c.low, c.high), c.position)
            << c.dose << " in " << c.low << ".." << c.high;
    }
}

}  // namespace
}  // namespace ostrel::image_correction::test
