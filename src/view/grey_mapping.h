#pragma once
// How raw 16-bit values become grey levels in the inspected picture: the display settings' rule (offset, shift,
// contrast) unless the operator set a window on the raw values; either can be inverted.
#include <array>
#include <cstdint>
#include <optional>

#include "display_frame.h"

namespace ostrel::view {

// A window on the raw values: `width` values starting at centre - width / 2 spread evenly over grey 0 .. 255.
struct WindowLevel {
    int centre = 32768;
    int width = 65536;
    bool operator==(const WindowLevel&) const = default;
};

inline constexpr int kMinWindowWidth = 1;
inline constexpr int kMaxWindowWidth = 65536;

// Width held to 1 .. 65536, centre to 0 .. 65535.
WindowLevel clampedWindow(WindowLevel window);

// floor((raw - low) * 256 / width) held to 0 .. 255, with low = centre - width / 2.
std::uint8_t windowedLevel(std::uint16_t raw, WindowLevel window);

// The window that shows what the display settings show without contrast: 256 << shift values from 0 (before the
// offset), so the operator's first drag starts from the picture they see.
WindowLevel windowOfSettings(const DisplaySettings& settings);

struct GreyMapping {
    std::optional<WindowLevel> window;  // none: the display settings' rule
    bool invert = false;
    // Untouched, the picture is the console's ordinary one.
    bool untouched() const { return !window && !invert; }
    bool operator==(const GreyMapping&) const = default;
};

// The grey level of every raw value under `mapping`, for a picture built by lookup.
class GreyLevels {
public:
    GreyLevels(const DisplaySettings& settings, const GreyMapping& mapping);
    std::uint8_t operator[](std::uint16_t raw) const { return levels_[raw]; }
    const std::array<std::uint8_t, 65536>& table() const { return levels_; }

private:
    std::array<std::uint8_t, 65536> levels_;
};

}  // namespace ostrel::view
