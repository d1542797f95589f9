#include "post_processing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "cpu_dispatch.h"
#include "impulse_noise.h"
#include "median_rows.h"
#include "presentation_scale.h"
#include "rotation.h"
#include "sharpen.h"
#include "work_sharing.h"

#ifdef OSTREL_X86
#include <immintrin.h>
#endif

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kRow = kFrameWidth;
constexpr int kLast = kFrameHeight - 1;
constexpr std::size_t kBins = 65536;
constexpr std::size_t kTables = 2;  // interleaved, so runs of equal values do not wait on one counter

// The original rows a piece reads but does not own: two either side of every cut between pieces.
constexpr int kHalo = 2;

void countRow(const std::uint16_t* row, std::uint32_t* tables) {
    for (std::size_t x = 0; x < kRow; x += kTables) {
        ++tables[row[x]];
        ++tables[kBins + row[x + 1]];
    }
}

// AV needs only the values of two ranks near the ends. The counting pass counts each value only in the tails below
// `low` and above `high`, which a sample of the frame guesses, and tallies the middle with vector comparisons.
// counts() checks that both ranks fell in the tails.
struct Tails {
    bool used = false;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
};

constexpr int kSampleRowStep = 32;
constexpr double kTailGuess = 0.02;  // of the sample on each side: the sharpened frame's tails are wider

#ifdef OSTREL_X86
// Counts the row's values below low and above high into table and returns how many lie between. Sixteen pixels
// a step; only the pixels in a tail are visited, through the bits of a mask, so the cost follows
// their number and not how they lie (noise scatters them over most blocks of a flat exposure).
__attribute__((target("avx2,popcnt"))) std::uint32_t countTails(const std::uint16_t* row, std::uint32_t* table,
                                                                std::uint16_t low, std::uint16_t high) {
    const __m256i lows = _mm256_set1_epi16(static_cast<short>(low));
    const __m256i span = _mm256_set1_epi16(static_cast<short>(high - low));
    std::uint32_t middle = 0;
    for (std::size_t x = 0; x < kRow; x += 16) {
        // v - low, unsigned, is at most span exactly for the middle (below low wraps round above it).
        const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), lows);
        const __m256i inside = _mm256_cmpeq_epi16(_mm256_max_epu16(d, span), span);
        // Two mask bits per pixel; the lower of each pair marks a pixel in a tail.
        std::uint32_t outside = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(inside)) & 0x55555555u;
        middle += 16 - static_cast<std::uint32_t>(std::popcount(outside));
        while (outside != 0) {
            ++table[row[x + static_cast<std::size_t>(std::countr_zero(outside)) / 2]];
            outside &= outside - 1;
        }
    }
    return middle;
}
#endif

// Whether this processor runs the tail count; without it every value is counted.
bool tailsCountable() {
#ifdef OSTREL_X86
    return cpuFeatures().avx2 && cpuFeatures().popcnt;
#else
    return false;
#endif
}

// The frame's values at 2 % and 98 % of every 32nd row, before the pass; not used when they are equal.
Tails guessTails(const std::uint16_t* frame) {
    if (!tailsCountable()) {
        return {};
    }
    std::vector<std::uint32_t> counts(kBins, 0);
    std::uint64_t samples = 0;
    for (int y = 1; y < kLast; y += kSampleRowStep) {
        const std::uint16_t* row = frame + kRow * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < kRow; ++x) {
            ++counts[row[x]];
        }
        samples += kRow;
    }
    const auto rankOf = [&](double share) { return static_cast<std::uint64_t>(share * static_cast<double>(samples)); };
    const std::uint64_t lowRank = rankOf(kTailGuess);
    const std::uint64_t highRank = rankOf(1.0 - kTailGuess);
    Tails tails;
    std::uint64_t sum = 0;
    bool lowFound = false;
    for (std::size_t v = 0; v < kBins; ++v) {
        sum += counts[v];
        if (!lowFound && sum >= lowRank) {
            tails.low = static_cast<std::uint16_t>(v);
            lowFound = true;
        }
        if (sum >= highRank) {
            tails.high = static_cast<std::uint16_t>(v);
            break;
        }
    }
    tails.used = lowFound && tails.low < tails.high;
    return tails;
}

// Rows 1 .. kLast - 1 become sh_val(ran_no(frame)); rows 0 and kLast (which neither stencil changes) stay. Every
// row of the result is counted into the worker's tables.
class FusedPass {
public:
    FusedPass(std::uint16_t* frame, std::uint16_t limit, detail::ImpulseRowKernel impulse, Tails tails)
        : frame_(frame),
          limit_(limit),
          impulse_(impulse),
          tails_(tails),
          piece_(pieceSize(kLast - 1)),
          cuts_((kLast - 2) / piece_),
          originals_(static_cast<std::size_t>(cuts_) * 2 * kHalo * kRow),
          suppressed_(static_cast<std::size_t>(kWorkers) * 3 * kRow),
          tables_(static_cast<std::size_t>(kWorkers) * kTables * kBins, 0),
          counts_(kBins, 0) {}

    void run() {
        // Before any piece starts: the originals either side of each cut, which the neighbouring piece rewrites.
        for (int k = 0; k < cuts_; ++k) {
            const int cut = 1 + (k + 1) * piece_;
            std::memcpy(originals_.data() + static_cast<std::size_t>(k) * 2 * kHalo * kRow,
                        frame_ + kRow * static_cast<std::size_t>(cut - kHalo),
                        2 * kHalo * kRow * sizeof(std::uint16_t));
        }
        shareWork(1, kLast, [this](int worker, int from, int to) { runPiece(worker, from, to); });
    }

