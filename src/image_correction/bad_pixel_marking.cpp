#include "bad_pixel_marking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "cpu_dispatch.h"
#include "level_counts.h"
#include "work_sharing.h"

#ifdef OSTREL_X86
#include <immintrin.h>
#endif

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;
constexpr int kInteriorFirst = 72;  // rows and columns 72 .. 3000 are the interior
constexpr int kInteriorLast = 3000;

bool isSeamRow(int r) {
    return r >= 512 && r <= 2560 && r % 512 == 0;
}

bool isInterior(int r, int c) {
    return r >= kInteriorFirst && r <= kInteriorLast && c >= kInteriorFirst && c <= kInteriorLast;
}

bool isOuterRing(int r, int c) {
    return r == 0 || r == kH - 1 || c == 0 || c == kW - 1;
}

bool framesFit(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
               std::span<std::uint16_t> map) {
    return bright.size() >= kFramePixels && dark.size() >= kFramePixels && map.size() >= kFramePixels;
}

// Every pixel counts, values above the cap as the cap, so the search ends at the cap at the latest.
int medianOf(std::span<const std::uint16_t> frame) {
    return levelAtRank(frame.first(kFramePixels), kFrameMedianCap, kFramePixels / 2).value_or(kFrameMedianCap);
}

// A test on one value x, as the integers it marks: x < below or x > above (below 0 .. 65536, above -1 .. 65535).
struct Cuts {
    int below = 0;
    int above = 65535;
    bool marks(std::uint16_t x) const { return x < below || x > above; }
};

Cuts darkCuts(int md, const BadPixelThresholds& t) {
    const long long low = static_cast<long long>(md) - t.darkLow;
    const long long high = static_cast<long long>(md) + t.darkHigh;
    return {static_cast<int>(std::clamp<long long>(low, 0, 65536)),
            static_cast<int>(std::clamp<long long>(high, -1, 65535))};
}

// x < low holds for the integers below ceil(low); x > high for those above floor(high). NaN marks nothing.
Cuts borderCuts(int mb, const BadPixelThresholds& t) {
    const double m = mb;
    const double low = m - m * static_cast<double>(t.brightLow);
    const double high = m + m * static_cast<double>(t.brightHigh);
    Cuts cuts;
    if (low > 65536.0) {
        cuts.below = 65536;
    } else if (low > 0.0) {
        cuts.below = static_cast<int>(std::ceil(low));
    }
    if (high < 0.0) {
        cuts.above = -1;
    } else if (high < 65535.0) {
        cuts.above = static_cast<int>(std::floor(high));
    }
    return cuts;
}

struct Plan {
    const std::uint16_t* bright = nullptr;
    const std::uint16_t* dark = nullptr;
    std::uint16_t* map = nullptr;
    Cuts darkCut;
    Cuts borderCut;
    double low = 0;   // 1 - L / 100
    double high = 0;  // 1 + H / 100
};

Plan planFor(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark, std::span<std::uint16_t> map,
             const BadPixelThresholds& t, int mb, int md) {
    Plan p;
    p.bright = bright.data();
    p.dark = dark.data();
    p.map = map.data();
    p.darkCut = darkCuts(md, t);
    p.borderCut = borderCuts(mb, t);
    p.low = 1.0 - static_cast<double>(t.brightLow) / 100.0;
    p.high = 1.0 + static_cast<double>(t.brightHigh) / 100.0;
    return p;
}

bool interiorMarks(std::uint16_t b, std::uint16_t m, const Plan& p) {
    const double mm = m;
    return b < mm * p.low || b > mm * p.high;
}

// ---------------------------------------------------------------------------------------------------------------
// Scalar rows. The 3 x 3 median comes from the three sorted columns of the window: the largest column minimum, the
// median of the column middles and the smallest column maximum; their median is the window's.

