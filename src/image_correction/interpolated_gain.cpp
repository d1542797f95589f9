/*
 * Corrects frames with a gain that lies between two flat fields taken at different levels. prepare
 * turns each bright reference into a gain table and stores the relative change from low to high as
 * a 16-bit slope per pixel. apply then uses the low table, the high table or a blend of low and
 * slope, depending on the position, which levelPosition can derive from dose levels. prepare must
 * succeed first; apply changes only the frame, and the workers handle separate blocks.
 */
#include "interpolated_gain.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cpu_dispatch.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocks = kFramePixels / kBlock;
// One slope unit is 1/32768, so a 16-bit slope covers relative changes from -1 to just under +1.
constexpr float kSlopeStep = 1.0f / 32768.0f;

struct Sum {
    std::uint64_t total = 0;
    std::uint64_t usable = 0;
};

// Each block is summed in 32 bits, at most 16 * 65535, and then added to 64-bit totals that can
// hold a whole frame.
OSTREL_VECTOR_CLONES Sum sumSensitivities(const std::uint16_t* __restrict bright, const std::uint16_t* __restrict dark,
                                          std::size_t from, std::size_t to) {
    Sum sum;
    for (std::size_t b = from; b < to; ++b) {
        std::int32_t blockSum = 0;
        std::int32_t blockCount = 0;
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
            const std::int32_t s = std::int32_t{bright[i]} - (dark != nullptr ? std::int32_t{dark[i]} : 0);
            blockSum += s > 0 ? s : 0;
            blockCount += s > 0 ? 1 : 0;
        }
        sum.total += static_cast<std::uint64_t>(blockSum);
        sum.usable += static_cast<std::uint64_t>(blockCount);
    }
    return sum;
}

// The mean usable sensitivity in the arithmetic FlatField uses (exact sum, double division, then float); 0 when no
// pixel is usable.
float meanSensitivity(const std::uint16_t* bright, const std::uint16_t* dark) {
    // One entry per worker avoids shared counters; the sums below read entries 0 and 1 only.
    Sum sums[kWorkers];
    shareWork(std::size_t{0}, kBlocks, [&](int worker, std::size_t from, std::size_t to) {
        const Sum part = sumSensitivities(bright, dark, from, to);
        sums[worker].total += part.total;
        sums[worker].usable += part.usable;
    });
    const std::uint64_t usable = sums[0].usable + sums[1].usable;
    if (usable == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(sums[0].total + sums[1].total) / static_cast<double>(usable));
}

// mean / sensitivity, 0 where the sensitivity is 0 or less: FlatField's factors to the bit.
OSTREL_VECTOR_CLONES void fillGains(float mean, const std::uint16_t* __restrict bright,
                                    const std::uint16_t* __restrict dark, float* __restrict gain, std::size_t from,
                                    std::size_t to) {
    for (std::size_t b = from; b < to; ++b) {
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
            const std::int32_t s = std::int32_t{bright[i]} - (dark != nullptr ? std::int32_t{dark[i]} : 0);
            // The divisor is at least 1, so the division is always defined; the next line then
            // zeroes the unusable pixels.
            const float g = mean / static_cast<float>(std::max(s, 1));
            gain[i] = s > 0 ? g : 0.0f;
        }
    }
}

OSTREL_VECTOR_CLONES void fillSlopes(const float* __restrict low, const float* __restrict high,
                                     std::int16_t* __restrict slope, std::size_t from, std::size_t to) {
    for (std::size_t i = from * kBlock; i < to * kBlock; ++i) {
        // A pixel unusable in the low reference has no base to scale from. Its slope is 0, so it
        // stays 0 at every position short of 1.
        const float relative = low[i] > 0.0f ? (high[i] - low[i]) / low[i] : 0.0f;
        // The clamp keeps the conversion within 16 bits when the high gain is twice the low one or
        // more. A low gain of 1.0 and a high gain of 1.25 give 0.25 * 32768 = 8192 steps.
        const float steps = std::clamp(relative * 32768.0f, -32768.0f, 32767.0f);
        slope[i] = static_cast<std::int16_t>(std::lrintf(steps));
    }
}

// Expects v >= 0, since truncation rounds halves up only there. The upper limit comes before the
// cast to keep the value within int.
inline std::uint16_t roundClamped(float v) {
    return static_cast<std::uint16_t>(static_cast<int>(std::min(v + 0.5f, 65535.0f)));
}

// max(raw - dark, 0) of one block of 16 pixels; dark is null in mode 1. Fixed blocks with the test outside the
// loops keep them in the shape the compiler vectorizes at -O2.
inline void signalBlock(const std::uint16_t* __restrict f, const std::uint16_t* __restrict d, float* __restrict out) {
    if (d != nullptr) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Subtracted as int and clamped at 0, so a raw value below the dark one neither wraps
            // nor turns negative.
            out[i] = static_cast<float>(std::max(int{f[i]} - int{d[i]}, 0));
        }
    } else {
        for (std::size_t i = 0; i < kBlock; ++i) {
            out[i] = static_cast<float>(f[i]);
        }
    }
}

// out = max(raw - dark, 0) * gain.
OSTREL_VECTOR_CLONES void applyGain(std::uint16_t* __restrict frame, const std::uint16_t* __restrict dark,
                                    const float* __restrict gain, std::size_t from, std::size_t to) {
    // The signal goes through a scratch block, so one multiply loop serves both modes, with and
    // without a dark reference.
    alignas(64) float signal[kBlock];
    for (std::size_t b = from; b < to; ++b) {
        std::uint16_t* f = frame + b * kBlock;
        const float* g = gain + b * kBlock;
        signalBlock(f, dark != nullptr ? dark + b * kBlock : nullptr, signal);
        for (std::size_t i = 0; i < kBlock; ++i) {
            f[i] = roundClamped(signal[i] * g[i]);
        }
    }
}

