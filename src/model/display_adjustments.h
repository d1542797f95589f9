#pragma once
#include <cstdint>

namespace ostrel {

// The operator's brightness offset and contrast percentage that every picture build applies.
struct DisplayAdjustments {
    std::int32_t brightValue = 0;
    std::int32_t contrastValue = 0;
    bool operator==(const DisplayAdjustments&) const = default;
};

// Whoever keeps them (the Calibration page's trackbars set them).
class DisplayAdjustmentSource {
public:
    virtual ~DisplayAdjustmentSource() = default;
    virtual DisplayAdjustments displayAdjustments() const = 0;
};

}  // namespace ostrel
