#pragma once
#include <cstdint>

namespace ostrel {

// The operator's brightness offset and contrast percentage that every picture build applies (the Calibration
// page's trackbars set them in the console model).
struct DisplayAdjustments {
    std::int32_t brightValue = 0;
    std::int32_t contrastValue = 0;
    bool operator==(const DisplayAdjustments&) const = default;
};

}  // namespace ostrel
