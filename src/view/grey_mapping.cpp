/*
 * Builds the 65,536-entry lookup from raw value to grey level, either from a window on the raw
 * values or from the display settings' own table. Inversion is applied last, to the finished
 * levels, so it works the same for both.
 */
#include "grey_mapping.h"

#include <algorithm>
#include <cstdint>

namespace ostrel::view {

WindowLevel clampedWindow(WindowLevel window) {
    return {std::clamp(window.centre, 0, 65535), std::clamp(window.width, kMinWindowWidth, kMaxWindowWidth)};
}

std::uint8_t windowedLevel(std::uint16_t raw, WindowLevel window) {
    const WindowLevel w = clampedWindow(window);
    const std::int64_t low = w.centre - w.width / 2;
    // With centre 2048 and width 4096, low is 0 and raw 1000 gives 256000 / 4096 = 62 after
    // flooring.
    const std::int64_t grey = (std::int64_t{raw} - low) * 256;
    // Floor, not truncation: values just below the window are 0 either way, but the rule stays one formula.
    const std::int64_t level = grey >= 0 ? grey / w.width : -((-grey + w.width - 1) / w.width);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, 255));
}

WindowLevel windowOfSettings(const DisplaySettings& settings) {
    const int shift = std::clamp(settings.normalizationShift, 0, 8);
    // Shift 4 and brightValue 100 give width 4096 and centre 1948, so the window starts at -100:
    // the offset has become a shift of the window.
    const int width = 256 << shift;
    return clampedWindow({width / 2 - settings.brightValue, width});
}

GreyLevels::GreyLevels(const DisplaySettings& settings, const GreyMapping& mapping) {
    if (mapping.window) {
        for (std::size_t raw = 0; raw < levels_.size(); ++raw) {
            levels_[raw] = windowedLevel(static_cast<std::uint16_t>(raw), *mapping.window);
        }
    } else {
        const DisplayTable table(settings);
        for (std::size_t raw = 0; raw < levels_.size(); ++raw) {
            levels_[raw] = table[static_cast<std::uint16_t>(raw)];
        }
    }
    if (mapping.invert) {
        for (auto& level : levels_) {
            level = static_cast<std::uint8_t>(255 - level);
        }
    }
}

}  // namespace ostrel::view
