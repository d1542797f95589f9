/*
 * Averages 16-bit frames pixel by pixel, either from a list held in memory together or from frames
 * added one by one to a running sum. Both ways cut the frame into runs of kRun pixels, share the
 * runs among workers, gather 32-bit sums and finish with the same rounding division, so the same
 * frames give the same mean either way. The list form needs only one run of sums per worker, while
 * the running form keeps a sum for every pixel between calls.
 */
#include "frame_average.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cpu_dispatch.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

// Pixels summed at a time: the sums of one run stay in the first-level cache while every frame streams past.
constexpr std::size_t kRun = 32768;
// The run loops have a fixed length and no tail handling, so the frame must split evenly:
// 9,437,184 pixels make 288 runs.
static_assert(kFramePixels % kRun == 0);
constexpr std::size_t kRuns = kFramePixels / kRun;

// round(sum / count), halves up, exactly: the true quotient of (sum + count / 2) by count lies at least 1 / count
// below the next integer, far more than the error of one double multiply, and a small nudge keeps an exact
// integer from landing just below itself.
struct Divider {
    // The count must not be zero; both users refuse that before building one. For three frames
    // half is 1: a sum of 5 gives 6 / 3 = 2, a sum of 4 gives 5 / 3, cut to 1.
    explicit Divider(std::size_t count)
        : half(static_cast<std::uint32_t>(count / 2)), inverse(1.0 / static_cast<double>(count)) {}
    std::uint32_t half;
    double inverse;
};

// Signed conversions only (they have vector forms on every x86-64): with at most kMaxAveragedFrames frames the
// rounded sum stays below 2^31.
OSTREL_VECTOR_CLONES void divideRun(const std::uint32_t* __restrict sums, std::uint16_t* __restrict out,
                                    Divider divider) {
    constexpr double kNudge = 1.0 / (1 << 20);  // below 1 / kMaxAveragedFrames
    for (std::size_t i = 0; i < kRun; ++i) {
        const auto rounded = static_cast<std::int32_t>(sums[i] + divider.half);
        const double q = static_cast<double>(rounded) * divider.inverse + kNudge;
        // The cast drops the fraction. A rounded mean of 16-bit values is at most 65535, so
        // narrowing loses nothing.
        out[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(q));
    }
}

OSTREL_VECTOR_CLONES void addRun(std::uint32_t* __restrict sums, const std::uint16_t* __restrict frame) {
    for (std::size_t i = 0; i < kRun; ++i) {
        sums[i] += frame[i];
    }
}

// Taking two frames in one pass loads and stores each sum half as often as two calls of addRun.
OSTREL_VECTOR_CLONES void addRuns(std::uint32_t* __restrict sums, const std::uint16_t* __restrict a,
                                  const std::uint16_t* __restrict b) {
    for (std::size_t i = 0; i < kRun; ++i) {
        sums[i] += std::uint32_t{a[i]} + b[i];
    }
}

// Overwrites the sums, so a buffer left over from the previous run needs no clearing.
OSTREL_VECTOR_CLONES void startRun(std::uint32_t* __restrict sums, const std::uint16_t* __restrict frame) {
    for (std::size_t i = 0; i < kRun; ++i) {
        sums[i] = frame[i];
    }
}

}  // namespace

CorrectionStatus averageFrames(std::span<const std::span<const std::uint16_t>> frames, std::span<std::uint16_t> out) {
    if (frames.empty() || frames.size() > kMaxAveragedFrames) {
        return CorrectionStatus::InvalidArgument;
    }
    if (!holdsFrame(out) ||
        std::any_of(frames.begin(), frames.end(), [](std::span<const std::uint16_t> f) { return !holdsFrame(f); })) {
        return CorrectionStatus::FrameTooShort;
    }
    const Divider divider(frames.size());
    std::uint16_t* o = out.data();
    std::vector<std::uint32_t> runSums;
    try {
        // One slice of kRun sums per worker, so workers share no sums. Allocated before any pixel
        // is written, so a failure leaves out unchanged.
        runSums.resize(kWorkers * kRun);
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    shareWork(std::size_t{0}, kRuns, [&](int worker, std::size_t from, std::size_t to) {
        std::uint32_t* sums = runSums.data() + static_cast<std::size_t>(worker) * kRun;
        for (std::size_t run = from; run < to; ++run) {
            const std::size_t at = run * kRun;
            startRun(sums, frames[0].data() + at);
            std::size_t k = 1;
            // Frame 0 is already in the sums. With four frames this adds 1 and 2 together and
            // leaves 3 to addRun; with five it adds two pairs and nothing is left.
            for (; k + 1 < frames.size(); k += 2) {
                addRuns(sums, frames[k].data() + at, frames[k + 1].data() + at);
            }
            if (k < frames.size()) {
                addRun(sums, frames[k].data() + at);
            }
            // Every frame's pixels of this run have been read by now, so out may be the very
            // buffer of one of the input frames.
            divideRun(sums, o + at, divider);
        }
    });
    return CorrectionStatus::Done;
}

CorrectionStatus FrameSum::add(std::span<const std::uint16_t> frame) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    if (count_ >= kMaxAveragedFrames) {
        return CorrectionStatus::InvalidArgument;
    }
    try {
        // Allocates on the first add; at the size already held it does nothing. The count is still
        // unchanged if this fails.
        sums_.resize(kFramePixels);
    } catch (const std::bad_alloc&) {
        return CorrectionStatus::OutOfMemory;
    }
    std::uint32_t* s = sums_.data();
    const std::uint16_t* f = frame.data();
    // The first frame replaces whatever the sums hold, later ones are added to it.
    const bool first = count_ == 0;
    shareWork(std::size_t{0}, kRuns, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t run = from; run < to; ++run) {
            if (first) {
                startRun(s + run * kRun, f + run * kRun);
            } else {
                addRun(s + run * kRun, f + run * kRun);
            }
        }
    });
    ++count_;
    return CorrectionStatus::Done;
}

// Leaves the sums and the count as they are, so more frames can be added afterwards and the mean
// taken again.
CorrectionStatus FrameSum::mean(std::span<std::uint16_t> out) const {
    if (count_ == 0) {
        return CorrectionStatus::InvalidArgument;
    }
    if (!holdsFrame(out)) {
        return CorrectionStatus::FrameTooShort;
    }
    const Divider divider(count_);
    const std::uint32_t* s = sums_.data();
    std::uint16_t* o = out.data();
    shareWork(std::size_t{0}, kRuns, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t run = from; run < to; ++run) {
            divideRun(s + run * kRun, o + run * kRun, divider);
        }
    });
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
