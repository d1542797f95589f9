/*
 * Finds the first level below a cap at which the running pixel count reaches a target rank, and
 * makes the plain per-level counts behind that search. The search reads sparse runs of pixels to
 * guess a bracket around the answer, then passes once over all pixels, counting those beneath the
 * bracket and each level inside it. Where the bracket misses, the full count decides, so the
 * sample affects speed and not the result. Each SIMD kernel handles whole blocks and returns how
 * many pixels it took, and scalar code finishes the rest. The helpers rely on the public functions
 * clamping cap to 1 .. kLevelCount and clearing the counters they add to.
 */
#include "level_counts.h"

#include <algorithm>
#include <memory>

#include "cpu_dispatch.h"

#ifdef OSTREL_X86
#include <immintrin.h>
#endif

namespace ostrel::image_correction {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Full counts. Two interleaved tables halve the store-to-load chains a flat frame builds on one counter; pixels at
// or above the cap land in spare counters, one per lane, instead of queueing on a single one. The odd stride keeps
// the tables out of each other's cache sets.

constexpr std::size_t kSpare = 16;
// Indices end at kLevelCount + kSpare - 1; the 40 entries after that are padding and are not
// counted into.
constexpr std::size_t kStride = kLevelCount + kSpare + 40;

// The two halves are partial counts of the same levels: a level's count is the sum of its entry in
// both. The counting functions only add, so a fresh object has to start zeroed.
struct Tables {
    std::uint32_t t[2][kStride];
};

// Even positions go to the first table and odd ones to the second. It also finishes the tail that
// countAvx2 leaves; which table a pixel lands in does not matter, since the tables are summed.
void countScalar(const std::uint16_t* p, std::size_t n, std::uint32_t cap, Tables& tables) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        ++tables.t[0][p[i] < cap ? p[i] : kLevelCount];
        ++tables.t[1][p[i + 1] < cap ? p[i + 1] : kLevelCount + 1];
    }
    // With an odd n the last pixel has no partner and goes to the first table.
    if (i < n) {
        ++tables.t[0][p[i] < cap ? p[i] : kLevelCount];
    }
}

#ifdef OSTREL_X86
__attribute__((target("avx2"))) std::size_t countAvx2(const std::uint16_t* p, std::size_t n, std::uint32_t cap,
                                                      Tables& tables) {
    // Needs cap of at least 1: a cap of 0 would wrap to 65535 and let every pixel through as an
    // index.
    const __m256i highest = _mm256_set1_epi16(static_cast<short>(cap - 1));
    // These indices have to be kLevelCount plus the lane number, so they must follow if
    // kLevelCount ever changes.
    const __m256i spare = _mm256_setr_epi16(16384, 16385, 16386, 16387, 16388, 16389, 16390, 16391, 16392, 16393, 16394,
                                            16395, 16396, 16397, 16398, 16399);
    alignas(32) std::uint16_t lane[16];
    std::uint32_t* t0 = tables.t[0];
    std::uint32_t* t1 = tables.t[1];
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        // AVX2 has no unsigned 16-bit comparison, so equality with the minimum stands in for it.
        // With cap 100, a pixel of 99 equals min(99, 99) and is kept; a pixel of 100 gives 99,
        // differs, and takes its lane's spare index.
        const __m256i kept = _mm256_cmpeq_epi16(_mm256_min_epu16(v, highest), v);  // v <= cap - 1
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), _mm256_blendv_epi8(spare, v, kept));
        // Neighbouring lanes alternate between the tables, so equal neighbours do not wait on each
        // other's store.
        for (int k = 0; k < 16; k += 2) {
            ++t0[lane[k]];
            ++t1[lane[k + 1]];
        }
    }
    return i;
}
#endif

// ---------------------------------------------------------------------------------------------------------------
// The bracketed pass: how many pixels lie below `low`, and the counts of the levels low .. high (high < cap).

