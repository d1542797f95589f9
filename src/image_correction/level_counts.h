#pragma once
// Frame medians without a full histogram where possible, the basis of the bright level and the bad pixel map's
// medians.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pixel_histogram.h"

namespace ostrel::image_correction {

inline constexpr std::size_t kLevelCount = kHistogramBins;
using LevelCounts = PixelHistogram;

// Sets counts[v] to the number of pixels of value v, for every v below `cap` (1 .. kLevelCount); pixels at or
// above cap are left out, since no median search looks at them.
void countLevels(std::span<const std::uint16_t> pixels, std::uint32_t cap, LevelCounts& counts);

// The first level below cap at which counts reach target is firstLevelReaching(counts, target, cap - 1)
// (pixel_histogram.h).

// levelAtRank's sample: runs of kSampleRun neighbouring pixels (a cache line or two), one
// run every kSampleStride pixels, a stride that does not divide the row length so the runs wander across the
// columns; some 290,000 pixels of a frame, spread over all its rows.
inline constexpr std::size_t kSampleRun = 32;
inline constexpr std::size_t kSampleStride = 1031;

// firstLevelReaching of the pixels' counts, found exactly but mostly without counting every level: a sample of
// the frame brackets the answer, one pass counts the pixels below the bracket and the levels inside it, and a
// full count is made only when the answer turns out to lie outside.
// The bracketed pass runs on AVX-512 or AVX2 where the processor has them (cpu_dispatch.h).
std::optional<int> levelAtRank(std::span<const std::uint16_t> pixels, std::uint32_t cap, std::uint64_t target);

// The bracketed pass's kernels; exposed so tests can hold each one to the full count.
enum class LevelKernel { Scalar, Avx2, Avx512 };
bool levelKernelSupported(LevelKernel kernel);
// levelAtRank forced onto one kernel; an unsupported kernel falls back to the next simpler one.
std::optional<int> levelAtRank(std::span<const std::uint16_t> pixels, std::uint32_t cap, std::uint64_t target,
                               LevelKernel kernel);

}  // namespace ostrel::image_correction
