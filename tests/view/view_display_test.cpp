/*
 * Checks how raw 16-bit pixels become grey levels in a display frame of three equal bytes per
 * pixel. Fixed tables pin down displayLevel and tie DisplayTable to it; the frame tests then take
 * DisplayTable as the reference for BuildDisplayFrame, so they rest on the level tests. The
 * DisplayBuild fixture supplies a raw frame and a display frame filled with a marker byte, which
 * shows what a build left alone. The last test covers the acquisition time text and the flag that
 * refreshes its label.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "display_frame.h"
#include "frame_geometry.h"

namespace ostrel::view {
namespace {

// One row of a level table: the raw pixel and the three settings, then the expected grey. The
// reason in why is printed when the row fails.
struct LevelCase {
    std::uint16_t raw;
    int shift;
    std::int32_t bright;
    std::int32_t contrast;
    int level;
    const char* why;
};

// The steps run in order: add the offset and clamp, shift right, apply contrast around 128, clamp
// to 0..255. With no offset and no contrast nothing is clamped and the low byte is shown, so 300
// gives 44. The contrast division truncates towards zero: 120 at contrast 33 gives -264 / 100 = -2
// and so 118, where rounding down would give 117.
TEST(DisplayLevel, Table) {
    const LevelCase cases[] = {
        {5000, 7, 0, 0, 39, "5000 / 128"},
        {65535, 0, 0, 0, 255, "low byte of 65535"},
        {300, 0, 0, 0, 44, "low byte of 300"},
        {65535, 7, 0, 0, 255, "no offset: full 16-bit range, 511 shows as 255"},
        {1000, 0, 0, 0, 232, "no contrast: no clamp, low byte"},
        {65535, 0, 1, 0, 255, "offset clamps to 16383 first"},
        {20000, 0, 1, 0, 255, "clamped 16383, not 20001 (33)"},
        {65535, 7, 1, 0, 255, "clamped to 32767, / 128: white, not mid-grey"},
        {16100, 6, 300, 0, 255, "16400 clamps to 16383, / 64 = 255"},
        {16000, 6, 300, 0, 254, "16300 / 64"},
        {100, 0, -50, 0, 50, "negative offset inside the range"},
        {100, 0, -200, 0, 0, "negative sum becomes 0"},
        {100, 0, -200, 50, 0, "0 + (0 - 128) * 50 / 100 = -64, clamped"},
        {100, 7, -200, 50, 0, "0 before the shift too"},
        {0, 0, 0, -100, 128, "contrast -100 maps everything to 128"},
        {65535, 0, 0, -100, 128, ""},
        {200, 0, 0, 100, 255, "200 + 72 = 272, clamped"},
        {25600, 7, 0, 100, 255, "200 after the shift"},
        {120, 0, 0, 33, 118, "-264 / 100 truncates to -2"},
        {250, 0, 0, -33, 210, "-4026 / 100 truncates to -40"},
        {1000, 0, 0, 1, 255, "contrast clamps 1008, not its low byte"},
        {128, 0, 0, 100, 128, "128 is the contrast pivot"},
        {5000, 8, 0, 0, 19, "largest combo index"},
        {5000, -1, 0, 0, 136, "a negative shift counts as 0"},
    };
    for (const auto& c : cases) {
        const DisplaySettings s{c.shift, c.bright, c.contrast};
        EXPECT_EQ(displayLevel(c.raw, s), c.level)
            << c.raw << " shift " << c.shift << " bright " << c.bright << " contrast " << c.contrast << ": " << c.why;
        // The lookup table must agree with the direct calculation, since the frame tests below
        // compare against the table alone.
        EXPECT_EQ(DisplayTable(s)[c.raw], c.level);
    }
}

// With an offset the sum is held to (256 << shift) - 1, the largest value the shift still shows as white, so a
// brighter picture saturates at white instead of flattening at mid-grey or wrapping round.
TEST(DisplayLevel, BrightControlSaturatesAtWhite) {
    // For shift 7 the ceiling is (256 << 7) - 1 = 32767. Raw 30000 with offset 3000 sums to 33000,
    // is held to 32767 and shifts to 255; unheld it would give 257, whose low byte is 1.
    const LevelCase cases[] = {
        {20000, 7, 1000, 0, 164, "21000 / 128; held at 16383 it was 127"},
        {30000, 7, 3000, 0, 255, "33000 held to 32767, / 128"},
        {32767, 7, 1, 0, 255, "32767 is the ceiling at shift 7"},
        {5000, 7, 1000, 0, 46, "6000 / 128, below every ceiling"},
        {40000, 7, -1000, 0, 255, "a negative offset is held to the ceiling too"},
        {65535, 8, 1, 0, 255, "65535 / 256"},
        {40000, 8, 300, 0, 157, "40300 / 256"},
        {300, 0, 1, 0, 255, "held to 255, not 301's low byte 45"},
        {2000, 3, 100, 0, 255, "2100 held to 2047, / 8"},
        {20000, 7, 1000, 50, 182, "164 + 36 * 50 / 100"},
        {30000, 7, 3000, -100, 128, "contrast -100 still maps to 128"},
        {5000, 40, 300, 0, 0, "shift beyond 8: ceiling 65535, then shifted out"},
    };
    for (const auto& c : cases) {
        const DisplaySettings s{c.shift, c.bright, c.contrast};
        EXPECT_EQ(displayLevel(c.raw, s), c.level)
            << c.raw << " shift " << c.shift << " bright " << c.bright << " contrast " << c.contrast << ": " << c.why;
    }
    // Every value the default shift shows whole keeps its grey under the smallest offset.
    for (std::uint32_t raw = 0; raw < 32767; ++raw) {
        // The loop stops at 32766 so that raw + 1 stays within the ceiling of 32767 and the
        // expected value needs no clamp.
        ASSERT_EQ(displayLevel(static_cast<std::uint16_t>(raw), {7, 1, 0}), (raw + 1) >> 7) << raw;
    }
}

// Frame buffers shared by the build tests. Each test gets a new fixture object, so a build in one
// test cannot leave rows behind for another.
class DisplayBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed seed gives the same pixels on every run, so a failing pixel number can be
        // reproduced.
        std::mt19937 gen(5);
        // Draws int values and narrows them, because the standard does not allow an 8-bit type for
        // this distribution.
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : raw_) {
            b = static_cast<std::uint8_t>(byte(gen));
        }
    }
    // Puts a pixel together from two bytes, low byte first, independent of the byte order of the
    // machine.
    std::uint16_t rawAt(std::size_t pixel) const {
        return static_cast<std::uint16_t>(raw_[2 * pixel] | (raw_[2 * pixel + 1] << 8));
    }
    // Rows [first, first + count) hold the levels of their raw pixels; every other byte is still `fill`.
    void expectRows(int first, int count, const DisplaySettings& s, std::uint8_t fill) const {
        const DisplayTable table(s);
        // Visits the whole frame and not just the built rows, so a write outside the band is
        // caught as well.
        for (std::size_t p = 0; p < kFramePixels; ++p) {
            const auto row = static_cast<int>(p / kFrameWidth);
            const bool built = row >= first && row < first + count;
            const std::uint8_t want = built ? table[rawAt(p)] : fill;
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(display_[3 * p + static_cast<std::size_t>(k)], want) << "pixel " << p << " byte " << k;
            }
        }
    }
    // A member initialiser cannot use plain parentheses, and braces would make a vector holding
    // the number as an element, hence the full constructor call.
    std::vector<std::uint8_t> raw_ = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::vector<std::uint8_t> display_ = std::vector<std::uint8_t>(kDisplayFrameBytes, 0xAB);
};

TEST_F(DisplayBuild, WholeFrameEveryPixelThreeEqualBytes) {
    // Goes beyond ordinary settings on purpose: offsets past 16 bits and down to INT32_MIN, a
    // shift of 40, and contrasts of 150 and -2000.
    const DisplaySettings settings[] = {{7, 0, 0},       {0, 0, 0},        {0, -300, 40},     {3, 0, -7},
                                        {8, 16383, 100}, {0, 70000, -100}, {2, INT32_MIN, 1}, {40, 0, 0},
                                        {0, 0, 150},     {1, -5, -2000}};
    for (const DisplaySettings& s : settings) {
        EXPECT_EQ(BuildDisplayFrame(raw_, display_, kWholeFrameBand, s), BuildStatus::Built);
        // The fill value is not used here, as every row counts as built.
        expectRows(0, kFrameHeight, s, 0);
        // Wipes the first result, so the overload that takes a ready table cannot pass on pixels
        // the settings overload left behind.
        std::fill(display_.begin(), display_.end(), 0);
        EXPECT_EQ(BuildDisplayFrame(raw_, display_, kWholeFrameBand, DisplayTable(s)), BuildStatus::Built);
        expectRows(0, kFrameHeight, s, 0);
    }
}

// Every raw value under every contrast the trackbar reaches, with the widest intermediate values (no offset, no
// shift) and with an offset and a shift.
TEST_F(DisplayBuild, EveryRawValueUnderEveryContrast) {
    for (std::size_t p = 0; p < kFramePixels; ++p) {
        // The pixel number modulo 65536 becomes the raw value, so 65536 pixels in a row hold each
        // value once. Pixel 70000 holds 4464, stored as bytes 0x70 and 0x11.
        raw_[2 * p] = static_cast<std::uint8_t>(p & 0xFF);
        raw_[2 * p + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
    }
    // First pixel of band 2, counted in pixels and not bytes. The check below needs a band of at
    // least 65536 pixels, or it would run on into rows this build does not write.
    const std::size_t bandStart = std::size_t{kFrameWidth} * kBandRows * 2;
    for (int contrast = -100; contrast <= 100; ++contrast) {
        for (const DisplaySettings s : {DisplaySettings{0, 0, contrast}, DisplaySettings{5, -300, contrast}}) {
            ASSERT_EQ(BuildDisplayFrame(raw_, display_, 2, s), BuildStatus::Built);
            const DisplayTable table(s);
            for (std::size_t p = bandStart; p < bandStart + 65536; ++p) {
                ASSERT_EQ(display_[3 * p], table[rawAt(p)]) << "raw " << rawAt(p) << " contrast " << contrast;
                ASSERT_EQ(display_[3 * p + 2], display_[3 * p]);
            }
        }
    }
}

// Each lane kernel on its own against the table: every raw value under every contrast (the contrast step sees each
// value as it is with no offset and no shift), then the offset and shift edges under the contrasts where the
// 16-bit rewrite of the contrast rule changes form.
TEST_F(DisplayBuild, EveryKernelMatchesTheTable) {
    for (std::size_t p = 0; p < kFramePixels; ++p) {
        raw_[2 * p] = static_cast<std::uint8_t>(p & 0xFF);
        raw_[2 * p + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
    }
    // 201 contrasts with no offset and no shift, then 6 contrasts by 4 offsets by 4 shifts, make
    // 297 settings for each kernel.
    std::vector<DisplaySettings> settings;
    for (int contrast = -100; contrast <= 100; ++contrast) {
        settings.push_back({0, 0, contrast});
    }
    for (int contrast : {0, -100, -99, -1, 1, 100}) {
        // The offsets cover a small step up, sums that turn negative for low raw values, and sums
        // above or below the 16-bit range for every raw value.
        for (std::int32_t bright : {1, -300, 70000, INT32_MIN}) {
            // At 16 the shift moves every bit of a 16-bit value out, so the contrast step starts
            // from 0.
            for (int shift : {0, 7, 8, 16}) {
                settings.push_back({shift, bright, contrast});
            }
        }
    }
    const std::size_t bandStart = std::size_t{kFrameWidth} * kBandRows;
    for (const DisplayKernel kernel : {DisplayKernel::Avx2, DisplayKernel::Avx512}) {
        // A kernel the machine cannot run is passed over, so the test still passes there without
        // having checked it.
        if (!displayKernelSupported(kernel)) {
            continue;
        }
        for (const DisplaySettings& s : settings) {
            // Names the kernel outright, where the other tests leave the choice to
            // BuildDisplayFrame.
            ASSERT_EQ(BuildDisplayFrame(raw_, display_, 1, s, kernel), BuildStatus::Built);
            const DisplayTable table(s);
            for (std::size_t p = bandStart; p < bandStart + 65536; ++p) {
                ASSERT_EQ(display_[3 * p], table[rawAt(p)])
                    << "kernel " << static_cast<int>(kernel) << " raw " << rawAt(p) << " shift " << s.normalizationShift
                    << " bright " << s.brightValue << " contrast " << s.contrastValue;
                ASSERT_EQ(display_[3 * p + 1], display_[3 * p]);
                ASSERT_EQ(display_[3 * p + 2], display_[3 * p]);
            }
        }
    }
}

TEST_F(DisplayBuild, ReadsLowByteFirst) {
    raw_[0] = 0x34;
    raw_[1] = 0x12;  // 4660; read high byte first it would be 13330
    EXPECT_EQ(BuildDisplayFrame(raw_, display_, 0, DisplaySettings{4, 0, 0}), BuildStatus::Built);
    // The shift binds tighter than the mask: 4660 >> 4 is 291, whose low byte is 35. With the
    // bytes swapped, 13330 >> 4 is 833 and the low byte would be 65.
    EXPECT_EQ(display_[0], 4660 >> 4 & 0xFF);
}

TEST_F(DisplayBuild, BandTouchesOnlyItsRows) {
    const DisplaySettings s{2, 10, 5};
    for (int band = 0; band < kBandCount; ++band) {
        // Restores the marker before each band, or the rows of the band built before would count
        // as stray writes.
        std::fill(display_.begin(), display_.end(), 0xAB);
        EXPECT_EQ(BuildDisplayFrame(raw_, display_, band, s), BuildStatus::Built);
        expectRows(band * kBandRows, kBandRows, s, 0xAB);
    }
}

TEST_F(DisplayBuild, InvalidBandsAndShortBuffersTouchNothing) {
    const std::vector<std::uint8_t> before = display_;
    // Values just outside 0..5, the neighbours of the whole-frame value 255, and one far off.
    for (int band : {-1, 6, 7, 254, 256, 1000}) {
        EXPECT_EQ(BuildDisplayFrame(raw_, display_, band, DisplaySettings{}), BuildStatus::InvalidBand) << band;
    }
    // One byte short of a frame. Band 0 lies at the start and would still fit, so this shows that
    // the size is checked against the whole frame and not the band.
    const std::span<const std::uint8_t> shortRaw(raw_.data(), kRawFrameBytes - 1);
    EXPECT_EQ(BuildDisplayFrame(shortRaw, display_, 0, DisplaySettings{}), BuildStatus::BufferTooSmall);
    EXPECT_TRUE(display_ == before);
    std::vector<std::uint8_t> shortDisplay(kDisplayFrameBytes - 1, 0xAB);
    // Band 5 is the last one and would reach the missing byte; the count below shows that no row
    // was written before the refusal.
    EXPECT_EQ(BuildDisplayFrame(raw_, shortDisplay, 5, DisplaySettings{}), BuildStatus::BufferTooSmall);
    EXPECT_EQ(std::count(shortDisplay.begin(), shortDisplay.end(), 0xAB),
              static_cast<std::ptrdiff_t>(shortDisplay.size()));
}

// The text is month/day/year with zero padding, the year to four digits, so 999 becomes 0999. Only
// the flag 1 refreshes the label; other nonzero values such as 2 or -1 do not.
TEST(AcquisitionTime, TextAndRefreshFlag) {
    EXPECT_EQ(acquisitionTimeText({2011, 2, 1, 14, 5, 9}), "02/01/2011 14:05:09");
    EXPECT_EQ(acquisitionTimeText({2024, 12, 31, 0, 0, 0}), "12/31/2024 00:00:00");
    EXPECT_EQ(acquisitionTimeText({999, 1, 2, 23, 59, 58}), "01/02/0999 23:59:58");
    EXPECT_TRUE(refreshesTimeLabel(1));
    for (int flag : {0, 2, -1, 255}) {
        EXPECT_FALSE(refreshesTimeLabel(flag)) << flag;
    }
}

}  // namespace
}  // namespace ostrel::view