inline void sort2(std::uint16_t& a, std::uint16_t& b) {
    const std::uint16_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

inline std::uint16_t median3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void markRowScalar(const Plan& p, int r) {
    std::uint16_t* out = p.map + std::size_t{kW} * r;
    if (isSeamRow(r)) {
        std::fill(out, out + kW, std::uint16_t{1});
        return;
    }
    const std::uint16_t* d = p.dark + std::size_t{kW} * r;
    for (int c = 0; c < kW; ++c) {
        out[c] = p.darkCut.marks(d[c]) ? 1 : 0;
    }
    if (r == 0 || r == kH - 1) {
        return;
    }
    const std::uint16_t* b = p.bright + std::size_t{kW} * r;
    const bool interiorRow = r >= kInteriorFirst && r <= kInteriorLast;
    std::array<std::uint16_t, kW> lo;
    std::array<std::uint16_t, kW> mid;
    std::array<std::uint16_t, kW> hi;
    if (interiorRow) {
        for (int c = kInteriorFirst - 1; c <= kInteriorLast + 1; ++c) {
            std::uint16_t x = b[c - kW];
            std::uint16_t y = b[c];
            std::uint16_t z = b[c + kW];
            sort2(x, y);
            sort2(y, z);
            sort2(x, y);
            lo[c] = x;
            mid[c] = y;
            hi[c] = z;
        }
    }
    for (int c = 1; c < kW - 1; ++c) {
        bool marked = false;
        if (interiorRow && c >= kInteriorFirst && c <= kInteriorLast) {
            const std::uint16_t maxLo = std::max({lo[c - 1], lo[c], lo[c + 1]});
            const std::uint16_t minHi = std::min({hi[c - 1], hi[c], hi[c + 1]});
            const std::uint16_t m = median3(maxLo, median3(mid[c - 1], mid[c], mid[c + 1]), minHi);
            marked = interiorMarks(b[c], m, p);
        } else {
            marked = p.borderCut.marks(b[c]);
        }
        out[c] = static_cast<std::uint16_t>(out[c] | (marked ? 1 : 0));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// AVX2 rows, 16 columns a block (3072 columns make 192 blocks). A row is done in one sweep that stores each block
// once: dark marks, then the border or interior test on the lanes where it applies. The three sorted bright
// values of every column (rows r - 1 .. r + 1) are made once per row, so each window median needs only the
// combining steps. Most interior blocks are shown unmarked by an integer test that bounds the double products
// from the safe side; the exact double comparison runs only on the blocks it cannot clear.

#ifdef OSTREL_X86

#define OSTREL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr int kBlocks = kW / 16;
constexpr int kFirstInteriorBlock = (kInteriorFirst + 15) / 16;   // 5: columns 80 .. 95
constexpr int kLastInteriorBlock = (kInteriorLast + 1) / 16 - 1;  // 186: columns 2976 .. 2991

struct RowScratch {
    alignas(32) std::uint16_t lo[kW];
    alignas(32) std::uint16_t mid[kW];
    alignas(32) std::uint16_t hi[kW];
};

// Which lanes of block k take the border test and which the interior test, for rows where both exist; the
// outer ring's two columns take neither.
struct LaneClasses {
    alignas(32) std::uint16_t border[kBlocks][16];
    alignas(32) std::uint16_t interior[kBlocks][16];
    constexpr LaneClasses() : border{}, interior{} {
        for (int k = 0; k < kBlocks; ++k) {
            for (int j = 0; j < 16; ++j) {
                const int c = 16 * k + j;
                const bool ring = c == 0 || c == kW - 1;
                const bool inside = c >= kInteriorFirst && c <= kInteriorLast;
                border[k][j] = !ring && !inside ? 0xFFFF : 0;
                interior[k][j] = inside ? 0xFFFF : 0;
            }
        }
    }
};
constexpr LaneClasses kLanes{};

struct CutsAvx2 {
    bool anyBelow = false;
    bool anyAbove = false;
    __m256i belowMax;  // marks x <= below - 1
    __m256i aboveMin;  // marks x >= above + 1
};

__attribute__((target("avx2"))) CutsAvx2 cutsAvx2(const Cuts& cuts) {
    CutsAvx2 k;
    k.anyBelow = cuts.below > 0;
    k.anyAbove = cuts.above < 65535;
    k.belowMax = _mm256_set1_epi16(static_cast<short>(std::max(cuts.below - 1, 0)));
    k.aboveMin = _mm256_set1_epi16(static_cast<short>(std::min(cuts.above + 1, 65535)));
    return k;
}

// The interior factors in the forms the blocks use.
struct InteriorAvx2 {
    __m256d low;
    __m256d high;
    // The integer screen, usable when 0 <= low < 1 and 1 <= high < 2: with lowQ = floor(low * 2^16),
    // mulhi(m, lowQ) + 2 is an integer above m * low, so b at or above it is not below the product; with
    // highQ = floor((high - 1) * 2^16), m + mulhi(m, highQ) is an integer at most m * high, so b at or below it is
    // not above the product. Saturating sums keep both sides safe.
    bool screen = false;
    __m256i lowQ;
    __m256i highQ;
};

__attribute__((target("avx2"))) InteriorAvx2 interiorAvx2(const Plan& p) {
    InteriorAvx2 k;
    k.low = _mm256_set1_pd(p.low);
    k.high = _mm256_set1_pd(p.high);
    k.screen = p.low >= 0.0 && p.low < 1.0 && p.high >= 1.0 && p.high < 2.0;
    k.lowQ = _mm256_set1_epi16(k.screen ? static_cast<short>(std::floor(p.low * 65536.0)) : 0);
    k.highQ = _mm256_set1_epi16(k.screen ? static_cast<short>(std::floor((p.high - 1.0) * 65536.0)) : 0);
    return k;
}

OSTREL_AVX2_INLINE __m256i cutMask(__m256i x, const CutsAvx2& k) {
    __m256i mask = _mm256_setzero_si256();
    if (k.anyBelow) {
        mask = _mm256_cmpeq_epi16(_mm256_min_epu16(x, k.belowMax), x);
    }
    if (k.anyAbove) {
        mask = _mm256_or_si256(mask, _mm256_cmpeq_epi16(_mm256_max_epu16(x, k.aboveMin), x));
    }
    return mask;
}

OSTREL_AVX2_INLINE __m256i load(const std::uint16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

OSTREL_AVX2_INLINE __m256i median3(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(_mm256_max_epu16(a, b), c));
}

// Sorts the bright columns of every block of row r into the scratch rows.
__attribute__((target("avx2"))) void sortColumns(const std::uint16_t* b, RowScratch& s) {
    for (int c = 0; c < kW; c += 16) {
        __m256i x = load(b + c - kW);
        __m256i y = load(b + c);
        __m256i z = load(b + c + kW);
        __m256i t = _mm256_min_epu16(x, y);
        y = _mm256_max_epu16(x, y);
        x = t;
        t = _mm256_min_epu16(y, z);
        z = _mm256_max_epu16(y, z);
        y = t;
        t = _mm256_min_epu16(x, y);
        y = _mm256_max_epu16(x, y);
        x = t;
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.lo + c), x);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.mid + c), y);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.hi + c), z);
    }
}

