#pragma once
// Paints the DisplayFrame into the image control: the square of columns and rows 36 .. 3071, stretched over the
// whole client area with nearest-neighbour sampling (rows and columns between target pixels are dropped).
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <span>
#include <vector>

#include "viewport.h"

class QPainter;

namespace ostrel::view {

// The DisplayFrame as a 3072 x 3072 RGB888 image over the same bytes (no copy); valid while the buffer lives and
// is not resized. Null when the buffer is shorter than kDisplayFrameBytes.
QImage wrapDisplayFrame(std::span<const std::uint8_t> display);

class DisplayPainter {
public:
    // The picture for a client area of `size`, sampled afresh from `display`. Null when the size is empty, the
    // buffer is too small or the surface cannot be allocated. The surface is kept for the next call.
    const QImage& render(std::span<const std::uint8_t> display, QSize size);

    // PaintDisplay: draws onto `clientArea` of `painter`, replacing what was there. Does nothing while
    // `displayReady` is false or when render() gives no picture. Returns whether it drew.
    bool paint(QPainter& painter, const QRect& clientArea, std::span<const std::uint8_t> display, bool displayReady);

private:
    QImage surface_;
    std::vector<int> columnBytes_;  // byte offset in a DisplayFrame row of each target column's source pixel
};

}  // namespace ostrel::view
