/*
 * Checks how a 24-bit display frame is sampled, scaled and painted into a client area. Most tests
 * use a frame whose pixels encode their own position, so a colour read back from the result names
 * the source pixel it came from. The expected source is 36 + index * 3036 / extent, rounded down,
 * on each axis. The painting tests colour the target first, so any pixel that should have been
 * left alone can be recognised.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <cstdint>
#include <vector>

#include "display_painter.h"
#include "frame_geometry.h"

namespace ostrel::view {
namespace {

// Each DisplayFrame pixel carries its own column and row, so a painted pixel tells where it was sampled.
std::vector<std::uint8_t> positionCodedFrame() {
    std::vector<std::uint8_t> frame(kDisplayFrameBytes);
    for (int r = 0; r < kFrameHeight; ++r) {
        for (int c = 0; c < kFrameWidth; ++c) {
            std::uint8_t* p = frame.data() + 3 * (std::size_t{kFrameWidth} * r + c);
            p[0] = static_cast<std::uint8_t>(c & 0xFF);
            p[1] = static_cast<std::uint8_t>(r & 0xFF);
            // Coordinates up to 3071 need 12 bits. The low 8 bits have a byte each, and the upper
            // 4 bits of both share the third: column in the lower half, row in the upper.
            p[2] = static_cast<std::uint8_t>((c >> 8) | (r >> 8) << 4);
        }
    }
    return frame;
}

// The same code as a Qt colour, with the frame's three bytes in the order red, green, blue.
QRgb codeOf(int column, int row) {
    return qRgb(column & 0xFF, row & 0xFF, (column >> 8) | (row >> 8) << 4);
}

// For example 599 * 3036 / 600 = 3030.94 is cut to 3030, and adding 36 gives 3066. A reduced
// picture therefore stops a little before 3071.
TEST(DisplayPainter, SampledSquareIsColumnsAndRows36To3071) {
    struct Case {
        int extent;
        int index;
        int source;
    };
    const Case cases[] = {
        {600, 0, 36}, {600, 599, 3066},   {400, 399, 3064}, {3036, 3035, 3071}, {3036, 0, 36},
        {1, 0, 36},   {6072, 6071, 3071}, {6072, 1, 36},  // enlarged: each source pixel repeated, none skipped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownSourceIndex(c.index, c.extent), c.source) << c.index << " of " << c.extent;
    }
}

TEST(DisplayPainter, RenderSamplesNearestPixelNeverAverages) {
    const auto frame = positionCodedFrame();
    DisplayPainter painter;
    for (const QSize size : {QSize(600, 400), QSize(490, 450), QSize(3036, 7)}) {
        const QImage& picture = painter.render(frame, size);
        ASSERT_EQ(picture.size(), size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int c = 36 + static_cast<int>(std::int64_t{x} * 3036 / size.width());
                const int r = 36 + static_cast<int>(std::int64_t{y} * 3036 / size.height());
                // Averaging neighbours would mix their codes into a position that is not the
                // expected one. The mask leaves alpha out of the comparison.
                ASSERT_EQ(picture.pixel(x, y) & 0xFFFFFF, codeOf(c, r) & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

TEST(DisplayPainter, PaintFillsOnlyTheClientAreaAndOnlyWhenReady) {
    const auto frame = positionCodedFrame();
    const QRect client(10, 20, 600, 500);
    QImage target(700, 600, QImage::Format_RGB32);
    target.fill(qRgb(1, 2, 3));
    DisplayPainter painter;
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&target);
        EXPECT_FALSE(painter.paint(p, client, frame, false));
    }
    EXPECT_EQ(target.pixel(10, 20), qRgb(1, 2, 3));
    {
        QPainter p(&target);
        EXPECT_TRUE(painter.paint(p, client, frame, true));
    }
    EXPECT_EQ(target.pixel(10, 20), codeOf(36, 36));
    // The client area covers x 10 to 609 and y 20 to 519; its last pixel shows column 3066 and row
    // 3065. The points tested next lie one pixel outside each side.
    EXPECT_EQ(target.pixel(609, 519), codeOf(36 + 599 * 3036 / 600, 36 + 499 * 3036 / 500));
    for (const QPoint outside : {QPoint(9, 20), QPoint(10, 19), QPoint(610, 300), QPoint(300, 520)}) {
        EXPECT_EQ(target.pixel(outside), qRgb(1, 2, 3)) << outside.x() << "," << outside.y();
    }
}

TEST(DisplayPainter, NothingDrawnForEmptyAreaOrShortBuffer) {
    // A single missing byte is enough for the frame to be refused.
    const std::vector<std::uint8_t> shortFrame(kDisplayFrameBytes - 1);
    const std::vector<std::uint8_t> frame(kDisplayFrameBytes, 9);
    QImage target(100, 100, QImage::Format_RGB32);
    target.fill(qRgb(1, 2, 3));
    DisplayPainter painter;
    QPainter p(&target);
    EXPECT_FALSE(painter.paint(p, QRect(0, 0, 50, 50), shortFrame, true));
    EXPECT_FALSE(painter.paint(p, QRect(0, 0, 0, 50), frame, true));
    EXPECT_TRUE(wrapDisplayFrame(shortFrame).isNull());
    p.end();
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
}

// The image points into the vector's memory, so the vector must outlive it. Rows are 3 * 3072 =
// 9216 bytes, without padding.
TEST(DisplayPainter, WrapSharesTheBuffer) {
    const std::vector<std::uint8_t> frame(kDisplayFrameBytes, 7);
    const QImage image = wrapDisplayFrame(frame);
    EXPECT_EQ(image.size(), QSize(3072, 3072));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.constBits(), frame.data());
    EXPECT_EQ(image.bytesPerLine(), 9216);
}

}  // namespace
}  // namespace ostrel::view