// The same with gain = low + low * (t x slope), t already scaled by the slope's step.
OSTREL_VECTOR_CLONES void applyBetween(std::uint16_t* __restrict frame, const std::uint16_t* __restrict dark,
                                       const float* __restrict low, const std::int16_t* __restrict slope, float scaledT,
                                       std::size_t from, std::size_t to) {
    alignas(64) float signal[kBlock];
    alignas(64) float gain[kBlock];
    for (std::size_t b = from; b < to; ++b) {
        std::uint16_t* f = frame + b * kBlock;
        const float* g = low + b * kBlock;
        const std::int16_t* r = slope + b * kBlock;
        signalBlock(f, dark != nullptr ? dark + b * kBlock : nullptr, signal);
        for (std::size_t i = 0; i < kBlock; ++i) {
            // For low gain 1.0, slope 8192 and position 0.5, scaledT * slope is 0.125 and the gain
            // 1.125. The slope is never below -1 and the position stays within 0 .. 1, so the gain
            // cannot become negative.
            gain[i] = g[i] + g[i] * (scaledT * static_cast<float>(r[i]));
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            f[i] = roundClamped(signal[i] * gain[i]);
        }
    }
}

}  // namespace

// Only the modes with a gain are accepted, because there is nothing to interpolate in an offset
// alone. After any failure apply refuses to run, even if an earlier preparation had succeeded.
CorrectionStatus InterpolatedGain::prepare(std::span<const std::uint16_t> lowBright,
                                           std::span<const std::uint16_t> highBright,
                                           std::span<const std::uint16_t> dark, int mode) {
    prepared_ = false;
    if (mode != 1 && mode != 3) {
        return CorrectionStatus::InvalidArgument;
    }
    if (!holdsFrame(lowBright) || !holdsFrame(highBright) || (mode == 3 && !holdsFrame(dark))) {
        return CorrectionStatus::ReferenceTooShort;
    }
    const std::uint16_t* d = mode == 3 ? dark.data() : nullptr;
    const float lowMean = meanSensitivity(lowBright.data(), d);
    const float highMean = meanSensitivity(highBright.data(), d);
    // The exact comparison with 0 is sound: one usable pixel has a sensitivity of at least 1, so
    // any other mean is at least 1. Both references must have one.
    if (lowMean == 0.0f || highMean == 0.0f) {
        return CorrectionStatus::ReferencesUnusable;
    }
    try {
        // Left empty in mode 1, which apply reads as having no offset to subtract.
        dark_.resize(mode == 3 ? kFramePixels : 0);
        low_.resize(kFramePixels);
        high_.resize(kFramePixels);
        slope_.resize(kFramePixels);
    } catch (const std::bad_alloc&) {
        dark_ = {};
        low_ = {};
        high_ = {};
        slope_ = {};
        return CorrectionStatus::OutOfMemory;
    }
    if (d != nullptr) {
        std::copy(dark.begin(), dark.begin() + kFramePixels, dark_.begin());
    }
    // The order matters: fillSlopes reads the gains that the two calls before it have just written
    // for the same blocks. No worker needs the other's range, so one shared pass is enough.
    shareWork(std::size_t{0}, kBlocks, [&](int, std::size_t from, std::size_t to) {
        fillGains(lowMean, lowBright.data(), d, low_.data(), from, to);
        fillGains(highMean, highBright.data(), d, high_.data(), from, to);
        fillSlopes(low_.data(), high_.data(), slope_.data(), from, to);
    });
    mode_ = mode;
    prepared_ = true;
    return CorrectionStatus::Done;
}

CorrectionStatus InterpolatedGain::apply(std::span<std::uint16_t> frame, double position) const {
    if (!prepared_) {
        return CorrectionStatus::NotPrepared;
    }
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    // NaN is refused because clamp would let it through. Infinite positions are accepted and land
    // on an end.
    if (std::isnan(position)) {
        return CorrectionStatus::InvalidArgument;
    }
    const double t = std::clamp(position, 0.0, 1.0);
    std::uint16_t* f = frame.data();
    const std::uint16_t* d = dark_.empty() ? nullptr : dark_.data();
    shareWork(std::size_t{0}, kBlocks, [&](int, std::size_t from, std::size_t to) {
        // The ends use their tables directly, so they carry no rounding from the 16-bit slope and
        // match a FlatField prepared from that reference alone.
        if (t == 0.0) {
            applyGain(f, d, low_.data(), from, to);
        } else if (t == 1.0) {
            applyGain(f, d, high_.data(), from, to);
        } else {
            // The position and the slope unit are multiplied once here, which leaves one product
            // less per pixel.
            applyBetween(f, d, low_.data(), slope_.data(), static_cast<float>(t) * kSlopeStep, from, to);
        }
    });
    return CorrectionStatus::Done;
}

// Gives a position within 0 .. 1 that apply can take directly. Level 30 between 20 and 60 gives 10
// / 40 = 0.25, and levels outside the pair take the nearer end.
double levelPosition(int doseLevel, int lowLevel, int highLevel) {
    // Equal or reversed levels give 0, the low reference, which also keeps the division below from
    // having a zero divisor.
    if (highLevel <= lowLevel || doseLevel <= lowLevel) {
        return 0.0;
    }
    if (doseLevel >= highLevel) {
        return 1.0;
    }
    return static_cast<double>(doseLevel - lowLevel) / static_cast<double>(highLevel - lowLevel);
}

}  // namespace ostrel::image_correction