// Medians of the 3 x 3 windows centred on columns c .. c + 15 (1 <= c, c + 16 <= kW - 1).
OSTREL_AVX2_INLINE __m256i windowMedians(const RowScratch& s, int c) {
    const __m256i maxLo = _mm256_max_epu16(_mm256_max_epu16(load(s.lo + c - 1), load(s.lo + c)), load(s.lo + c + 1));
    const __m256i minHi = _mm256_min_epu16(_mm256_min_epu16(load(s.hi + c - 1), load(s.hi + c)), load(s.hi + c + 1));
    return median3(maxLo, median3(load(s.mid + c - 1), load(s.mid + c), load(s.mid + c + 1)), minHi);
}

// Four bits, one per lane of four doubles: b < m * low or b > m * high.
OSTREL_AVX2_INLINE int interiorBits(__m128i b32, __m128i m32, const InteriorAvx2& k) {
    const __m256d b = _mm256_cvtepi32_pd(b32);
    const __m256d m = _mm256_cvtepi32_pd(m32);
    const __m256d under = _mm256_cmp_pd(b, _mm256_mul_pd(m, k.low), _CMP_LT_OQ);
    const __m256d over = _mm256_cmp_pd(b, _mm256_mul_pd(m, k.high), _CMP_GT_OQ);
    return _mm256_movemask_pd(_mm256_or_pd(under, over));
}