struct Bracket {
    // Both ends are inclusive and low must not exceed high, because the kernels compute high - low
    // unsigned.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// Levels this narrow are counted by comparison, without scattering into counters.
constexpr std::uint32_t kComparedLevels = 4;

// Pixels above the bracket are dropped, as they cannot change where the running sum reaches the
// target inside it. Counts are added to what is already there, so it can follow a SIMD kernel on
// the remaining pixels.
std::uint64_t bracketScalar(const std::uint16_t* p, std::size_t n, Bracket b, LevelCounts& counts) {
    std::uint64_t below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = p[i];
        if (v < b.low) {
            ++below;
        } else if (v <= b.high) {
            ++counts[v];
        }
    }
    return below;
}

#ifdef OSTREL_X86

// Adds the sixteen 16-bit lane counts to a total.
__attribute__((target("avx2"))) std::uint64_t laneTotal(__m256i lanes) {
    // madd reads the lanes as signed, so a count of 32768 would turn negative. Two lanes of at
    // most 32767 add up to 65534, which fits the 32-bit sum.
    const __m256i wide = _mm256_madd_epi16(lanes, _mm256_set1_epi16(1));  // unsigned lanes below 32768 here
    alignas(32) std::uint32_t part[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), wide);
    std::uint64_t total = 0;
    for (const std::uint32_t x : part) {
        total += x;
    }
    return total;
}

// Lane counters are emptied before they can reach 32768.
constexpr std::size_t kFlushBlocks = 32767;

// A bracket of at most kComparedLevels levels: each level counted by comparison, in registers.
__attribute__((target("avx2"))) std::size_t bracketComparedAvx2(const std::uint16_t* p, std::size_t n, Bracket b,
                                                                LevelCounts& counts, std::uint64_t& below) {
    const __m256i low = _mm256_set1_epi16(static_cast<short>(b.low));
    const __m256i level1 = _mm256_set1_epi16(static_cast<short>(b.low + 1));
    const __m256i level2 = _mm256_set1_epi16(static_cast<short>(b.low + 2));
    const __m256i level3 = _mm256_set1_epi16(static_cast<short>(b.low + 3));
    const __m256i ones = _mm256_set1_epi16(-1);
    std::uint64_t totals[kComparedLevels] = {};
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m256i under = _mm256_setzero_si256();
        __m256i at0 = _mm256_setzero_si256();
        __m256i at1 = _mm256_setzero_si256();
        __m256i at2 = _mm256_setzero_si256();
        __m256i at3 = _mm256_setzero_si256();
        // Ends the round at the last whole block or after kFlushBlocks blocks, whichever comes
        // first. A block adds at most 1 to a lane, so no lane passes 32767. For n = 100 and i = 0
        // the end is 100 - 4 = 96, leaving four pixels to the scalar pass.
        const std::size_t end = std::min(n - (n - i) % 16, i + 16 * kFlushBlocks);
        for (; i < end; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            // max(v, low) == v means v >= low; andnot turns that round, giving -1 where v is below
            // low. Subtracting -1 adds one to the lane's counter.
            under = _mm256_sub_epi16(under, _mm256_andnot_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(v, low), v), ones));
            at0 = _mm256_sub_epi16(at0, _mm256_cmpeq_epi16(v, low));
            at1 = _mm256_sub_epi16(at1, _mm256_cmpeq_epi16(v, level1));
            at2 = _mm256_sub_epi16(at2, _mm256_cmpeq_epi16(v, level2));
            at3 = _mm256_sub_epi16(at3, _mm256_cmpeq_epi16(v, level3));
        }
        below += laneTotal(under);
        totals[0] += laneTotal(at0);
        totals[1] += laneTotal(at1);
        totals[2] += laneTotal(at2);
        totals[3] += laneTotal(at3);
    }
    // All four comparisons run whatever the bracket's width, but only levels inside it are copied
    // out. For a bracket of 10 .. 11 the totals for 12 and 13 are discarded. The caller must keep
    // high - low below kComparedLevels, or this reads past totals.
    for (std::uint32_t k = 0; k <= b.high - b.low; ++k) {
        counts[b.low + k] += static_cast<std::uint32_t>(totals[k]);
    }
    return i;
}

