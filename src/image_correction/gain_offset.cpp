/*
 * Corrects a frame in place for fixed offset and uneven sensitivity, either through tables kept in
 * a FlatField or in one call that forms each factor as it is needed. Both routes check the
 * references, find the mean sensitivity in a first pass over all blocks, and correct the pixels in
 * a second pass. They share blockGains and gainBlock, which is what keeps their results identical.
 * prepare must have succeeded before apply does anything; apply then only reads the tables. Each
 * pass splits the blocks between workers, which write separate pixel ranges and so need no locks.
 */
#include "gain_offset.h"

#include <algorithm>
#include <new>

#include "cpu_dispatch.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

// Blocks of 16 pixels keep the loops below in a shape the compiler vectorizes at -O2.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocks = kFramePixels / kBlock;
// The loops have no remainder handling, so a frame that was not a whole number of blocks would
// keep an uncorrected tail.
static_assert(kFramePixels % kBlock == 0);

bool validMode(int mode) {
    return mode >= 0 && mode <= 3;
}
bool usesBright(int mode) {
    return mode == 1 || mode == 3;
}
bool usesDark(int mode) {
    return mode == 2 || mode == 3;
}

// The default, value 0 and no unusable pixels, is also what the modes without a bright reference
// end up recording.
struct Mean {
    float value = 0.0f;
    std::size_t unusable = 0;
};

// Sum and count of the usable sensitivities of blocks [fromBlock, toBlock); dark is null in mode 1.
OSTREL_VECTOR_CLONES void sumSensitivities(const std::uint16_t* __restrict bright, const std::uint16_t* __restrict dark,
                                           std::size_t fromBlock, std::size_t toBlock, std::uint64_t& sum,
                                           std::uint64_t& usable) {
    // Totals need 64 bits: about 65,000 full-scale pixels already exceed 32 bits. Within a block
    // 32 bits suffice, so widening happens once per block.
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        const std::uint16_t* br = bright + b * kBlock;
        std::int32_t s[kBlock];
        if (dark != nullptr) {
            const std::uint16_t* d = dark + b * kBlock;
            for (std::size_t i = 0; i < kBlock; ++i) {
                s[i] = std::int32_t{br[i]} - std::int32_t{d[i]};
            }
        } else {
            for (std::size_t i = 0; i < kBlock; ++i) {
                s[i] = br[i];
            }
        }
        std::int32_t blockSum = 0;  // at most 16 x 65535
        std::int32_t blockCount = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Zero and negative sensitivities add nothing to either figure. With bright 480 and
            // dark 500 the difference of -20 is skipped, not subtracted from the sum.
            blockSum += s[i] > 0 ? s[i] : 0;
            blockCount += s[i] > 0 ? 1 : 0;
        }
        total += static_cast<std::uint64_t>(blockSum);
        count += static_cast<std::uint64_t>(blockCount);
    }
    sum = total;
    usable = count;
}

// Mean sensitivity over the usable pixels (0 when there are none), on two threads.
Mean meanSensitivity(const std::uint16_t* bright, const std::uint16_t* dark) {
    std::uint64_t sums[kWorkers] = {};
    std::uint64_t counts[kWorkers] = {};
    // Each worker adds to its own slot, so the threads share no counter. The += keeps the totals
    // right if a worker is called for more than one range.
    shareWork(std::size_t{0}, kBlocks, [&](int worker, std::size_t from, std::size_t to) {
        std::uint64_t sum = 0;
        std::uint64_t count = 0;
        sumSensitivities(bright, dark, from, to, sum, count);
        sums[worker] += sum;
        counts[worker] += count;
    });
    // Only slots 0 and 1 are added, so this must change together with kWorkers.
    const std::uint64_t sum = sums[0] + sums[1];
    const std::uint64_t usable = counts[0] + counts[1];
    Mean mean;
    mean.unusable = kFramePixels - usable;
    if (usable > 0) {
        // The sum is an exact integer, so the mean does not depend on how the blocks were split.
        // Rounding comes only with the division and the narrowing to float.
        mean.value = static_cast<float>(static_cast<double>(sum) / static_cast<double>(usable));
    }
    return mean;
}

