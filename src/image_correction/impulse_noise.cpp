/*
 * Replaces pixels that stand out from their 3 x 3 median by more than a limit taken from the
 * frame's own noise. A first pass over sampled rows builds a histogram of departures, whose median
 * impulseLimit turns into a whole-number limit. A second pass rewrites the inner rows with that
 * limit. The limit must be complete before any row is rewritten, since it is measured on the same
 * frame.
 */
#include "impulse_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "median_rows.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kSampleStep = 16;
constexpr int kSampleRows = (kFrameHeight - 2 + kSampleStep - 1) / kSampleStep;  // rows 1, 17, ..., 3057
constexpr std::size_t kBins = 65536;

// Median absolute departure over the sampled rows, from a histogram of the departures.
std::uint32_t sampledMedianDeparture(const std::uint16_t* frame, detail::MedianRowKernel kernel) {
    // One full histogram per worker, so counting needs no locks; the two are merged while
    // searching for the median.
    std::vector<std::uint32_t> counts(kWorkers * kBins, 0);
    shareWork(0, kSampleRows, [&](int worker, int from, int to) {
        std::uint32_t* mine = counts.data() + static_cast<std::size_t>(worker) * kBins;
        std::array<std::uint16_t, kW> med;
        for (int j = from; j < to; ++j) {
            const int y = 1 + kSampleStep * j;
            const std::uint16_t* row = frame + std::size_t{kW} * y;
            kernel(row - kW, row, row + kW, med.data(), 0);  // med[1 .. kW - 2]
            for (int x = 1; x < kW - 1; ++x) {
                ++mine[static_cast<std::size_t>(std::abs(int{row[x]} - int{med[static_cast<std::size_t>(x)]}))];
            }
        }
    });
    const std::uint64_t samples = std::uint64_t{kSampleRows} * (kW - 2);
    // The rank of the median, counted from 1. With 192 rows of 3070 samples it is 294,720 of
    // 589,440, and the first departure whose running count reaches it is returned.
    const std::uint64_t middle = (samples + 1) / 2;
    std::uint64_t sum = 0;
    for (std::size_t d = 0; d < kBins; ++d) {
        for (int w = 0; w < kWorkers; ++w) {
            sum += counts[static_cast<std::size_t>(w) * kBins + d];
        }
        if (sum >= middle) {
            return static_cast<std::uint32_t>(d);
        }
    }
    return kBins - 1;
}

void suppressImpulses(std::uint16_t* frame, double k, MedianKernel kernel) {
    const std::uint16_t limit = detail::impulseLimit(frame, k, kernel);
    const detail::ImpulseRowKernel rowKernel = detail::impulseRowKernel(kernel);
    rewriteRowsInPlace(
        frame, 1, kFrameHeight - 2,
        [rowKernel, limit](const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                           std::uint16_t* out) { rowKernel(above, row, below, out, limit); });
}

}  // namespace

namespace detail {

std::uint16_t impulseLimit(const std::uint16_t* frame, double k, MedianKernel kernel) {
    // A median departure of 10 gives sigma 14.826; with k = 5 the limit is floor(74.13) = 74. A
    // departure of 0 falls back to sigma 1.
    const double sigma = std::max(1.4826 * sampledMedianDeparture(frame, detail::medianRowKernel(kernel)), 1.0);
    // Departures are whole numbers: "more than k sigma" is "more than floor(k sigma)".
    return static_cast<std::uint16_t>(std::min(std::floor(k * sigma), 65535.0));
}

}  // namespace detail

CorrectionStatus ran_no(std::span<std::uint16_t> frame, double k) {
    return ran_no(frame, k, fastestMedianKernel());
}

CorrectionStatus ran_no(std::span<std::uint16_t> frame, double k, MedianKernel kernel) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    // Tested before any work, so NaN and infinity never reach the conversion to an integer limit.
    if (!std::isfinite(k) || k < 0.0) {
        return CorrectionStatus::InvalidArgument;
    }
    try {
        suppressImpulses(frame.data(), k, kernel);
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
