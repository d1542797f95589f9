#pragma once
// The local date and time, as the console's log and file names show it.
#include <ctime>
#include <optional>

#include "message_service.h"

namespace ostrel::platform {

// The local calendar time of `moment`; nullopt when it cannot be converted.
std::optional<LocalDateTime> localDateTimeOf(std::time_t moment);

// The local date and time now; nullopt when the clock or the conversion fails.
std::optional<LocalDateTime> currentLocalTime();

}  // namespace ostrel::platform
