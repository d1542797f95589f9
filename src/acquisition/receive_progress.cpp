/*
 * Works out the share of a reception that has arrived and shows it on the Acquisition page,
 * leaving the page alone when the total is 0 or less.
 */
#include "receive_progress.h"

#include <algorithm>

#include "control_ids.h"

namespace ostrel::acquisition {

namespace {
constexpr int kReadyToStartOff = 0;
}  // namespace

std::optional<int> receiveProgressPercent(std::int32_t received, std::int32_t total) {
    if (total <= 0) {
        return std::nullopt;
    }
    const std::int64_t percent = std::int64_t{received} * 100 / std::int64_t{total};
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

void ShowReceiveProgress(ControlAccess& page, std::int32_t received, std::int32_t total) {
    const std::optional<int> percent = receiveProgressPercent(received, total);
    if (!percent) {
        return;
    }
    page.setValue(id(AcquisitionId::Progress), *percent);
    // 1 of 200 gives 0 percent, so the first arrivals leave the selection alone.
    if (*percent > 0) {
        page.setSelectedIndex(id(AcquisitionId::ReadyToStart), kReadyToStartOff);
    }
}

}  // namespace ostrel::acquisition
