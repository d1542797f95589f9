#include "pixel_histogram.h"

#include <algorithm>
#include <new>
#include <vector>

#include "level_counts.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

// Several interleaved tables per worker: a run of equal values would otherwise wait on one counter's previous
// increment at every pixel. Fewer for the full range, whose tables would not fit the cache.
template <std::size_t Bins, std::size_t Tables>
void countRange(const std::uint16_t* pixels, std::size_t from, std::size_t to, std::uint32_t cap,
                std::uint32_t* tables) {
    const std::size_t whole = from + (to - from) / Tables * Tables;
    for (std::size_t i = from; i < whole; i += Tables) {
        for (std::size_t t = 0; t < Tables; ++t) {
            ++tables[t * Bins + std::min<std::uint32_t>(pixels[i + t], cap)];
        }
    }
    for (std::size_t i = whole; i < to; ++i) {
        ++tables[std::min<std::uint32_t>(pixels[i], cap)];
    }
}

// Counts the frame on two threads into Bins counters; cap < Bins.
template <std::size_t Bins, std::size_t Tables>
void countFrame(const std::uint16_t* pixels, std::uint32_t cap, std::uint32_t* counts) {
    // One block of tables per worker, allocated before the threads start.
    std::vector<std::uint32_t> tables(kWorkers * Tables * Bins, 0);
    shareWork(std::size_t{0}, kFramePixels, [&](int worker, std::size_t from, std::size_t to) {
        std::uint32_t* mine = tables.data() + static_cast<std::size_t>(worker) * Tables * Bins;
        countRange<Bins, Tables>(pixels, from, to, cap, mine);
    });
    for (std::size_t v = 0; v < Bins; ++v) {
        std::uint32_t sum = 0;
        for (std::size_t t = 0; t < kWorkers * Tables; ++t) {
            sum += tables[t * Bins + v];
        }
        counts[v] = sum;
    }
}

}  // namespace

CorrectionStatus countPixels(std::span<const std::uint16_t> frame, std::uint16_t cap, PixelHistogram& counts) {
    counts.fill(0);
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    const std::uint32_t top = std::min<std::uint32_t>(cap, kHistogramBins - 1);
    try {
        countFrame<kHistogramBins, 4>(frame.data(), top, counts.data());
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    return CorrectionStatus::Done;
}

std::optional<int> firstLevelReaching(const PixelHistogram& counts, std::uint64_t target, int lastLevel) {
    lastLevel = std::clamp(lastLevel, 0, kHistogramBins - 1);
    std::uint64_t sum = 0;
    for (int level = 0; level <= lastLevel; ++level) {
        sum += counts[static_cast<std::size_t>(level)];
        if (sum >= target) {
            return level;
        }
    }
    return std::nullopt;
}

std::optional<int> DoseLevel(std::span<const std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return std::nullopt;
    }
    // The full count's answer without counting every level (level_counts.h). Below the cap both count the same
    // pixels; when the target is reached only by counting the pixels above the cap as the cap, the answer is the
    // cap, which the full count always reaches, since every pixel counts there.
    try {
        return levelAtRank(frame.first(kFramePixels), std::uint32_t{kDoseCap} + 1, kDoseTarget).value_or(kDoseCap);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::vector<std::uint32_t> countAllValues(std::span<const std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return {};
    }
    constexpr std::size_t kBins = 65536;
    try {
        std::vector<std::uint32_t> counts(kBins);
        countFrame<kBins, 2>(frame.data(), kBins - 1, counts.data());
        return counts;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace ostrel::image_correction
