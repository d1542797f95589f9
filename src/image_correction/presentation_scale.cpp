/*
 * Stretches a frame's grey levels in place, in two steps: a full-range histogram gives the map,
 * then the map is applied to the pixels. AV runs both on one frame. The fused post-processing
 * calls presentationMap with counts it gathered itself, and mapFrame only when no rotation moves
 * the pixels. The histogram must be complete before mapping starts, because mapping overwrites the
 * values it counts.
 */
#include "presentation_scale.h"

#include <algorithm>

#include "cpu_dispatch.h"
#include "pixel_histogram.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocks = kFramePixels / kBlock;

// The 1-based ranks, in ascending order, of lo and hi: ceil(0.005 N) and ceil(0.995 N).
constexpr std::uint64_t kLowRank = (std::uint64_t{kFramePixels} * 5 + 999) / 1000;
// For N = 9,437,184 the ranks are 47,186 and 9,389,999; the product here exceeds 32 bits, hence
// the 64-bit operand.
constexpr std::uint64_t kHighRank = (std::uint64_t{kFramePixels} * 995 + 999) / 1000;

// The value of 1-based rank `rank` in ascending order.
int valueOfRank(const std::vector<std::uint32_t>& counts, std::uint64_t rank) {
    std::uint64_t sum = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        sum += counts[v];
        // Counts {2, 0, 3} with rank 3 give sums 2, 2, 5, so level 2; an empty level is never
        // returned for a rank of 1 or more.
        if (sum >= rank) {
            return static_cast<int>(v);
        }
    }
    return static_cast<int>(counts.size()) - 1;
}

OSTREL_VECTOR_CLONES void scaleBlocks(std::uint16_t* __restrict frame, float lo, float scale, std::size_t fromBlock,
                                      std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* p = frame + b * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) {
            p[i] = detail::scaledLevel(lo, scale, p[i]);
        }
    }
}

OSTREL_VECTOR_CLONES void splitAtLevel(std::uint16_t* __restrict frame, std::uint16_t level, std::size_t fromBlock,
                                       std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* p = frame + b * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) {
            p[i] = detail::splitLevel(level, p[i]);
        }
    }
}

}  // namespace

CorrectionStatus AV(std::span<std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    const std::vector<std::uint32_t> counts = countAllValues(frame);
    // The length was checked above, so empty counts can only mean the allocation failed.
    if (counts.empty()) {
        return CorrectionStatus::OutOfMemory;
    }
    detail::mapFrame(frame.data(), detail::presentationMap(counts));
    return CorrectionStatus::Done;
}

detail::PresentationMap detail::presentationMap(const std::vector<std::uint32_t>& counts) {
    const int lo = valueOfRank(counts, kLowRank);
    const int hi = valueOfRank(counts, kHighRank);
    PresentationMap map;
    // Also keeps the divisor above zero. With lo 1000 and hi 5000 the scale is about 8.19, and a
    // pixel of 2000 becomes 8192.
    if (hi > lo) {
        map.low = static_cast<float>(lo);
        map.scale = kPresentationTop / static_cast<float>(hi - lo);
    } else {
        map.flat = true;
        map.level = static_cast<std::uint16_t>(lo);
    }
    return map;
}

void detail::mapFrame(std::uint16_t* frame, const PresentationMap& map) {
    if (map.flat) {
        // Workers get disjoint block ranges and need no scratch space, so the worker index is
        // ignored.
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { splitAtLevel(frame, map.level, from, to); });
    } else {
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { scaleBlocks(frame, map.low, map.scale, from, to); });
    }
}

}  // namespace ostrel::image_correction
