/*
 * Checks the text shown for the pixel under the mouse: position to panel pixel, pixel to raw
 * value, value to text. There are two mappings: one spreads all 3072 columns and rows over a
 * control rectangle, the other asks a Viewport which pixel it shows. A negative device number
 * means no panel and gives zeros, while a point off the picture gives no text at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_geometry.h"
#include "pixel_readout.h"

namespace ostrel::view {
namespace {

// The control starts away from the origin, so forgetting to subtract its corner shows up in the
// results.
const ImageRect kControl{7, 5, 7 + 490, 5 + 450};

// Positions are offset * 3072 / size, rounded down: 489 * 3072 / 490 = 3065.7 gives 3065. The
// right and bottom edges are already outside.
TEST(PixelReadout, MappingOverAllColumnsAndRows) {
    struct Case {
        int dx;
        int dy;
        std::optional<DevicePosition> position;
    };
    const Case cases[] = {
        {0, 0, DevicePosition{0, 0}},
        {489, 0, DevicePosition{3065, 0}},
        {490, 0, std::nullopt},
        {-1, 0, std::nullopt},
        {0, -1, std::nullopt},
        {245, 225, DevicePosition{1536, 1536}},
        {0, 449, DevicePosition{0, 3065}},
        {0, 450, std::nullopt},
        {1, 1, DevicePosition{6, 6}},  // 3072 / 490 = 6.27: truncated
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devicePositionAt(kControl.left + c.dx, kControl.top + c.dy, kControl), c.position)
            << c.dx << "," << c.dy;
    }
    EXPECT_EQ(devicePositionAt(7, 5, ImageRect{7, 5, 7, 5}), std::nullopt);  // empty control: no division
}

// Ten spaces separate the two parts, and one space follows the value.
TEST(PixelReadout, TextFormat) {
    const std::string gap(10, ' ');
    EXPECT_EQ(readoutText(3, 4, 5), "Device Position : (3 , 4)" + gap + "Pixel Value : 5 ");
    EXPECT_EQ(readoutText(0, 0, 0), "Device Position : (0 , 0)" + gap + "Pixel Value : 0 ");
}

class MouseMove : public ::testing::Test {
protected:
    std::vector<std::uint8_t> raw_ = std::vector<std::uint8_t>(kFrameBufferBytes, 0);
    void put(int column, int row, std::uint8_t low, std::uint8_t high) {
        // Two bytes per pixel, row by row, with the low byte first.
        const std::size_t at = 2 * (std::size_t{kFrameWidth} * row + column);
        raw_[at] = low;
        raw_[at + 1] = high;
    }
};

TEST_F(MouseMove, ConnectedReadsRawValueLowByteFirst) {
    put(1536, 1536, 0x34, 0x12);
    put(3065, 3065, 0xFF, 0xFF);
    // 0x34 and 0x12 combine to 0x1234 = 4660.
    EXPECT_EQ(readoutForMouseMove(7 + 245, 5 + 225, kControl, 0, raw_), readoutText(1536, 1536, 4660));
    EXPECT_EQ(readoutForMouseMove(7 + 489, 5 + 449, kControl, 3, raw_), readoutText(3065, 3065, 65535));
    EXPECT_EQ(readoutForMouseMove(7, 5, kControl, 0, raw_), readoutText(0, 0, 0));
}

TEST_F(MouseMove, OutsideTheImageLeavesTheBoxWhenConnected) {
    put(0, 0, 1, 0);
    for (const auto& [x, y] : {std::pair{6, 5}, std::pair{7 + 490, 100}, std::pair{100, 5 + 450}, std::pair{0, 0}}) {
        EXPECT_EQ(readoutForMouseMove(x, y, kControl, 0, raw_), std::nullopt) << x << "," << y;
    }
}

// The missing panel is decided before the position: points outside the control get zeros too, and
// the stored 4660 is not shown.
TEST_F(MouseMove, NoPanelShowsZerosEverywhere) {
    put(1536, 1536, 0x34, 0x12);
    const std::string zeros = readoutText(0, 0, 0);
    for (const auto& [x, y] : {std::pair{7 + 245, 5 + 225}, std::pair{0, 0}, std::pair{2000, 2000}}) {
        EXPECT_EQ(readoutForMouseMove(x, y, kControl, -1, raw_), zeros);
        EXPECT_EQ(readoutForMouseMove(x, y, kControl, INT32_MIN, raw_), zeros);
    }
}

// Over the image control itself: the pixel the viewport shows at the point, at fit and zoomed.
TEST_F(MouseMove, OverTheControlReadsThePixelTheViewShows) {
    Viewport viewport;
    viewport.setControlSize(490, 450);
    put(36, 36, 0x34, 0x12);
    put(1554, 1554, 9, 0);
    EXPECT_EQ(readoutForMouseMove(0, 0, viewport, 0, raw_), readoutText(36, 36, 4660));
    // The same offset gave 1536 with the rectangle; the viewport starts at 36, so it is 36 + 245 *
    // 3036 / 490 = 1554.
    EXPECT_EQ(readoutForMouseMove(245, 225, viewport, 0, raw_), readoutText(1554, 1554, 9));
    EXPECT_EQ(readoutForMouseMove(490, 10, viewport, 0, raw_), std::nullopt);
    EXPECT_EQ(readoutForMouseMove(-1, 10, viewport, 0, raw_), std::nullopt);
    // One to one keeps 1554 under x = 245, so x = 246 now shows 1555. Its bytes 7 and 1 make 7 +
    // 256 = 263.
    viewport.oneToOne(245, 225);
    put(1555, 1554, 7, 1);
    EXPECT_EQ(readoutForMouseMove(246, 225, viewport, 2, raw_), readoutText(1555, 1554, 263));
    EXPECT_EQ(readoutForMouseMove(246, 225, viewport, -1, raw_), readoutText(0, 0, 0));
    EXPECT_EQ(readoutForMouseMove(9999, 9999, viewport, -1, raw_), readoutText(0, 0, 0));
}

TEST(PixelReadout, ShortFrameReadsZero) {
    // One full row and a single byte of the next: pixel {0, 1} has only its low byte and reads as
    // 0, while {3071, 0} is still complete.
    const std::vector<std::uint8_t> raw(2 * 3072 + 1, 0xFF);
    EXPECT_EQ(rawPixelValue(raw, {0, 1}), 0);
    EXPECT_EQ(rawPixelValue(raw, {3071, 0}), 0xFFFF);
    EXPECT_EQ(rawPixelValue(raw, {3072, 0}), 0);
}

}  // namespace
}  // namespace ostrel::view