// A wider bracket: the few pixels inside it are counted one by one.
__attribute__((target("avx2"))) std::size_t bracketScatterAvx2(const std::uint16_t* p, std::size_t n, Bracket b,
                                                               LevelCounts& counts, std::uint64_t& below) {
    const __m256i low = _mm256_set1_epi16(static_cast<short>(b.low));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(b.high));
    const __m256i ones = _mm256_set1_epi16(-1);
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m256i under = _mm256_setzero_si256();
        // Only the lane counters of `under` need these bounded rounds; the levels inside go
        // straight to their full-width counters.
        const std::size_t end = std::min(n - (n - i) % 16, i + 16 * kFlushBlocks);
        for (; i < end; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i atLeastLow = _mm256_cmpeq_epi16(_mm256_max_epu16(v, low), v);
            under = _mm256_sub_epi16(under, _mm256_andnot_si256(atLeastLow, ones));
            const __m256i inside = _mm256_and_si256(atLeastLow, _mm256_cmpeq_epi16(_mm256_min_epu16(v, high), v));
            // movemask yields two bits per 16-bit lane, and the constant keeps the lower one. Lane
            // 3 sets bits 6 and 7, bit 6 remains, and 6 / 2 gives back lane 3.
            auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(inside)) & 0x55555555u;
            while (bits != 0) {
                ++counts[p[i + static_cast<std::size_t>(__builtin_ctz(bits) / 2)]];
                // Clears the lowest set bit, so the loop runs once per pixel inside the bracket.
                bits &= bits - 1;
            }
        }
        below += laneTotal(under);
    }
    return i;
}

// The functions marked with this may run only after levelKernelSupported has accepted Avx512.
// Packing 16-bit lanes needs VBMI2, and the mask counts use popcnt.
#define OSTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")))

// The same two passes with AVX-512: comparisons give masks, and the pixels inside a wide bracket are packed
// together without a branch, then counted a few thousand at a time.
OSTREL_AVX512 std::size_t bracketComparedAvx512(const std::uint16_t* p, std::size_t n, Bracket b, LevelCounts& counts,
                                                std::uint64_t& below) {
    const __m512i low = _mm512_set1_epi16(static_cast<short>(b.low));
    const __m512i level1 = _mm512_set1_epi16(static_cast<short>(b.low + 1));
    const __m512i level2 = _mm512_set1_epi16(static_cast<short>(b.low + 2));
    const __m512i level3 = _mm512_set1_epi16(static_cast<short>(b.low + 3));
    // Mask counts go straight into 64-bit totals, so no periodic flush is needed as in the AVX2
    // version.
    std::uint64_t under = 0;
    std::uint64_t totals[kComparedLevels] = {};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i v = _mm512_loadu_si512(p + i);
        under += static_cast<std::uint64_t>(__builtin_popcount(_mm512_cmplt_epu16_mask(v, low)));
        totals[0] += static_cast<std::uint64_t>(__builtin_popcount(_mm512_cmpeq_epi16_mask(v, low)));
        totals[1] += static_cast<std::uint64_t>(__builtin_popcount(_mm512_cmpeq_epi16_mask(v, level1)));
        totals[2] += static_cast<std::uint64_t>(__builtin_popcount(_mm512_cmpeq_epi16_mask(v, level2)));
        totals[3] += static_cast<std::uint64_t>(__builtin_popcount(_mm512_cmpeq_epi16_mask(v, level3)));
    }
    below += under;
    for (std::uint32_t k = 0; k <= b.high - b.low; ++k) {
        counts[b.low + k] += static_cast<std::uint32_t>(totals[k]);
    }
    return i;
}

