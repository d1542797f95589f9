/*
 * Counts the raw values of a rectangle into a histogram and derives the other figures from it.
 * rectBetween makes a rectangle from two dragged pixels, statisticsOf fills the statistics, and
 * percentileWindow reads two percentiles back out of the histogram to form a window.
 */
#include "region_statistics.h"

#include <algorithm>
#include <cmath>

#include "frame_geometry.h"

namespace ostrel::view {

// The + 1 makes the far end exclusive before the cut: columns 3070 and 3080 become 3070 to 3072.
// Two pixels beyond the same edge give an empty rectangle, which statisticsOf turns down.
PanelRect rectBetween(int columnA, int rowA, int columnB, int rowB) {
    const auto cut = [](int v, int extent) { return std::clamp(v, 0, extent); };
    return {cut(std::min(columnA, columnB), kFrameWidth), cut(std::min(rowA, rowB), kFrameHeight),
            cut(std::max(columnA, columnB) + 1, kFrameWidth), cut(std::max(rowA, rowB) + 1, kFrameHeight)};
}

std::optional<RegionStatistics> statisticsOf(std::span<const std::uint16_t> frame, std::optional<PanelRect> rect) {
    if (frame.size() < kFramePixels) {
        return std::nullopt;
    }
    const PanelRect r = rect.value_or(PanelRect{0, 0, kFrameWidth, kFrameHeight});
    // The counting loop indexes the frame unchecked and relies on this test; it also ensures a
    // count above zero for the divisions.
    if (r.column0 < 0 || r.row0 < 0 || r.column1 > kFrameWidth || r.row1 > kFrameHeight || r.column0 >= r.column1 ||
        r.row0 >= r.row1) {
        return std::nullopt;
    }
    RegionStatistics s;
    s.rect = r;
    s.histogram.assign(65536, 0);
    for (int row = r.row0; row < r.row1; ++row) {
        const std::uint16_t* line = frame.data() + std::size_t{kFrameWidth} * static_cast<std::size_t>(row);
        for (int column = r.column0; column < r.column1; ++column) {
            ++s.histogram[line[column]];
        }
    }
    // Sums from the histogram: exact integers, and 65,536 steps instead of a pass per moment.
    std::uint64_t sum = 0;
    long double squares = 0;
    bool first = true;
    for (std::size_t v = 0; v < s.histogram.size(); ++v) {
        const std::uint64_t n = s.histogram[v];
        if (n == 0) {
            continue;
        }
        if (first) {
            s.minimum = static_cast<std::uint16_t>(v);
            first = false;
        }
        // Values come in ascending order, so the last one present remains as the maximum.
        s.maximum = static_cast<std::uint16_t>(v);
        s.count += n;
        sum += n * v;
    }
    s.mean = static_cast<double>(sum) / static_cast<double>(s.count);
    // A second pass, because the deviations need the finished mean.
    for (std::size_t v = 0; v < s.histogram.size(); ++v) {
        if (s.histogram[v] != 0) {
            const long double d = static_cast<long double>(v) - s.mean;
            squares += d * d * s.histogram[v];
        }
    }
    s.standardDeviation = static_cast<double>(std::sqrt(squares / s.count));
    return s;
}

// Counts upwards until enough values are seen. For 5 values and fraction 0.5 the target is
// ceil(2.5) = 3. The target is at least 1, so fraction 0 gives the lowest value present, not bin
// 0.
std::uint16_t percentileOf(const std::vector<std::uint32_t>& histogram, std::uint64_t count, double fraction) {
    const auto target =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(std::clamp(fraction, 0.0, 1.0) * count)));
    std::uint64_t seen = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v) {
        seen += histogram[v];
        if (seen >= target) {
            return static_cast<std::uint16_t>(v);
        }
    }
    return histogram.empty() ? 0 : static_cast<std::uint16_t>(histogram.size() - 1);
}

WindowLevel percentileWindow(const RegionStatistics& statistics, double low, double high) {
    const int from = percentileOf(statistics.histogram, statistics.count, low);
    const int to = percentileOf(statistics.histogram, statistics.count, high);
    // Both ends are counted: 100 to 199 is 100 wide, with its centre at 150.
    const int width = to - from + 1;
    // centre - width / 2 must be `from`: the centre rounds up for an odd width.
    return clampedWindow({from + width / 2, width});
}

}  // namespace ostrel::view
