#pragma once
// Histogram and statistics of the raw values of the frame or of a rectangle of it, and the window preset taken
// from the histogram's percentiles.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "grey_mapping.h"

namespace ostrel::view {

// Columns column0 .. column1 - 1 and rows row0 .. row1 - 1.
struct PanelRect {
    int column0 = 0;
    int row0 = 0;
    int column1 = 0;
    int row1 = 0;
    bool operator==(const PanelRect&) const = default;
};

// The rectangle spanned by two pixels (both included, in any order), cut to the frame.
PanelRect rectBetween(int columnA, int rowA, int columnB, int rowB);

struct RegionStatistics {
    PanelRect rect;
    std::uint64_t count = 0;
    double mean = 0;
    double standardDeviation = 0;  // of the population
    std::uint16_t minimum = 0;
    std::uint16_t maximum = 0;
    std::vector<std::uint32_t> histogram;  // 65,536 bins, one per raw value
};

// The whole frame when `rect` is nullopt. nullopt for a frame shorter than the panel's or an empty rectangle.
std::optional<RegionStatistics> statisticsOf(std::span<const std::uint16_t> frame,
                                             std::optional<PanelRect> rect = std::nullopt);

// The smallest value v with at least fraction * count values at or below it (fraction in 0 .. 1).
std::uint16_t percentileOf(const std::vector<std::uint32_t>& histogram, std::uint64_t count, double fraction);

// The window from the 1st to the 99th percentile of `statistics`: both ends inside the window.
WindowLevel percentileWindow(const RegionStatistics& statistics, double low = 0.01, double high = 0.99);

}  // namespace ostrel::view