OSTREL_AVX512 std::size_t bracketPackedAvx512(const std::uint16_t* p, std::size_t n, Bracket b, LevelCounts& counts,
                                              std::uint64_t& below) {
    constexpr std::size_t kHeld = 4096;
    // The 32 extra entries are needed because every store writes a full vector. A block starts
    // with heldCount at most 4095, so the store ends at index 4126 at the latest.
    alignas(64) std::uint16_t held[kHeld + 32];
    std::size_t heldCount = 0;
    const __m512i low = _mm512_set1_epi16(static_cast<short>(b.low));
    const __m512i high = _mm512_set1_epi16(static_cast<short>(b.high));
    std::uint64_t under = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i v = _mm512_loadu_si512(p + i);
        const __mmask32 lower = _mm512_cmplt_epu16_mask(v, low);
        const __mmask32 inside = _mm512_mask_cmple_epu16_mask(static_cast<__mmask32>(~lower), v, high);
        under += static_cast<std::uint64_t>(__builtin_popcount(lower));
        // Packs the inside pixels to the front and stores all 32 lanes. heldCount then advances by
        // the inside pixels alone, so the next store overwrites the zero filling.
        _mm512_storeu_si512(held + heldCount, _mm512_maskz_compress_epi16(inside, v));
        heldCount += static_cast<std::size_t>(__builtin_popcount(inside));
        if (heldCount >= kHeld) {
            for (std::size_t k = 0; k < heldCount; ++k) {
                ++counts[held[k]];
            }
            heldCount = 0;
        }
    }
    // Counts what was still held when the blocks ran out; without this up to 4095 pixels would be
    // lost.
    for (std::size_t k = 0; k < heldCount; ++k) {
        ++counts[held[k]];
    }
    below += under;
    return i;
}

#undef OSTREL_AVX512

bool avx2() {
    return cpuFeatures().avx2;
}

#endif  // OSTREL_X86

// The bracket spans this share of the pixels either side of the sampled answer, several standard errors of the
// sample's share.
constexpr double kBracketShare = 0.006;

// The sampled pixels' levels at the given share of the rank order, less and more kBracketShare (values at or
// above cap ranked last).
std::optional<Bracket> sampleBracket(std::span<const std::uint16_t> pixels, std::uint32_t cap, double share) {
    // Zeroed, with one entry more than there are levels: pixels at or above cap gather in
    // sample[cap], and cap may equal kLevelCount.
    auto sample = std::make_unique<std::uint32_t[]>(kLevelCount + 1);
    std::size_t taken = 0;
    // The runs lie too far apart for the hardware to fetch them ahead; ask for them well before they are read.
    constexpr std::size_t kAhead = 16 * kSampleStride;
    for (std::size_t start = 0; start < pixels.size(); start += kSampleStride) {
        if (start + kAhead + kSampleRun < pixels.size()) {
            __builtin_prefetch(pixels.data() + start + kAhead);
            // A run can straddle two cache lines, so both its ends are requested.
            __builtin_prefetch(pixels.data() + start + kAhead + kSampleRun - 1);
        }
        const std::size_t end = std::min(start + kSampleRun, pixels.size());
        for (std::size_t i = start; i < end; ++i) {
            ++sample[std::min<std::uint32_t>(pixels[i], cap)];
        }
        // The last run may be cut short by the frame's end, so the pixels really read are summed
        // for the rank below.
        taken += end - start;
    }
    // Returns the first level at which the sample's running count reaches the given share. With
    // 1000 pixels taken and a share of 0.5, the bracket's ends are the levels at ranks of about
    // 494 and 506. Shares outside 0 .. 1 are clamped, and a rank of 0 gives level 0.
    const auto levelAt = [&](double at) {
        const double rank = std::clamp(at, 0.0, 1.0) * static_cast<double>(taken);
        double sum = 0;
        for (std::uint32_t v = 0; v <= cap; ++v) {
            sum += sample[v];
            if (sum >= rank) {
                return v;
            }
        }
        return cap;
    };
    Bracket b{levelAt(share - kBracketShare), levelAt(share + kBracketShare)};
    if (b.low >= cap) {
        return std::nullopt;  // the answer lies at or above the cap, where no level is examined
    }
    // The upper end may have come out as cap, which stands for the gathered pixels and is no level
    // of its own. As low is below cap here, low <= high still holds.
    b.high = std::min(b.high, cap - 1);
    return b;
}

}  // namespace

// Pixels at or above cap end up in the spare counters, which are never summed, so counts stay 0
// from cap upward.
void countLevels(std::span<const std::uint16_t> pixels, std::uint32_t cap, LevelCounts& counts) {
    // The kernels need cap - 1 not to wrap and kept values to stay below the spare counters.
    cap = std::clamp<std::uint32_t>(cap, 1, kLevelCount);
    // make_unique zeroes the tables, which the counting functions depend on.
    auto tables = std::make_unique<Tables>();
    std::size_t done = 0;
#ifdef OSTREL_X86
    if (avx2()) {
        done = countAvx2(pixels.data(), pixels.size(), cap, *tables);
    }
#endif
    // Starts where the vector pass stopped, or at the first pixel if none ran.
    countScalar(pixels.data() + done, pixels.size() - done, cap, *tables);
    counts.fill(0);
    for (std::uint32_t v = 0; v < cap; ++v) {
        counts[v] = tables->t[0][v] + tables->t[1][v];
    }
}

