// The inspected view without a window: the transform between control and panel pixels, the grey mapping on raw
// values, the visible region, profiles and statistics.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <vector>

#include "display_frame.h"
#include "display_painter.h"
#include "frame_geometry.h"
#include "grey_mapping.h"
#include "line_profile.h"
#include "region_statistics.h"
#include "viewport.h"
#include "visible_region.h"

namespace ostrel::view {
namespace {

// Column and row carry different weights, so swapped axes or a neighbouring pixel give another
// value. The largest, 3071 * 5 + 3071 * 11 + 3 = 49139, still fits 16 bits.
std::uint16_t patternValue(int column, int row) {
    return static_cast<std::uint16_t>(column * 5 + row * 11 + 3);
}

// Built on the first call and then shared read-only by the tests, so the nine million pixels are
// filled once per run. Rows follow one another without padding.
const std::vector<std::uint16_t>& patternFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::vector<std::uint16_t> f(kFramePixels);
        for (int r = 0; r < kFrameHeight; ++r) {
            for (int c = 0; c < kFrameWidth; ++c) {
                f[std::size_t{kFrameWidth} * r + c] = patternValue(c, r);
            }
        }
        return f;
    }();
    return frame;
}

// A viewport that has only been given its size is at fit; the tests below start from that state.
Viewport viewportOf(int width, int height) {
    Viewport v;
    v.setControlSize(width, height);
    return v;
}

// The last two sizes leave the shrinking case: 3036 pixels show the square one to one and 6072
// show each column twice. Control pixels run from 0 to size - 1, so -1, w and h name no pixel.
TEST(Viewport, FitShowsTheSquareAsThePictureAlwaysHas) {
    for (const auto& [w, h] : {std::pair{490, 450}, {600, 400}, {3036, 7}, {6072, 1}}) {
        const Viewport v = viewportOf(w, h);
        ASSERT_TRUE(v.atFit());
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(v.columnAt(x), shownSourceIndex(x, w)) << x << " of " << w;
        }
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(v.rowAt(y), shownSourceIndex(y, h)) << y << " of " << h;
        }
        EXPECT_EQ(v.pixelAt(-1, 0), std::nullopt);
        EXPECT_EQ(v.pixelAt(w, 0), std::nullopt);
        EXPECT_EQ(v.pixelAt(0, h), std::nullopt);
    }
}

// The pixel read at fit is the reference. At (245, 225) fit shows column 36 + 245 * 3036 / 490 =
// 1554, and after the switch that column must still lie under x = 245, which puts column 1309 at
// the left edge.
TEST(Viewport, OneToOneKeepsThePixelUnderThePointerAndStepsOnePixelAPixel) {
    struct Case {
        int x, y;
    };
    for (const Case c : {Case{245, 225}, Case{0, 0}, Case{489, 449}, Case{17, 400}}) {
        Viewport v = viewportOf(490, 450);
        const auto before = v.pixelAt(c.x, c.y);
        ASSERT_TRUE(before);
        v.oneToOne(c.x, c.y);
        EXPECT_FALSE(v.atFit());
        EXPECT_DOUBLE_EQ(v.scaleX(), 1.0);
        // Near the shown square's edge the view stops at the edge instead of keeping the pixel in place.
        const int firstColumn = v.columnAt(0);
        const int firstRow = v.rowAt(0);
        for (int x = 0; x < 490; ++x) {
            ASSERT_EQ(v.columnAt(x), firstColumn + x);
        }
        for (int y = 0; y < 450; ++y) {
            ASSERT_EQ(v.rowAt(y), firstRow + y);
        }
        // Both ends of the 490 columns must stay inside the shown square, which begins at column
        // 36 and ends at 3071.
        EXPECT_GE(firstColumn, kFirstShown);
        EXPECT_LE(firstColumn + 489, kFrameWidth - 1);
        // Holding the pixel in place needs a first column of before->column - c.x, which must not
        // fall before the square. For (17, 400) that is 141 - 17 = 124 and the pixel stays; at (0,
        // 0) it is exactly 36.
        if (before->column - c.x >= kFirstShown && before->row - c.y >= kFirstShown) {
            EXPECT_EQ(v.pixelAt(c.x, c.y), before) << c.x << "," << c.y;
        }
    }
}

