/*
 * Turns a mouse position into the text of the readout box: the pixel's column, row and 16-bit raw
 * value. One overload of readoutForMouseMove spreads the full frame over a rectangle, the other
 * asks the Viewport, which leaves out the rows and columns that are not shown. Both then read the
 * value through rawPixelValue.
 */
#include "pixel_readout.h"

#include <cstdio>

#include "frame_geometry.h"

namespace ostrel::view {

std::optional<DevicePosition> devicePositionAt(int x, int y, const ImageRect& control) {
    // The half-open test also fails for an empty control, so the divisions below never see a zero
    // width or height.
    const bool inside = control.left <= x && x < control.right && control.top <= y && y < control.bottom;
    if (!inside) {
        return std::nullopt;
    }
    // 64-bit: (x - left) * 3072 overflows 32 bits for controls wider than about 700,000 pixels.
    const std::int64_t width = std::int64_t{control.right} - control.left;
    const std::int64_t height = std::int64_t{control.bottom} - control.top;
    // Multiplying before dividing keeps the precision: 341 pixels into a control 1024 wide gives
    // 341 * 3072 / 1024 = column 1023.
    return DevicePosition{static_cast<int>((std::int64_t{x} - control.left) * kFrameWidth / width),
                          static_cast<int>((std::int64_t{y} - control.top) * kFrameHeight / height)};
}

std::uint16_t rawPixelValue(std::span<const std::uint8_t> raw, DevicePosition position) {
    if (position.column < 0 || position.column >= kFrameWidth || position.row < 0 || position.row >= kFrameHeight) {
        return 0;
    }
    const std::size_t at = 2 * (std::size_t{kFrameWidth} * static_cast<std::size_t>(position.row) +
                                static_cast<std::size_t>(position.column));
    // Both bytes of the value must lie inside the buffer, so a frame cut off in mid-value reads 0
    // there.
    if (at + 1 >= raw.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
}

std::string readoutText(int column, int row, int value) {
    char text[96];
    std::snprintf(text, sizeof text, "Device Position : (%d , %d)          Pixel Value : %d ", column, row, value);
    return text;
}

std::optional<std::string> readoutForMouseMove(int x, int y, const ImageRect& control, std::int32_t unitId,
                                               std::span<const std::uint8_t> raw) {
    // Tested before the position, so the zeros appear even with the pointer outside the control.
    if (unitId < 0) {
        return readoutText(0, 0, 0);
    }
    const auto position = devicePositionAt(x, y, control);
    if (!position) {
        return std::nullopt;
    }
    return readoutText(position->column, position->row, rawPixelValue(raw, *position));
}

std::optional<std::string> readoutForMouseMove(int x, int y, const Viewport& viewport, std::int32_t unitId,
                                               std::span<const std::uint8_t> raw) {
    if (unitId < 0) {
        return readoutText(0, 0, 0);
    }
    const auto pixel = viewport.pixelAt(x, y);
    if (!pixel) {
        return std::nullopt;
    }
    const DevicePosition position{pixel->column, pixel->row};
    return readoutText(position.column, position.row, rawPixelValue(raw, position));
}

}  // namespace ostrel::view
