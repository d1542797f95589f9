/*
 * Samples the 3072 x 3072 display frame to the size of a client area and draws the result. paint()
 * asks render() for the picture, and render() reads the frame through wrapDisplayFrame() without
 * copying it. The returned reference is to the painter's own surface, so the next render() changes
 * it.
 */
#include "display_painter.h"

#include <QPainter>

#include "frame_geometry.h"

namespace ostrel::view {

QImage wrapDisplayFrame(std::span<const std::uint8_t> display) {
    if (display.size() < kDisplayFrameBytes) {
        return {};
    }
    // The const constructor never writes to or copies the buffer.
    return QImage(display.data(), kFrameWidth, kFrameHeight, kFrameWidth * 3, QImage::Format_RGB888);
}

const QImage& DisplayPainter::render(std::span<const std::uint8_t> display, QSize size) {
    const QImage source = wrapDisplayFrame(display);
    if (size.isEmpty() || source.isNull()) {
        surface_ = QImage();
        return surface_;
    }
    // The column table depends on the width alone, so it is rebuilt with the surface and reused
    // while the size stays. After a failed allocation the null surface has size 0 x 0, so the next
    // call tries again.
    if (surface_.size() != size) {
        surface_ = QImage(size, QImage::Format_RGB32);
        if (surface_.isNull()) {
            return surface_;
        }
        columnBytes_.resize(static_cast<std::size_t>(size.width()));
        for (int x = 0; x < size.width(); ++x) {
            columnBytes_[static_cast<std::size_t>(x)] = 3 * shownSourceIndex(x, size.width());
        }
    }
    const int width = size.width();
    for (int y = 0; y < size.height(); ++y) {
        const std::uint8_t* src = source.constScanLine(shownSourceIndex(y, size.height()));
        auto* dst = reinterpret_cast<QRgb*>(surface_.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = src + columnBytes_[static_cast<std::size_t>(x)];
            dst[x] = qRgb(p[0], p[1], p[2]);
        }
    }
    return surface_;
}

bool DisplayPainter::paint(QPainter& painter, const QRect& clientArea, std::span<const std::uint8_t> display,
                           bool displayReady) {
    if (!displayReady) {
        return false;
    }
    const QImage& picture = render(display, clientArea.size());
    if (picture.isNull()) {
        return false;
    }
    const auto mode = painter.compositionMode();
    // Source mode overwrites the target pixels instead of blending; the caller's mode is put back
    // afterwards.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(clientArea.topLeft(), picture);
    painter.setCompositionMode(mode);
    return true;
}

}  // namespace ostrel::view
