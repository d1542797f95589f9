/*
 * Draws a grey picture by looking up, for each target pixel, the frame pixel its row and column
 * maps name and turning its level into opaque grey, with black for positions outside the frame.
 */
#include "grey_region.h"

#include <algorithm>

namespace ostrel::image_correction {

bool renderGreyRegion(std::span<const std::uint16_t> frame, int frameWidth, std::span<const int> columns,
                      std::span<const int> rows, std::span<const std::uint8_t, 65536> levels,
                      std::span<std::uint32_t> out, std::size_t outStride) {
    // The last row needs no padding: 3 rows of 100 pixels at stride 128 need 2 * 128 + 100 = 356
    // entries.
    if (frameWidth <= 0 || outStride < columns.size() ||
        (!rows.empty() && out.size() < outStride * (rows.size() - 1) + columns.size())) {
        return false;
    }
    constexpr std::uint32_t kBlack = 0xFF000000u;
    const std::size_t width = static_cast<std::size_t>(frameWidth);
    const std::size_t frameRows = frame.size() / width;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::uint32_t* dst = out.data() + y * outStride;
        const int row = rows[y];
        if (row < 0 || static_cast<std::size_t>(row) >= frameRows) {
            std::fill(dst, dst + columns.size(), kBlack);
            continue;
        }
        const std::uint16_t* src = frame.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const int column = columns[x];
            // The multiplication copies the level into all three colour bytes: 0x80 gives
            // 0xFF808080.
            dst[x] = column < 0 || static_cast<std::size_t>(column) >= width ? kBlack
                                                                             : kBlack | levels[src[column]] * 0x010101u;
        }
    }
    return true;
}

}  // namespace ostrel::image_correction