TEST(Viewport, WheelZoomKeepsTheAnchorHoldsAtEightAndComesBackToFit) {
    Viewport v = viewportOf(490, 450);
    // The anchor is kept as a fractional panel point taken at fit, and each step is compared with
    // this first value, so drift that adds up over the steps would show.
    const PanelPoint anchor = v.panelAt({300, 100});
    // Fit squeezes 3036 columns into 490 pixels, a scale of about 0.16, so some eighteen steps of
    // 1.25 reach 8. The remaining steps push against the limit, where the anchor must hold as
    // well.
    for (int i = 0; i < 40; ++i) {
        v.zoomAt(300, 100, 1.25);
        const PanelPoint now = v.panelAt({300, 100});
        ASSERT_NEAR(now.column, anchor.column, 1e-6) << "step " << i;
        ASSERT_NEAR(now.row, anchor.row, 1e-6) << "step " << i;
    }
    EXPECT_DOUBLE_EQ(v.scaleX(), Viewport::kMaxScale);
    EXPECT_DOUBLE_EQ(v.scaleY(), Viewport::kMaxScale);
    // At 8x each panel pixel covers eight screen pixels.
    const int c = v.columnAt(200);
    // Whatever part of a panel pixel x = 200 falls on, eight screen pixels further is the same
    // part of the next one.
    EXPECT_EQ(v.columnAt(200 + 8), c + 1);
    // The count bounds the loop should fit never be reached. Zooming out has to end in the fit
    // state itself, not merely near its scale, so the last column again follows the fit rule.
    for (int i = 0; i < 40 && !v.atFit(); ++i) {
        v.zoomAt(300, 100, 1 / 1.25);
    }
    EXPECT_TRUE(v.atFit());
    EXPECT_EQ(v.columnAt(489), shownSourceIndex(489, 490));
}

// Three notches of the cube root of two double the scale, but repeated multiplication in doubles
// need not give exactly 2, 4 or 8. The scale is compared with EXPECT_EQ, so a result that is only
// close fails.
TEST(Viewport, NotchesFromOneToOneLandOnWholeScales) {
    Viewport v = viewportOf(490, 450);
    v.oneToOne(100, 100);
    const double notch = std::cbrt(2.0);
    for (const double expected : {2.0, 4.0, 8.0}) {
        for (int i = 0; i < 3; ++i) {
            v.zoomAt(100, 100, notch);
        }
        EXPECT_EQ(v.scaleX(), expected);
        // At scale 2 each column is exactly two screen pixels wide, so x = 2 shows the column
        // after the one at x = 0; a slightly smaller scale could still show the same column there.
        EXPECT_EQ(v.columnAt(int(expected)), v.columnAt(0) + 1) << "whole screen pixels per panel pixel";
    }
}

TEST(Viewport, PanStopsAtTheShownSquaresEdges) {
    Viewport v = viewportOf(490, 450);
    v.panBy(100, 100);
    EXPECT_TRUE(v.atFit()) << "nothing to pan at fit";
    EXPECT_EQ(v.columnAt(0), kFirstShown);
    // Eight times the fit scale is about 1.29 across and 1.19 down. Below one to one the last
    // screen pixel samples a few columns short of the edge: at fit, x = 489 shows 3065, not 3071.
    v.zoomAt(245, 225, 8);  // above one to one: the last column and row are reached
    ASSERT_GE(v.scaleX(), 1.0);
    // A positive pan moves the picture right and down, towards the first column and row. The
    // distance is far more than the whole enlarged picture, so only the stop at the edge decides
    // where it ends.
    v.panBy(100000, 100000);
    EXPECT_EQ(v.columnAt(0), kFirstShown);
    EXPECT_EQ(v.rowAt(0), kFirstShown);
    v.panBy(-100000, -100000);
    EXPECT_EQ(v.columnAt(489), kFrameWidth - 1);
    EXPECT_EQ(v.rowAt(449), kFrameHeight - 1);
    const int before = v.columnAt(100);
    // From the far edge a pan back must take effect at once: the overshoot of the earlier pan is
    // not stored up.
    v.panBy(50, 0);
    EXPECT_LT(v.columnAt(100), before);
}

// One to one needs 3036 pixels each way, so the spare 1000 columns and 100 rows are split into
// margins of 500 and 50. The square covers x from 500 to 3535 and y from 50 to 3085.
TEST(Viewport, AControlLargerThanTheSquareAtOneToOneShowsItCentredAndNothingAround) {
    Viewport v = viewportOf(4036, 3036 + 100);
    v.oneToOne(2018, 1568);
    EXPECT_EQ(v.columnAt(499), Viewport::kNone);
    EXPECT_EQ(v.columnAt(500), kFirstShown);
    EXPECT_EQ(v.columnAt(3535), kFrameWidth - 1);
    EXPECT_EQ(v.columnAt(3536), Viewport::kNone);
    EXPECT_EQ(v.rowAt(49), Viewport::kNone);
    // Row 1000 lies on the picture but column 10 lies in the margin; a pixel exists only where
    // both axes hit.
    EXPECT_EQ(v.pixelAt(10, 1000), std::nullopt);
}

