#include "sharpen.h"

#include <algorithm>
#include <new>

#include "cpu_dispatch.h"
#include "median_rows.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kW = kFrameWidth;
constexpr std::size_t kBlock = 16;
static_assert(kW % kBlock == 0);

OSTREL_VECTOR_CLONES void sharpenBlocks(const std::uint16_t* __restrict above, const std::uint16_t* __restrict row,
                                        const std::uint16_t* __restrict below, std::uint16_t* __restrict out) {
    // Column sums with one padding column at each end, so the row loop below needs no edge cases. Loops run over
    // blocks of 16 pixels through block pointers, a shape the compiler vectorizes at -O2.
    alignas(64) std::int32_t column[kW + 2];
    for (std::size_t b = 0; b < kW; b += kBlock) {
        const std::uint16_t* a = above + b;
        const std::uint16_t* r = row + b;
        const std::uint16_t* w = below + b;
        std::int32_t* c = column + b + 1;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::int32_t centre = r[i];
            c[i] = std::int32_t{a[i]} + centre + centre + std::int32_t{w[i]};
        }
    }
    column[0] = column[1];
    column[kW + 1] = column[kW];
    for (std::size_t b = 0; b < kW; b += kBlock) {
        const std::uint16_t* r = row + b;
        const std::int32_t* c = column + b;
        std::uint16_t* o = out + b;
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Sums and shifts rather than products: the compiler would turn a product of a widened pixel into
            // a slower widening multiply.
            const std::int32_t p = r[i];
            const std::int32_t sum = c[i] + c[i + 1] + c[i + 1] + c[i + 2];
            const std::int32_t v = p + (((p << 4) - sum + 16) >> 5);
            o[i] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    }
    out[0] = row[0];
    out[kW - 1] = row[kW - 1];
}

}  // namespace

void detail::sharpenRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                        std::uint16_t* out) {
    sharpenBlocks(above, row, below, out);
}

CorrectionStatus sh_val(std::span<std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    try {
        rewriteRowsInPlace(frame.data(), 1, kFrameHeight - 2, sharpenBlocks);
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