// The gain factors of one block of 16 pixels: mean / sensitivity, 0 where the sensitivity is 0 or less; dark is
// null in mode 1. Both forms of the correction use this, so they agree to the bit. Three plain loops, each of them
// one the compiler vectorizes at -O2; unusable pixels divide by 1 and are zeroed afterwards.
inline void blockGains(float mean, const std::uint16_t* __restrict bright, const std::uint16_t* __restrict dark,
                       float* __restrict gain) {
    std::int32_t s[kBlock];
    float divisor[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
        // Widened to signed 32 bits first, so a dark value above the bright one gives a negative
        // number that the last loop can recognize.
        s[i] = std::int32_t{bright[i]} - (dark != nullptr ? std::int32_t{dark[i]} : 0);
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        divisor[i] = static_cast<float>(std::max(s[i], 1));
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        // With a mean of 1000, a sensitivity of 800 gives 1.25 and one of 1250 gives 0.8, so both
        // pixels show the same exposure equally bright.
        gain[i] = mean / divisor[i];
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        gain[i] = s[i] > 0 ? gain[i] : 0.0f;
    }
}

// Needs v >= 0, because the cast truncates toward zero: 2.5 becomes 3.0 and then 3. The limit is
// applied before the cast, since a large gain can push v beyond the range of int, where the
// conversion is undefined.
inline std::uint16_t roundClamped(float v) {
    return static_cast<std::uint16_t>(static_cast<int>(std::min(v + 0.5f, 65535.0f)));
}

// Pure integer arithmetic, so mode 2 has no rounding. The comparison comes before the subtraction:
// 120 - 100 gives 20, while 90 - 100 gives 0 instead of wrapping to a large value.
OSTREL_VECTOR_CLONES void subtractDark(std::uint16_t* __restrict frame, const std::uint16_t* __restrict dark,
                                       std::size_t fromBlock, std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* f = frame + b * kBlock;
        const std::uint16_t* d = dark + b * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) {
            f[i] = static_cast<std::uint16_t>(f[i] > d[i] ? f[i] - d[i] : 0);
        }
    }
}

// Writes only the gains of its own blocks, so two workers can fill one table at the same time.
OSTREL_VECTOR_CLONES void fillGains(float mean, const std::uint16_t* __restrict bright,
                                    const std::uint16_t* __restrict dark, float* __restrict gain, std::size_t fromBlock,
                                    std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        blockGains(mean, bright + b * kBlock, dark != nullptr ? dark + b * kBlock : nullptr, gain + b * kBlock);
    }
}

// out = max(raw - dark, 0) * gain for one block; dark is null in mode 1.
inline void gainBlock(std::uint16_t* __restrict f, const std::uint16_t* __restrict d, const float* __restrict g) {
    if (d != nullptr) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Clamping at 0 also keeps the product non-negative, as roundClamped requires. Raw
            // 500, dark 100 and gain 1.25 give 400 * 1.25 = 500.
            const int diff = std::max(int{f[i]} - int{d[i]}, 0);
            f[i] = roundClamped(static_cast<float>(diff) * g[i]);
        }
    } else {
        for (std::size_t i = 0; i < kBlock; ++i) {
            f[i] = roundClamped(static_cast<float>(f[i]) * g[i]);
        }
    }
}

// The dark pointer is tested before it is offset, so null stays null and gainBlock can recognize
// mode 1.
OSTREL_VECTOR_CLONES void applyGain(std::uint16_t* __restrict frame, const std::uint16_t* __restrict dark,
                                    const float* __restrict gain, std::size_t fromBlock, std::size_t toBlock) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        gainBlock(frame + b * kBlock, dark != nullptr ? dark + b * kBlock : nullptr, gain + b * kBlock);
    }
}

// The one-off form: the factors of each block are formed on the fly.
OSTREL_VECTOR_CLONES void applyDirect(float mean, std::uint16_t* __restrict frame,
                                      const std::uint16_t* __restrict bright, const std::uint16_t* __restrict dark,
                                      std::size_t fromBlock, std::size_t toBlock) {
    // One block of factors, overwritten on every turn, takes the place of a table with a float per
    // pixel. The price is a division per pixel on every call.
    alignas(64) float gain[kBlock];
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        const std::uint16_t* d = dark != nullptr ? dark + b * kBlock : nullptr;
        blockGains(mean, bright + b * kBlock, d, gain);
        gainBlock(frame + b * kBlock, d, gain);
    }
}

// The mode is judged first because it decides which references matter. Mode 2 with an empty bright
// reference passes, and mode 0 passes with both empty.
CorrectionStatus checkReferences(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark, int mode) {
    if (!validMode(mode)) {
        return CorrectionStatus::InvalidArgument;
    }
    if ((usesBright(mode) && !holdsFrame(bright)) || (usesDark(mode) && !holdsFrame(dark))) {
        return CorrectionStatus::ReferenceTooShort;
    }
    return CorrectionStatus::Done;
}

}  // namespace