bool levelKernelSupported(LevelKernel kernel) {
    switch (kernel) {
        case LevelKernel::Scalar:
            return true;
#ifdef OSTREL_X86
        case LevelKernel::Avx2:
            return cpuFeatures().avx2;
        case LevelKernel::Avx512:
            return cpuFeatures().avx512Vbmi2 && cpuFeatures().popcnt;
#else
        case LevelKernel::Avx2:
        case LevelKernel::Avx512:
            return false;
#endif
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

std::optional<int> levelAtRank(std::span<const std::uint16_t> pixels, std::uint32_t cap, std::uint64_t target) {
    // Chosen once, on the first call, and kept for the life of the process.
    static const LevelKernel best = levelKernelSupported(LevelKernel::Avx512) ? LevelKernel::Avx512
                                    : levelKernelSupported(LevelKernel::Avx2) ? LevelKernel::Avx2
                                                                              : LevelKernel::Scalar;
    return levelAtRank(pixels, cap, target, best);
}

// The sampled bracket is a guess that the pass over all pixels then proves or rejects, so every
// kernel has to give the same answer as the full count.
std::optional<int> levelAtRank(std::span<const std::uint16_t> pixels, std::uint32_t cap, std::uint64_t target,
                               LevelKernel kernel) {
    cap = std::clamp<std::uint32_t>(cap, 1, kLevelCount);
    auto counts = std::make_unique<LevelCounts>();
    // An empty span would divide by zero below, and a target of 0 has no rank to bracket; both go
    // to the full count.
    if (!pixels.empty() && target > 0) {
        const double share = static_cast<double>(target) / static_cast<double>(pixels.size());
        if (const std::optional<Bracket> b = sampleBracket(pixels, cap, share)) {
            counts->fill(0);
            std::uint64_t below = 0;
            std::size_t done = 0;
            // At most four levels: 10 .. 13 is narrow, 10 .. 14 is not.
            const bool narrow = b->high - b->low < kComparedLevels;
#ifdef OSTREL_X86
            // Support is checked again because a caller may name any kernel. Avx512 drops to Avx2
            // if it can run, and otherwise `done` stays 0 and the scalar pass takes every pixel.
            if (kernel == LevelKernel::Avx512 && levelKernelSupported(kernel)) {
                done = narrow ? bracketComparedAvx512(pixels.data(), pixels.size(), *b, *counts, below)
                              : bracketPackedAvx512(pixels.data(), pixels.size(), *b, *counts, below);
            } else if (kernel != LevelKernel::Scalar && levelKernelSupported(LevelKernel::Avx2)) {
                done = narrow ? bracketComparedAvx2(pixels.data(), pixels.size(), *b, *counts, below)
                              : bracketScatterAvx2(pixels.data(), pixels.size(), *b, *counts, below);
            }
#else
            (void)narrow;
#endif
            below += bracketScalar(pixels.data() + done, pixels.size() - done, *b, *counts);
            // Inside the bracket the running sum from level 0 is `below` plus the bracket's counts so far.
            if (below < target) {
                // If `below` already reaches the target, the answer lies under the bracket; if the
                // loop ends short of it, the answer lies above. Both cases fall through to the
                // full count. With target 500, below 480 and counts of 10 and 15, the sums are 490
                // and 505, so the second level is returned.
                std::uint64_t sum = below;
                for (std::uint32_t v = b->low; v <= b->high; ++v) {
                    sum += (*counts)[v];
                    if (sum >= target) {
                        return static_cast<int>(v);
                    }
                }
            }
        }
    }
    // countLevels clears counts first, so nothing from a failed bracket pass is carried over.
    countLevels(pixels, cap, *counts);
    return firstLevelReaching(*counts, target, static_cast<int>(cap) - 1);
}

}  // namespace ostrel::image_correction
