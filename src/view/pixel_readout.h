#pragma once
// The pixel readout under the mouse: which detector pixel lies under the pointer and its raw value. Pure.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "viewport.h"

namespace ostrel::view {

// The image control's rectangle in the console's client coordinates; inside is left <= x < right,
// top <= y < bottom.
struct ImageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct DevicePosition {
    int column = 0;
    int row = 0;
    bool operator==(const DevicePosition&) const = default;
};

// Spreads all 3072 columns and rows over the control (not only the shown square). nullopt outside the control,
// and for an empty control.
std::optional<DevicePosition> devicePositionAt(int x, int y, const ImageRect& control);

// The RawFrame value at `position`, low byte first; 0 when the frame does not reach it.
std::uint16_t rawPixelValue(std::span<const std::uint8_t> raw, DevicePosition position);

// "Device Position : (c , r)          Pixel Value : v "
std::string readoutText(int column, int row, int value);

// What one mouse move over the console does to the readout box: the new text, or nullopt to leave it as it is.
// With no panel connected (unitId negative) the box reads zeros wherever the pointer is.
std::optional<std::string> readoutForMouseMove(int x, int y, const ImageRect& control, std::int32_t unitId,
                                               std::span<const std::uint8_t> raw);

// The same for a move at (x, y) inside the image control itself (control coordinates): the pixel is the one the
// picture shows there under `viewport`; nullopt where the control shows no pixel.
std::optional<std::string> readoutForMouseMove(int x, int y, const Viewport& viewport, std::int32_t unitId,
                                               std::span<const std::uint8_t> raw);

}  // namespace ostrel::view
