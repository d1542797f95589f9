/*
 * Links a bright frame to its level in both directions: the median of the pixels gives the level,
 * the level gives the file name, and a listed name gives the level back. brightFileName and
 * brightEntryLevel must stay inverse for levels from 0 up, or a stored frame would be chosen for
 * the wrong dose.
 */
#include "bright_level.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "frame_geometry.h"
#include "level_counts.h"

namespace ostrel::calibration {

int BrightLevel(std::span<const std::uint16_t> frame) {
    if (frame.size() < kFramePixels) {
        return 0;
    }
    return image_correction::levelAtRank(frame.first(kFramePixels), kBrightLevelCap, kFramePixels / 2).value_or(0);
}

std::string brightFileName(int level) {
    // One pattern per magnitude, as the names have always been made.
    const char* pattern = level < 10      ? "BRIGHT_0000%d.raw"
                          : level < 100   ? "BRIGHT_000%d.raw"
                          : level < 1000  ? "BRIGHT_00%d.raw"
                          : level < 10000 ? "BRIGHT_0%d.raw"
                                          : "BRIGHT_%d.raw";
    char name[48];
    std::snprintf(name, sizeof name, pattern, level);
    return name;
}

int brightEntryLevel(std::string_view entry) {
    constexpr std::string_view kFront = "BRIGHT_";
    constexpr std::string_view kBack = ".raw";
    // A name made up wholly of front characters, or an empty one, has no number to read.
    const std::size_t first = entry.find_first_not_of(kFront);
    if (first == std::string_view::npos) {
        return 0;
    }
    std::string_view rest = entry.substr(first);
    // For "BRIGHT_.raw" nothing remains: find_last_not_of gives npos, and adding 1 wraps to length
    // 0, so the level is 0.
    rest = rest.substr(0, rest.find_last_not_of(kBack) + 1);

    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        negative = rest[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        // Capping at each digit keeps long numbers from overflowing. The cap is INT_MAX + 1 so
        // that a negative number can still reach INT_MIN.
        value = std::min<long long>(value * 10 + (rest[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace ostrel::calibration
