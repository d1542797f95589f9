#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "receive_progress.h"

namespace ostrel::acquisition {
namespace {

struct ProgressCase {
    std::int32_t received;
    std::int32_t total;
    std::optional<int> percent;
};

TEST(ReceiveProgress, PercentTable) {
    const ProgressCase cases[] = {
        {9'437'184, 18'874'368, 50},
        {0, 18'874'368, 0},
        {18'874'368, 18'874'368, 100},
        {18'874'367, 18'874'368, 99},  // truncates, never rounds up
        {1, 18'874'368, 0},
        {188'744, 18'874'368, 1},
        {INT32_MAX, INT32_MAX, 100},  // received * 100 needs 64 bits
        {INT32_MAX, 1, 100},          // more than the total: the bar is full, not wrapped
        {-1, 18'874'368, 0},
        {INT32_MIN, 18'874'368, 0},
        {5, 0, std::nullopt},
        {5, -7, std::nullopt},
        {0, INT32_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receiveProgressPercent(c.received, c.total), c.percent) << c.received << " of " << c.total;
    }
}

}  // namespace
}  // namespace ostrel::acquisition