OSTREL_AVX2_INLINE __m256i interiorMask(__m256i b, __m256i m, const InteriorAvx2& k) {
    if (k.screen) {
        const __m256i lowBound = _mm256_adds_epu16(_mm256_mulhi_epu16(m, k.lowQ), _mm256_set1_epi16(2));
        const __m256i highBound = _mm256_adds_epu16(m, _mm256_mulhi_epu16(m, k.highQ));
        const __m256i cleared = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(b, lowBound), b),
                                                 _mm256_cmpeq_epi16(_mm256_min_epu16(b, highBound), b));
        if (_mm256_testc_si256(cleared, _mm256_set1_epi16(-1))) {
            return _mm256_setzero_si256();
        }
    }
    const __m256i bLo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b));
    const __m256i bHi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1));
    const __m256i mLo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(m));
    const __m256i mHi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(m, 1));
    const int bits = interiorBits(_mm256_castsi256_si128(bLo), _mm256_castsi256_si128(mLo), k) |
                     interiorBits(_mm256_extracti128_si256(bLo, 1), _mm256_extracti128_si256(mLo, 1), k) << 4 |
                     interiorBits(_mm256_castsi256_si128(bHi), _mm256_castsi256_si128(mHi), k) << 8 |
                     interiorBits(_mm256_extracti128_si256(bHi, 1), _mm256_extracti128_si256(mHi, 1), k) << 12;
    if (bits == 0) {
        return _mm256_setzero_si256();
    }
    const __m256i lanes = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                            static_cast<short>(0x8000));
    return _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(static_cast<short>(bits)), lanes), lanes);
}

OSTREL_AVX2_INLINE __m256i laneMask(const std::uint16_t (&classes)[kBlocks][16], int k) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(classes[k]));
}

OSTREL_AVX2_INLINE void storeMarks(std::uint16_t* at, __m256i mask) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_and_si256(mask, _mm256_set1_epi16(1)));
}

__attribute__((target("avx2"))) void markRowAvx2(const Plan& p, int r, RowScratch& scratch) {
    std::uint16_t* out = p.map + std::size_t{kW} * r;
    if (isSeamRow(r)) {
        std::fill(out, out + kW, std::uint16_t{1});
        return;
    }
    const std::uint16_t* d = p.dark + std::size_t{kW} * r;
    const std::uint16_t* b = p.bright + std::size_t{kW} * r;
    // The rows the next row brings in for the first time, asked for now so they arrive while this one is worked.
    if (r + 2 < kH) {
        for (int c = 0; c < kW; c += 32) {
            __builtin_prefetch(b + 2 * kW + c);
            __builtin_prefetch(d + kW + c);
        }
    }
    const CutsAvx2 dark = cutsAvx2(p.darkCut);
    if (r == 0 || r == kH - 1) {
        for (int c = 0; c < kW; c += 16) {
            storeMarks(out + c, cutMask(load(d + c), dark));
        }
        return;
    }
    const CutsAvx2 border = cutsAvx2(p.borderCut);
    if (r < kInteriorFirst || r > kInteriorLast) {
        for (int k = 0; k < kBlocks; ++k) {
            const int c = 16 * k;
            const __m256i notRing = k == 0 || k == kBlocks - 1
                                        ? _mm256_or_si256(laneMask(kLanes.border, k), laneMask(kLanes.interior, k))
                                        : _mm256_set1_epi16(-1);
            storeMarks(out + c, _mm256_or_si256(cutMask(load(d + c), dark),
                                                _mm256_and_si256(cutMask(load(b + c), border), notRing)));
        }
        return;
    }
    const InteriorAvx2 interior = interiorAvx2(p);
    sortColumns(b, scratch);
    for (int k = 0; k < kBlocks; ++k) {
        const int c = 16 * k;
        const __m256i x = load(b + c);
        __m256i mask = cutMask(load(d + c), dark);
        if (k >= kFirstInteriorBlock && k <= kLastInteriorBlock) {
            mask = _mm256_or_si256(mask, interiorMask(x, windowMedians(scratch, c), interior));
        } else {
            mask = _mm256_or_si256(mask, _mm256_and_si256(cutMask(x, border), laneMask(kLanes.border, k)));
            if (k == kFirstInteriorBlock - 1 || k == kLastInteriorBlock + 1) {
                const __m256i inside = interiorMask(x, windowMedians(scratch, c), interior);
                mask = _mm256_or_si256(mask, _mm256_and_si256(inside, laneMask(kLanes.interior, k)));
            }
        }
        storeMarks(out + c, mask);
    }
}

#undef OSTREL_AVX2_INLINE

#endif  // OSTREL_X86

// Rows are shared out in small runs, so a helper thread that starts late (the machine is shared) leaves its rows
// to the caller instead of holding the result up.
constexpr int kRowsPerRun = 32;

