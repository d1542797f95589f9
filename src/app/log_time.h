#pragma once
#include <optional>
#include <string>

#include "message_service.h"

namespace ostrel {

// The event log's time text: month-day-year hour:minute:second. An unknown
// time prints hour, minute and second as -1 and the date as zeros.
std::string formatLogTime(const std::optional<platform::LocalDateTime>& time);

}  // namespace ostrel