// The start point has fractions on both axes, so a conversion that rounds to whole pixels on the
// way cannot return it. The check runs at fit and after one and two zooms by 3.
TEST(Viewport, ScreenAndPanelPointsAreInverse) {
    Viewport v = viewportOf(490, 450);
    for (int zoom = 0; zoom < 3; ++zoom) {
        const PanelPoint p = v.panelAt({123.5, 77.25});
        const ScreenPoint s = v.screenAt(p);
        EXPECT_NEAR(s.x, 123.5, 1e-9);
        EXPECT_NEAR(s.y, 77.25, 1e-9);
        v.zoomAt(200, 200, 3);
    }
}

// The ramp starts at centre - width / 2. For {2000, 1000} it begins at 1500: 1750 is a quarter of
// the way up and gives 64, 2000 is half way and gives 128. Values below the ramp are held at 0 and
// values above it at 255.
TEST(GreyMapping, WindowMapsKnownValuesToKnownGreys) {
    struct Case {
        int raw;
        WindowLevel window;
        int grey;
    };
    const Case cases[] = {
        {2000, {2000, 1000}, 128},
        {1500, {2000, 1000}, 0},
        {1499, {2000, 1000}, 0},
        {2499, {2000, 1000}, 255},
        {2500, {2000, 1000}, 255},
        {1750, {2000, 1000}, 64},
        {65535, {32768, 65536}, 255},
        {0, {32768, 65536}, 0},
        {300, {300, 2}, 128},
        {5, {0, 1}, 255},
        {0, {0, 1}, 0},
        {100, {-500, 0}, 255},  // held to centre 0, width 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowedLevel(static_cast<std::uint16_t>(c.raw), c.window), c.grey)
            << c.raw << " in " << c.window.centre << "/" << c.window.width;
    }
}

// With no window in the mapping, the table must equal displayLevel for each of the 65536 raw
// values, and inverting is 255 minus that level.
TEST(GreyMapping, UntouchedIsTheDisplayRuleAndInvertFlipsIt) {
    const DisplaySettings settingsList[] = {{7, 0, 0}, {0, 0, 0}, {7, -300, 40}, {3, 300, -60}};
    for (const DisplaySettings& settings : settingsList) {
        const GreyLevels plain(settings, {});
        const GreyLevels inverted(settings, {std::nullopt, true});
        for (int raw = 0; raw < 65536; ++raw) {
            const auto v = static_cast<std::uint16_t>(raw);
            ASSERT_EQ(plain[v], displayLevel(v, settings)) << raw;
            ASSERT_EQ(inverted[v], 255 - displayLevel(v, settings)) << raw;
        }
    }
    // A window takes the place of the settings and inversion comes after it: 2000 is the centre,
    // grey 128, so 255 - 128 = 127.
    const GreyLevels windowed(DisplaySettings{}, {WindowLevel{2000, 1000}, true});
    EXPECT_EQ(windowed[2000], 127);
}

// Changing over from the settings to an explicit window must not alter the picture, so the window
// derived from them has to give the same greys. The sweep takes every seventh raw value up to
// 4095.
TEST(GreyMapping, TheWindowOfTheSettingsStartsFromThePictureShown) {
    for (const DisplaySettings settings : {DisplaySettings{7, 0, 0}, DisplaySettings{5, 200, 0}}) {
        const WindowLevel window = windowOfSettings(settings);
        for (int raw = 0; raw < 4096; raw += 7) {
            const auto v = static_cast<std::uint16_t>(raw);
            EXPECT_EQ(windowedLevel(v, window), displayLevel(v, settings)) << raw;
        }
    }
}