void markRun(const Plan& p, BadPixelKernel kernel, int first) {
    const int end = std::min(first + kRowsPerRun, kH);
#ifdef OSTREL_X86
    if (kernel == BadPixelKernel::Avx2) {
        const auto scratch = std::make_unique<RowScratch>();
        for (int r = first; r < end; ++r) {
            markRowAvx2(p, r, *scratch);
        }
        return;
    }
#else
    (void)kernel;
#endif
    for (int r = first; r < end; ++r) {
        markRowScalar(p, r);
    }
}

}  // namespace

int frameMedian(std::span<const std::uint16_t> frame) {
    if (frame.size() < kFramePixels) {
        return 0;
    }
    return medianOf(frame);
}

bool badPixelKernelSupported(BadPixelKernel kernel) {
    switch (kernel) {
        case BadPixelKernel::Scalar:
            return true;
        case BadPixelKernel::Avx2:
#ifdef OSTREL_X86
            return cpuFeatures().avx2;
#else
            return false;
#endif
    }
    return false;
}

bool buildBadPixelMap(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                      const BadPixelThresholds& thresholds, std::span<std::uint16_t> map, BadPixelKernel kernel) {
    if (!framesFit(bright, dark, map)) {
        return false;
    }
    if (!badPixelKernelSupported(kernel)) {
        kernel = BadPixelKernel::Scalar;
    }
    int medians[2] = {};
    runPieces(2, [&](int, std::size_t i) { medians[i] = medianOf(i == 0 ? bright : dark); });
    const Plan plan = planFor(bright, dark, map, thresholds, medians[0], medians[1]);
    runPieces((kH + kRowsPerRun - 1) / kRowsPerRun,
              [&](int, std::size_t run) { markRun(plan, kernel, static_cast<int>(run) * kRowsPerRun); });
    return true;
}

bool buildBadPixelMap(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                      const BadPixelThresholds& thresholds, std::span<std::uint16_t> map) {
    static const BadPixelKernel best =
        badPixelKernelSupported(BadPixelKernel::Avx2) ? BadPixelKernel::Avx2 : BadPixelKernel::Scalar;
    return buildBadPixelMap(bright, dark, thresholds, map, best);
}

bool buildBadPixelMapReference(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                               const BadPixelThresholds& t, std::span<std::uint16_t> map, std::span<const int> rows) {
    if (!framesFit(bright, dark, map)) {
        return false;
    }
    const auto median = [](std::span<const std::uint16_t> frame) {
        std::vector<std::uint32_t> counts(16384, 0);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            ++counts[std::min<std::uint16_t>(frame[i], kFrameMedianCap)];
        }
        std::uint64_t sum = 0;
        for (int level = 0; level < 16384; ++level) {
            sum += counts[static_cast<std::size_t>(level)];
            if (sum >= kFramePixels / 2) {
                return level;
            }
        }
        return kFrameMedianCap;
    };
    const long long mb = median(bright);
    const long long md = median(dark);
    const double low = static_cast<double>(t.brightLow);
    const double high = static_cast<double>(t.brightHigh);
    const auto judge = [&](std::size_t i) {
        const int r = static_cast<int>(i / kW);
        const int c = static_cast<int>(i % kW);
        const long long d = dark[i];
        const double b = bright[i];
        bool marked = d < md - static_cast<long long>(t.darkLow) || d > md + static_cast<long long>(t.darkHigh);
        marked = marked || isSeamRow(r);
        if (!isOuterRing(r, c)) {
            if (isInterior(r, c)) {
                std::array<std::uint16_t, 9> window{};
                std::size_t k = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        window[k++] = bright[i + static_cast<std::size_t>(dr * kW + dc)];
                    }
                }
                std::sort(window.begin(), window.end());
                const double m = window[4];
                marked = marked || b < m * (1.0 - low / 100.0) || b > m * (1.0 + high / 100.0);
            } else {
                const double mbd = static_cast<double>(mb);
                marked = marked || b < mbd - mbd * low || b > mbd + mbd * high;
            }
        }
        map[i] = marked ? 1 : 0;
    };
    if (rows.empty()) {
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            judge(i);
        }
    }
    for (const int r : rows) {
        if (r >= 0 && r < kH) {
            for (std::size_t i = std::size_t{kW} * static_cast<std::size_t>(r); i < std::size_t{kW} * (r + 1); ++i) {
                judge(i);
            }
        }
    }
    return true;
}

}  // namespace ostrel::image_correction
