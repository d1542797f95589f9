#pragma once
#include <cstdint>

namespace ostrel {

// What the next complete frame is for; set by the command that armed the panel.
// The values are the modes' numbers as operators and logs know them.
enum class CaptureMode : std::int32_t {
    Acquisition = 1,
    Bright = 2,
    Dark = 3,
    Initialisation = 4,
};

}  // namespace ostrel