CorrectionStatus FlatField::prepare(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                                    int mode) {
    // The tables keep their storage from one preparation to the next: fresh pages of this size are slow to map.
    prepared_ = false;
    // Reset along with the flag, so after a failed preparation mode() and unusablePixels() do not
    // report the previous references.
    mode_ = 0;
    unusable_ = 0;
    if (const auto status = checkReferences(bright, dark, mode); status != CorrectionStatus::Done) {
        return status;
    }
    Mean mean;
    if (usesBright(mode)) {
        mean = meanSensitivity(bright.data(), mode == 3 ? dark.data() : nullptr);
        // Without one usable pixel every gain would be 0 and each corrected frame black, so the
        // references are refused before the tables are touched.
        if (mean.unusable == kFramePixels) {
            return CorrectionStatus::ReferencesUnusable;
        }
    }
    try {
        // A table the mode does not use is emptied, not left with old contents: apply takes an
        // empty dark_ to mean that there is no offset.
        dark_.resize(usesDark(mode) ? kFramePixels : 0);
        gain_.resize(usesBright(mode) ? kFramePixels : 0);
    } catch (const std::bad_alloc&) {
        // Either resize may have thrown, so both tables are emptied and no half-sized pair
        // remains.
        dark_ = {};
        gain_ = {};
        return CorrectionStatus::OutOfMemory;
    }
    if (usesDark(mode)) {
        // The offsets are copied and the gains computed here, so the caller may change or release
        // the references once prepare returns.
        std::copy(dark.begin(), dark.begin() + kFramePixels, dark_.begin());
    }
    if (usesBright(mode)) {
        const std::uint16_t* b = bright.data();
        const std::uint16_t* d = mode == 3 ? dark.data() : nullptr;
        float* g = gain_.data();
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { fillGains(mean.value, b, d, g, from, to); });
    }
    // The results are recorded only after both tables are full, with the flag last; every earlier
    // return leaves it false.
    unusable_ = mean.unusable;
    mode_ = mode;
    prepared_ = true;
    return CorrectionStatus::Done;
}

CorrectionStatus FlatField::apply(std::span<std::uint16_t> frame) const {
    if (!prepared_) {
        return CorrectionStatus::NotPrepared;
    }
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    std::uint16_t* f = frame.data();
    // Null in modes 0 and 1, whose preparation leaves dark_ empty.
    const std::uint16_t* d = dark_.empty() ? nullptr : dark_.data();
    switch (mode_) {
        case 1:
        case 3:
            shareWork(std::size_t{0}, kBlocks,
                      [&](int, std::size_t from, std::size_t to) { applyGain(f, d, gain_.data(), from, to); });
            break;
        case 2:
            shareWork(std::size_t{0}, kBlocks,
                      [&](int, std::size_t from, std::size_t to) { subtractDark(f, d, from, to); });
            break;
        // Mode 0 arrives here: the frame is accepted and left unchanged.
        default:
            break;
    }
    return CorrectionStatus::Done;
}

// Every check, and the mean over the references, comes before the first write to the frame, which
// is why a failure leaves it untouched. Mode 0 takes neither branch below and returns Done.
CorrectionStatus GainOffsetCorrection(std::span<std::uint16_t> frame, std::span<const std::uint16_t> bright,
                                      std::span<const std::uint16_t> dark, int mode) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    if (const auto status = checkReferences(bright, dark, mode); status != CorrectionStatus::Done) {
        return status;
    }
    std::uint16_t* f = frame.data();
    const std::uint16_t* d = dark.data();
    if (mode == 2) {
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { subtractDark(f, d, from, to); });
    } else if (usesBright(mode)) {
        const Mean mean = meanSensitivity(bright.data(), mode == 3 ? d : nullptr);
        if (mean.unusable == kFramePixels) {
            return CorrectionStatus::ReferencesUnusable;
        }
        const std::uint16_t* b = bright.data();
        // In mode 1 the dark span may be short or empty yet have a non-null pointer, so the mode
        // decides whether it is read, not the pointer.
        const std::uint16_t* darkOrNull = mode == 3 ? d : nullptr;
        shareWork(std::size_t{0}, kBlocks,
                  [&](int, std::size_t from, std::size_t to) { applyDirect(mean.value, f, b, darkOrNull, from, to); });
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