TEST(RegionStatistics, RectangleAndFrameGiveMeanDeviationAndRange) {
    std::vector<std::uint16_t> frame(kFramePixels, 500);
    // A block of ten by ten pixels, columns 100 to 109 and rows 200 to 209, holds 1000 to 1099
    // once each; everything around it is 500, so one row or column too many would change the
    // results.
    for (int i = 0; i < 100; ++i) {
        frame[std::size_t{kFrameWidth} * (200 + i / 10) + 100 + i % 10] = static_cast<std::uint16_t>(1000 + i);
    }
    // The corners are given lower right first and both belong to the rectangle, so rectBetween has
    // to order them and include the far one.
    const auto rect = statisticsOf(frame, rectBetween(109, 209, 100, 200));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->count, 100u);
    EXPECT_DOUBLE_EQ(rect->mean, 1049.5);
    // The deviation divides by the count, not by the count less one: for n consecutive integers it
    // is the root of (n * n - 1) / 12, here about 28.87.
    EXPECT_NEAR(rect->standardDeviation, std::sqrt((100.0 * 100.0 - 1) / 12), 1e-9);
    EXPECT_EQ(rect->minimum, 1000);
    EXPECT_EQ(rect->maximum, 1099);
    EXPECT_EQ(rect->histogram[1050], 1u);

    const auto whole = statisticsOf(frame);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->count, kFramePixels);
    EXPECT_EQ(whole->minimum, 500);
    EXPECT_EQ(whole->maximum, 1099);
    // 104950 is the sum of 1000 to 1099.
    EXPECT_NEAR(whole->mean, (500.0 * (kFramePixels - 100) + 104950) / kFramePixels, 1e-9);

    // A PanelRect excludes its right and bottom edges, so equal left and right make it empty.
    // Empty rectangles, rectangles reaching past the frame and frames that are too short give no
    // statistics instead of partial ones.
    EXPECT_EQ(statisticsOf(frame, PanelRect{5, 5, 5, 9}), std::nullopt);
    EXPECT_EQ(statisticsOf(frame, PanelRect{0, 0, 3073, 1}), std::nullopt);
    EXPECT_EQ(statisticsOf(std::span(frame).first(100)), std::nullopt);
    // rectBetween cuts to the frame instead of refusing: -5 becomes 0, the included column 10
    // becomes the edge 11, and row 4000 ends at 3072.
    EXPECT_EQ(rectBetween(-5, 3000, 10, 4000), (PanelRect{0, 3000, 11, 3072}));
}

TEST(RegionStatistics, PercentileWindowSpansTheFirstToTheNinetyNinthPercentile) {
    // The values 1000 .. 1999 rising along the frame, each on a thousandth of it: the 1st percentile is 1009 (the
    // first value with 1 % of the pixels at or below it), the 99th 1989.
    std::vector<std::uint16_t> frame(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        frame[i] = static_cast<std::uint16_t>(1000 + i * 1000 / kFramePixels);
    }
    const auto statistics = statisticsOf(frame);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(percentileOf(statistics->histogram, statistics->count, 0.01), 1009);
    EXPECT_EQ(percentileOf(statistics->histogram, statistics->count, 0.99), 1989);
    // The centre is (1009 + 1989) / 2 = 1499 and the width 1989 - 1009 + 1 = 981, counting both
    // ends.
    const WindowLevel window = percentileWindow(*statistics);
    EXPECT_EQ(window, (WindowLevel{1499, 981}));  // 1009 .. 1989, both inside
    EXPECT_EQ(windowedLevel(1008, window), 0);
    EXPECT_EQ(windowedLevel(1009, window), 0);
    // One grey step covers about 981 / 256 = 3.8 raw values, so 1010 is still 0 while 1013, four
    // above the start, is 1.
    EXPECT_EQ(windowedLevel(1010, window), 0);
    EXPECT_EQ(windowedLevel(1013, window), 1);
    EXPECT_EQ(windowedLevel(1989, window), 255);
    EXPECT_EQ(windowedLevel(1985, window), 254);
}

