#pragma once
// The reception progress shown on the Acquisition page's progress bar.
#include <cstdint>
#include <optional>

#include "control_access.h"

namespace ostrel::acquisition {

// received * 100 / total, truncated toward zero, computed in 64 bits so no input overflows, and brought into the
// bar's range 0 .. 100 (a bar never shows more). A total of 0 or less yields nullopt: leave the bar as it is.
// A percent above 0 is what switches "Ready to start" off.
std::optional<int> receiveProgressPercent(std::int32_t received, std::int32_t total);

// Shows the percent on the page's progress bar and, once above 0, switches "Ready to start" off.
void ShowReceiveProgress(ControlAccess& page, std::int32_t received, std::int32_t total);

}  // namespace ostrel::acquisition
