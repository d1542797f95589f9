#include "presentation_scale.h"

#include <algorithm>

#include "cpu_dispatch.h"
#include "pixel_histogram.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocks = kFramePixels / kBlock;
constexpr float kTop = 32767.0f;

// The value of 1-based rank `rank` in ascending order.
int valueOfRank(const std::vector<std::uint32_t>& counts, std::uint64_t rank) {
    std::uint64_t sum = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        sum += counts[v];
        if (sum >= rank) {
            return static_cast<int>(v);
        }
    }
    return static_cast<int>(counts.size()) - 1;
}

OSTREL_VECTOR_CLONES void scaleBlocks(std::uint16_t* __restrict frame, float lo, float scale, std::size_t fromBlock,
                                      std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* f = frame + b * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float v = (static_cast<float>(f[i]) - lo) * scale + 0.5f;
            f[i] = static_cast<std::uint16_t>(static_cast<int>(std::clamp(v, 0.0f, kTop)));
        }
    }
}

OSTREL_VECTOR_CLONES void splitAtLevel(std::uint16_t* __restrict frame, std::uint16_t level, std::size_t fromBlock,
                                       std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* f = frame + b * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) {
            f[i] = static_cast<std::uint16_t>(f[i] < level ? 0 : (f[i] > level ? 32767 : 16384));
        }
    }
}

}  // namespace

CorrectionStatus AV(std::span<std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    const std::vector<std::uint32_t> counts = countAllValues(frame);
    if (counts.empty()) {
        return CorrectionStatus::OutOfMemory;
    }
    detail::scaleForPresentation(frame.data(), counts);
    return CorrectionStatus::Done;
}

void detail::scaleForPresentation(std::uint16_t* frame, const std::vector<std::uint32_t>& counts) {
    constexpr std::uint64_t n = kFramePixels;
    const int lo = valueOfRank(counts, (n * 5 + 999) / 1000);
    const int hi = valueOfRank(counts, (n * 995 + 999) / 1000);
    std::uint16_t* f = frame;
    if (hi > lo) {
        const float low = static_cast<float>(lo);
        const float scale = kTop / static_cast<float>(hi - lo);
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { scaleBlocks(f, low, scale, from, to); });
    } else {
        const auto level = static_cast<std::uint16_t>(lo);
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { splitAtLevel(f, level, from, to); });
    }
}

}  // namespace ostrel::image_correction