// A line takes one sample per step along its longer axis, both ends included: 10 columns by 5 rows
// give 11 samples. Samples run from the first point to the second, so the reversed line starts at
// its own first point.
TEST(LineProfile, ValuesAreTheFramesAlongTheLine) {
    const auto& frame = patternFrame();
    struct Case {
        int c0, r0, c1, r1;
        std::size_t samples;
    };
    const Case cases[] = {
        {100, 200, 110, 205, 11},   {110, 205, 100, 200, 11}, {500, 500, 500, 900, 401},
        {36, 3071, 3071, 36, 3036}, {7, 7, 7, 7, 1},          {3060, 10, 3090, 10, 12},  // past the edge: left out
    };
    for (const Case& c : cases) {
        const LineProfile p = sampleLine(frame, c.c0, c.r0, c.c1, c.r1, 0.139);
        ASSERT_EQ(p.samples.size(), c.samples) << c.c0 << "," << c.r0;
        // The length is that of the line as drawn, even where samples are left out: from column
        // 3060 to 3090 it is 30 pixels, though only the 12 columns up to 3071 are sampled.
        EXPECT_DOUBLE_EQ(p.lengthPixels, std::hypot(c.c1 - c.c0, c.r1 - c.r0));
        ASSERT_TRUE(p.lengthMm);
        EXPECT_DOUBLE_EQ(*p.lengthMm, p.lengthPixels * 0.139);
        EXPECT_EQ(p.samples.front().column, c.c0);
        EXPECT_EQ(p.samples.front().row, c.r0);
        for (std::size_t i = 0; i < p.samples.size(); ++i) {
            const auto& s = p.samples[i];
            ASSERT_EQ(s.value, patternValue(s.column, s.row));
            if (i > 0) {  // neighbours, never a jump
                ASSERT_LE(std::abs(s.column - p.samples[i - 1].column), 1);
                ASSERT_LE(std::abs(s.row - p.samples[i - 1].row), 1);
            }
        }
    }
    const LineProfile shallow = sampleLine(frame, 100, 200, 110, 205);
    EXPECT_EQ(shallow.samples[5].row, 203) << "half way: 2.5 rows, rounded away from the start";
    EXPECT_EQ(shallow.samples[1].row, 201);
    // Without a pixel spacing there is no length in millimetres.
    EXPECT_FALSE(shallow.lengthMm);
}

// Two ways to the same picture: raw to display frame to painter, and raw straight to screen pixels
// through the viewport and the grey table. They must agree in every bit, the opaque alpha
// included.
TEST(VisibleRegion, AtFitTheRawBuildIsTheDisplayFramesPicture) {
    const auto& frame = patternFrame();
    // A view of the same memory as bytes, without a copy; it stays valid because the pattern frame
    // is static.
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(frame.data()), kRawFrameBytes);
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    for (const DisplaySettings settings : {DisplaySettings{0, 0, 0}, DisplaySettings{7, -300, 40}}) {
        ASSERT_EQ(BuildDisplayFrame(raw, display, kWholeFrameBand, settings), BuildStatus::Built);
        DisplayPainter painter;
        const QImage today = painter.render(display, QSize(490, 450));
        const Viewport viewport = viewportOf(490, 450);
        std::vector<std::uint32_t> out(490 * 450);
        VisibleRegionBuilder builder;
        ASSERT_TRUE(builder.build(frame, viewport, GreyLevels(settings, {}), out, 490));
        for (int y = 0; y < 450; ++y) {
            for (int x = 0; x < 490; ++x) {
                ASSERT_EQ(out[std::size_t{490} * y + x], today.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(VisibleRegion, ZoomedEachScreenPixelShowsThePixelTheViewportNames) {
    const auto& frame = patternFrame();
    Viewport viewport = viewportOf(490, 450);
    // Twenty times the fit scale is about 3.2, below the limit of 8, so panel pixels are repeated
    // on the screen. The window's ramp from 5000 to 35000 contains the pattern values around this
    // anchor.
    viewport.zoomAt(120, 330, 20);
    ASSERT_FALSE(viewport.atFit());
    const GreyMapping mapping{WindowLevel{20000, 30000}, false};
    const GreyLevels levels(DisplaySettings{}, mapping);
    const std::size_t stride = 500;  // wider rows than the picture: the padding is left alone
    std::vector<std::uint32_t> out(stride * 450, 0x12345678u);
    VisibleRegionBuilder builder;
    ASSERT_TRUE(builder.build(frame, viewport, levels, out, stride));
    for (int y = 0; y < 450; ++y) {
        for (int x = 0; x < 490; ++x) {
            const auto pixel = viewport.pixelAt(x, y);
            ASSERT_TRUE(pixel);
            const std::uint32_t grey = windowedLevel(patternValue(pixel->column, pixel->row), *mapping.window);
            // The multiplication copies the grey into red, green and blue; the top byte is opaque
            // alpha.
            ASSERT_EQ(out[stride * y + x], 0xFF000000u | grey * 0x010101u) << x << "," << y;
        }
        ASSERT_EQ(out[stride * y + 495], 0x12345678u);
    }
    // The output must hold stride * height pixels, so one row less is refused, as is a frame that
    // is too short.
    EXPECT_FALSE(builder.build(frame, viewport, levels, std::span(out).first(stride * 449), stride));
    EXPECT_FALSE(builder.build(std::span(frame).first(1000), viewport, levels, out, stride));
}

}  // namespace
}  // namespace ostrel::view
