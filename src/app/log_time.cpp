/*
 * Turns an optional local time into month-first text; an absent time prints as 00-00-0000
 * -1:-1:-1, because -1 already fills the two places of %02d.
 */
#include "log_time.h"

#include <cstdio>

namespace ostrel {

std::string formatLogTime(const std::optional<platform::LocalDateTime>& time) {
    const platform::LocalDateTime t =
        time.value_or(platform::LocalDateTime{.year = 0, .month = 0, .day = 0, .hour = -1, .minute = -1, .second = -1});
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    return text;
}

}  // namespace ostrel
