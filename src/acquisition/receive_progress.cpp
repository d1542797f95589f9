#include "receive_progress.h"

#include <algorithm>

namespace ostrel::acquisition {

std::optional<int> ReceiveProgressPercent(std::int32_t received, std::int32_t total) {
    if (total <= 0) {
        return std::nullopt;
    }
    const std::int64_t percent = std::int64_t{received} * 100 / std::int64_t{total};
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

}  // namespace ostrel::acquisition
