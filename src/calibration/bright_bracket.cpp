/*
 * Finds the nearest listed levels on either side of a dose level in one pass. List order and
 * duplicates do not matter.
 */
#include "bright_bracket.h"

#include "bright_level.h"

namespace ostrel::calibration {

std::optional<BrightBracket> bracketingLevels(const BrightList& list, int doseLevel) {
    std::optional<int> low;
    std::optional<int> high;
    for (const std::string& entry : list.entries()) {
        const int level = brightEntryLevel(entry);
        // With levels 100, 500 and 900, dose 500 gives 500 and 900, while dose 900 finds no higher
        // level.
        if (level <= doseLevel && (!low || level > *low)) {
            low = level;
        }
        if (level > doseLevel && (!high || level < *high)) {
            high = level;
        }
    }
    if (!low || !high) {
        return std::nullopt;
    }
    return BrightBracket{*low, *high};
}

}  // namespace ostrel::calibration
