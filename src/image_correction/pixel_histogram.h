#pragma once
// Pixel value histograms of one frame, and the dose level the correction chain measures with one.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

inline constexpr int kHistogramBins = 16384;
using PixelHistogram = std::array<std::uint32_t, kHistogramBins>;

// Counts the first kFramePixels pixels, each as min(value, cap), into counts (set to 0 first). A cap above 16383
// counts as 16383; the counters above the cap stay 0. Runs on two threads. FrameTooShort or OutOfMemory leave
// counts at 0.
CorrectionStatus countPixels(std::span<const std::uint16_t> frame, std::uint16_t cap, PixelHistogram& counts);

// The first level (0 .. lastLevel) at which the running sum of counts, from level 0, reaches target; nullopt when
// it never does. lastLevel is brought into 0 .. 16383.
std::optional<int> firstLevelReaching(const PixelHistogram& counts, std::uint64_t target,
                                      int lastLevel = kHistogramBins - 1);

// The exposure level of an acquired frame: the first level at which 8,493,465 pixels (nine tenths, rounded down)
// lie at or below it, each pixel counted as min(value, 16363); 0 if no level gets there. nullopt for a frame
// shorter than kFramePixels (or without memory for the counters). Found as levelAtRank finds a median (level_counts.h),
// mostly without a full count.
inline constexpr std::uint16_t kDoseCap = 16363;
inline constexpr std::uint64_t kDoseTarget = 8'493'465;
std::optional<int> DoseLevel(std::span<const std::uint16_t> frame);

// Full-range histogram (65,536 bins, no cap) of the first kFramePixels pixels, for the presentation scaling; empty
// for a frame shorter than that (or without memory for it). Two threads.
std::vector<std::uint32_t> countAllValues(std::span<const std::uint16_t> frame);

}  // namespace ostrel::image_correction
