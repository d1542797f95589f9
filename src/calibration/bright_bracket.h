#pragma once
// The two listed bright levels a dose level lies between, for a gain taken between them.
#include <optional>

#include "bright_list.h"

namespace ostrel::calibration {

// How the correction takes its gain from the bright frames: from the nearest level alone, or between the two
// levels around the frame's dose level.
enum class GainInterpolation { Nearest, Linear };

struct BrightBracket {
    int low = 0;   // highest listed level at or below the dose level
    int high = 0;  // lowest listed level above it
};

// The levels (brightEntryLevel of each entry) around doseLevel, or nullopt when the dose level is below the lowest
// level, at or above the highest, or fewer than two different levels are listed: the nearest level alone is then
// the answer, as SelectBrightLevel gives it.
std::optional<BrightBracket> bracketingLevels(const BrightList& list, int doseLevel);

}  // namespace ostrel::calibration
