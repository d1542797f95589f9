#include "impulse_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "band_workers.h"
#include "median_rows.h"
#include "vector_clones.h"

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kSampleStep = 16;
constexpr int kSampleRows = (kFrameHeight - 2 + kSampleStep - 1) / kSampleStep;  // rows 1, 17, ..., 3057
constexpr std::size_t kBins = 65536;
constexpr std::size_t kBlock = 16;
static_assert(kW % kBlock == 0);

// Medians of row y's windows in med[1 .. kW - 2]; the two end pixels get their own values, so they never depart.
void rowMedians(detail::MedianRowKernel kernel, const std::uint16_t* above, const std::uint16_t* row,
                const std::uint16_t* below, std::uint16_t* med) {
    kernel(above, row, below, med);
    med[0] = row[0];
    med[kW - 1] = row[kW - 1];
}

// Median absolute departure over the sampled rows, from a histogram of the departures.
std::uint32_t sampledMedianDeparture(const std::uint16_t* frame, detail::MedianRowKernel kernel) {
    std::vector<std::uint32_t> counts(2 * kBins, 0);
    detail::runInTwoBands(0, kSampleRows, [&](int from, int to) {
        std::uint32_t* mine = counts.data() + (from == 0 ? 0 : kBins);
        std::array<std::uint16_t, kW> med;
        for (int j = from; j < to; ++j) {
            const int y = 1 + kSampleStep * j;
            const std::uint16_t* row = frame + std::size_t{kW} * y;
            rowMedians(kernel, row - kW, row, row + kW, med.data());
            for (int x = 1; x < kW - 1; ++x) {
                ++mine[static_cast<std::size_t>(std::abs(int{row[x]} - int{med[static_cast<std::size_t>(x)]}))];
            }
        }
    });
    const std::uint64_t samples = std::uint64_t{kSampleRows} * (kW - 2);
    const std::uint64_t middle = (samples + 1) / 2;
    std::uint64_t sum = 0;
    for (std::size_t d = 0; d < kBins; ++d) {
        sum += counts[d] + counts[kBins + d];
        if (sum >= middle) {
            return static_cast<std::uint32_t>(d);
        }
    }
    return kBins - 1;
}

// out = med where row departs from it by more than limit, else row; blocks of 16 through block pointers, a shape
// the compiler vectorizes at -O2.
OSTREL_VECTOR_CLONES void replaceDepartures(const std::uint16_t* __restrict row, const std::uint16_t* __restrict med,
                                            int limit, std::uint16_t* __restrict out) {
    for (std::size_t b = 0; b < kW; b += kBlock) {
        const std::uint16_t* r = row + b;
        const std::uint16_t* m = med + b;
        std::uint16_t* o = out + b;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const int departure = std::abs(int{r[i]} - int{m[i]});
            o[i] = departure > limit ? m[i] : r[i];
        }
    }
}

void suppressImpulses(std::uint16_t* frame, double k) {
    const detail::MedianRowKernel kernel = detail::bestMedianRowKernel();
    const double sigma = std::max(1.4826 * sampledMedianDeparture(frame, kernel), 1.0);
    // Departures are whole numbers: "more than k sigma" is "more than floor(k sigma)".
    const int limit = static_cast<int>(std::min(std::floor(k * sigma), 65535.0));

    detail::rewriteRowsInPlace(frame, 1, kFrameHeight - 2,
                               [kernel, limit](const std::uint16_t* above, const std::uint16_t* row,
                                               const std::uint16_t* below, std::uint16_t* out) {
                                   alignas(64) std::uint16_t med[kW];
                                   rowMedians(kernel, above, row, below, med);
                                   replaceDepartures(row, med, limit, out);
                               });
}

}  // namespace

CorrectionStatus ran_no(std::span<std::uint16_t> frame, double k) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    if (!std::isfinite(k) || k < 0.0) {
        return CorrectionStatus::InvalidArgument;
    }
    try {
        suppressImpulses(frame.data(), k);
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
