/*
 * Reads the system clock and splits a time into local calendar fields, shifting tm's year (counted
 * from 1900) and month (from 0), so tm_year 124 and tm_mon 0 become 2024 and 1.
 */
#include "local_clock.h"

namespace ostrel::platform {

std::optional<LocalDateTime> localDateTimeOf(std::time_t moment) {
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr) {
        return std::nullopt;
    }
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::optional<LocalDateTime> currentLocalTime() {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return localDateTimeOf(now);
}

}  // namespace ostrel::platform