    // Once run() has returned: the result's full-range histogram, or one that holds AV's two ranks as it would
    // (the middle's tally in the first bin of the middle).
    const std::vector<std::uint32_t>& counts() {
        sumTables();
        if (!tails_.used) {
            return counts_;
        }
        std::uint64_t below = 0;
        std::uint64_t above = 0;
        for (std::size_t v = 0; v < kBins; ++v) {
            below += v < tails_.low ? counts_[v] : 0;
            above += v > tails_.high ? counts_[v] : 0;
        }
        if (below >= detail::kLowRank && above > kFramePixels - detail::kHighRank) {
            counts_[tails_.low] += middle_[0] + middle_[1];
            return counts_;
        }
        // The guess missed a rank: every value of the result counted after all.
        tails_.used = false;
        std::fill(tables_.begin(), tables_.end(), 0u);
        std::fill(counts_.begin(), counts_.end(), 0u);
        shareWork(1, kLast, [this](int worker, int from, int to) {
            for (int y = from; y < to; ++y) {
                countRow(frame_ + kRow * static_cast<std::size_t>(y), tableOf(worker));
            }
        });
        sumTables();
        return counts_;
    }

private:
    std::uint32_t* tableOf(int worker) { return tables_.data() + static_cast<std::size_t>(worker) * kTables * kBins; }

    void countResultRow(int worker, const std::uint16_t* row) {
#ifdef OSTREL_X86
        if (tails_.used) {
            middle_[static_cast<std::size_t>(worker)] += countTails(row, tableOf(worker), tails_.low, tails_.high);
            return;
        }
#endif
        countRow(row, tableOf(worker));
    }

    // The worker's tables and rows 0 and kLast (which the pass leaves) into counts_.
    void sumTables() {
        for (std::size_t t = 0; t < kWorkers * kTables; ++t) {
            for (std::size_t v = 0; v < kBins; ++v) {
                counts_[v] += tables_[t * kBins + v];
            }
        }
        for (const int y : {0, kLast}) {
            const std::uint16_t* row = frame_ + kRow * static_cast<std::size_t>(y);
            for (std::size_t x = 0; x < kRow; ++x) {
                ++counts_[row[x]];
            }
        }
    }

    // Row y as it was before the pass, read from the frame inside the piece [from, to) (not yet rewritten when it
    // is read) and from the copies outside it.
    const std::uint16_t* original(int y, int from, int to) const {
        if (y == 0 || y == kLast || (y >= from && y < to)) {
            return frame_ + kRow * static_cast<std::size_t>(y);
        }
        const int cut = y < from ? from : to;
        const int k = (cut - 1) / piece_ - 1;
        return originals_.data() +
               (static_cast<std::size_t>(k) * 2 * kHalo + static_cast<std::size_t>(y - (cut - kHalo))) * kRow;
    }

    void runPiece(int worker, int from, int to) {
        std::uint16_t* ring = suppressed_.data() + static_cast<std::size_t>(worker) * 3 * kRow;
        const auto slot = [ring](int y) { return ring + static_cast<std::size_t>(y % 3) * kRow; };
        // ran_no's row y into its slot: the outermost rows are kept, as are the first and last columns.
        const auto suppress = [&](int y) {
            std::uint16_t* out = slot(y);
            const std::uint16_t* row = original(y, from, to);
            if (y == 0 || y == kLast) {
                std::memcpy(out, row, kRow * sizeof(std::uint16_t));
                return;
            }
            out[0] = row[0];
            out[kRow - 1] = row[kRow - 1];
            impulse_(original(y - 1, from, to), row, original(y + 1, from, to), out, limit_);
        };
        suppress(from - 1);
        suppress(from);
        for (int y = from + 1; y <= to; ++y) {
            // Row y - 1 of the frame is no longer read once row y is suppressed.
            suppress(y);
            std::uint16_t* out = frame_ + kRow * static_cast<std::size_t>(y - 1);
            detail::sharpenRow(slot(y - 2), slot(y - 1), slot(y), out);
            countResultRow(worker, out);
        }
    }

    std::uint16_t* frame_;
    std::uint16_t limit_;
    detail::ImpulseRowKernel impulse_;
    Tails tails_;
    std::array<std::uint64_t, kWorkers> middle_{};
    int piece_;
    int cuts_;
    std::vector<std::uint16_t> originals_;
    std::vector<std::uint16_t> suppressed_;
    std::vector<std::uint32_t> tables_;
    std::vector<std::uint32_t> counts_;
};

CorrectionStatus unfused(std::span<std::uint16_t> frame, double k, int quarterTurns) {
    const CorrectionStatus statuses[] = {ran_no(frame, k), sh_val(frame), AV(frame), MY_Rotate(frame, quarterTurns)};
    for (const CorrectionStatus status : statuses) {
        if (status != CorrectionStatus::Done) {
            return status;
        }
    }
    return CorrectionStatus::Done;
}

}  // namespace

CorrectionStatus postProcess(std::span<std::uint16_t> frame, double k, int quarterTurns) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    if (!std::isfinite(k) || k < 0.0) {
        return unfused(frame, k, quarterTurns);  // ran_no refuses, the others still run
    }
    try {
        const MedianKernel kernel = fastestMedianKernel();
        // Every allocation is made here, before any pixel changes; nothing after it throws.
        FusedPass pass(frame.data(), detail::impulseLimit(frame.data(), k, kernel), detail::impulseRowKernel(kernel),
                       guessTails(frame.data()));
        pass.run();
        detail::mapAndRotate(frame.data(), detail::presentationMap(pass.counts()), quarterTurns);
    } catch (const std::bad_alloc&) {
        return unfused(frame, k, quarterTurns);
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
