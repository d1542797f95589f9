#include "median_rows.h"

#include <algorithm>
#include <array>

#include "correction_frame.h"
#include "cpu_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_MEDIAN_X86 1
#endif

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;

// Each 3 x 3 median comes from the three vertically sorted columns of its window: the largest of the column minima,
// the median of the column middles and the smallest of the column maxima; their median is the window's.

inline void sort2(std::uint16_t& a, std::uint16_t& b) {
    const std::uint16_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

inline std::uint16_t median3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// With Replace, a pixel keeps its own value unless it departs from the median by more than limit.
inline std::uint16_t departure(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(std::max(a, b) - std::min(a, b));
}

// Writes out[1 .. kW - 2].
template <bool Replace>
void medianRowScalar(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                     std::uint16_t* out, std::uint16_t limit) {
    std::array<std::uint16_t, kW> lo{};
    std::array<std::uint16_t, kW> mid{};
    std::array<std::uint16_t, kW> hi{};
    for (int x = 0; x < kW; ++x) {
        std::uint16_t a = above[x];
        std::uint16_t b = row[x];
        std::uint16_t c = below[x];
        sort2(a, b);
        sort2(b, c);
        sort2(a, b);
        lo[x] = a;
        mid[x] = b;
        hi[x] = c;
    }
    for (int x = 1; x < kW - 1; ++x) {
        const std::uint16_t maxLo = std::max(std::max(lo[x - 1], lo[x]), lo[x + 1]);
        const std::uint16_t minHi = std::min(std::min(hi[x - 1], hi[x]), hi[x + 1]);
        const std::uint16_t medMid = median3(mid[x - 1], mid[x], mid[x + 1]);
        const std::uint16_t median = median3(maxLo, medMid, minHi);
        if constexpr (Replace) {
            out[x] = departure(row[x], median) > limit ? median : row[x];
        } else {
            out[x] = median;
        }
    }
}

#ifdef OSTREL_MEDIAN_X86

#define OSTREL_SSE41 __attribute__((target("sse4.1"), always_inline)) inline
#define OSTREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

OSTREL_SSE41 void sort2(__m128i& a, __m128i& b) {
    const __m128i lo = _mm_min_epu16(a, b);
    b = _mm_max_epu16(a, b);
    a = lo;
}

OSTREL_SSE41 __m128i median3(__m128i a, __m128i b, __m128i c) {
    return _mm_max_epu16(_mm_min_epu16(a, b), _mm_min_epu16(_mm_max_epu16(a, b), c));
}

OSTREL_SSE41 void sortColumn(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, __m128i& lo,
                             __m128i& mid, __m128i& hi) {
    lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    sort2(lo, mid);
    sort2(mid, hi);
    sort2(lo, mid);
}

// The pixel where it departs from the median m by no more than limit, else m.
OSTREL_SSE41 __m128i keepUnlessDeparting(__m128i pixel, __m128i m, __m128i limit) {
    const __m128i departure = _mm_sub_epi16(_mm_max_epu16(pixel, m), _mm_min_epu16(pixel, m));
    const __m128i within = _mm_cmpeq_epi16(_mm_subs_epu16(departure, limit), _mm_setzero_si128());
    return _mm_blendv_epi8(m, pixel, within);
}

template <bool Replace>
__attribute__((target("sse4.1"))) void medianRowSse41(const std::uint16_t* above, const std::uint16_t* row,
                                                      const std::uint16_t* below, std::uint16_t* out,
                                                      std::uint16_t limit) {
    const __m128i limits = _mm_set1_epi16(static_cast<short>(limit));
    constexpr int kLanes = 8;
    constexpr int kLast = kW - 1 - kLanes;  // last start whose right neighbours stay inside the row
    for (int x = 1; x < kW - 1; x += kLanes) {
        // The final block overlaps the one before; its inputs are originals, so it rewrites the same values.
        const int s = std::min(x, kLast);
        __m128i l0, l1, l2, c0, c1, c2, r0, r1, r2;
        sortColumn(above + s - 1, row + s - 1, below + s - 1, l0, l1, l2);
        sortColumn(above + s, row + s, below + s, c0, c1, c2);
        sortColumn(above + s + 1, row + s + 1, below + s + 1, r0, r1, r2);
        const __m128i maxLo = _mm_max_epu16(_mm_max_epu16(l0, c0), r0);
        const __m128i minHi = _mm_min_epu16(_mm_min_epu16(l2, c2), r2);
        const __m128i medMid = median3(l1, c1, r1);
        __m128i result = median3(maxLo, medMid, minHi);
        if constexpr (Replace) {
            result = keepUnlessDeparting(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + s)), result, limits);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), result);
    }
}

OSTREL_AVX2 void sort2(__m256i& a, __m256i& b) {
    const __m256i lo = _mm256_min_epu16(a, b);
    b = _mm256_max_epu16(a, b);
    a = lo;
}

OSTREL_AVX2 __m256i median3(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(_mm256_max_epu16(a, b), c));
}

OSTREL_AVX2 void sortColumn(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, __m256i& lo,
                            __m256i& mid, __m256i& hi) {
    lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    mid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    sort2(lo, mid);
    sort2(mid, hi);
    sort2(lo, mid);
}

OSTREL_AVX2 __m256i at(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

OSTREL_AVX2 __m256i keepUnlessDeparting(__m256i pixel, __m256i m, __m256i limit) {
    const __m256i departure = _mm256_sub_epi16(_mm256_max_epu16(pixel, m), _mm256_min_epu16(pixel, m));
    const __m256i within = _mm256_cmpeq_epi16(_mm256_subs_epu16(departure, limit), _mm256_setzero_si256());
    return _mm256_blendv_epi8(m, pixel, within);
}

// The 16 values starting one before b's first: b shifted right by one lane, a's last value coming in.
OSTREL_AVX2 __m256i withPrevious(__m256i a, __m256i b) {
    return _mm256_alignr_epi8(b, _mm256_permute2x128_si256(a, b, 0x21), 14);
}

// The 16 values starting one after b's first: b shifted left by one lane, c's first value coming in.
OSTREL_AVX2 __m256i withNext(__m256i b, __m256i c) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(b, c, 0x21), b, 2);
}

// Blocks of 16 columns from the left; each column is sorted once and its neighbours' sorted columns are shifted in
// from the blocks either side, which stay in registers. The first and last pixel of the row keep their values.
template <bool Replace>
__attribute__((target("avx2"))) void medianRowAvx2(const std::uint16_t* above, const std::uint16_t* row,
                                                   const std::uint16_t* below, std::uint16_t* out,
                                                   std::uint16_t limit) {
    constexpr int kLanes = 16;
    static_assert(kW % kLanes == 0);
    const __m256i limits = _mm256_set1_epi16(static_cast<short>(limit));
    // Lane 0 of the first block and lane 15 of the last are the row's end pixels.
    const __m256i firstLane = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i lastLane = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    __m256i prevLo = _mm256_setzero_si256(), prevMid = prevLo, prevHi = prevLo;
    __m256i lo, mid, hi;
    sortColumn(above, row, below, lo, mid, hi);
    for (int x = 0; x < kW; x += kLanes) {
        __m256i nextLo = lo, nextMid = mid, nextHi = hi;  // past the row's end: lane 15 is discarded anyway
        if (x + kLanes < kW) {
            sortColumn(above + x + kLanes, row + x + kLanes, below + x + kLanes, nextLo, nextMid, nextHi);
        }
        const __m256i maxLo = _mm256_max_epu16(_mm256_max_epu16(withPrevious(prevLo, lo), lo), withNext(lo, nextLo));
        const __m256i minHi = _mm256_min_epu16(_mm256_min_epu16(withPrevious(prevHi, hi), hi), withNext(hi, nextHi));
        const __m256i medMid = median3(withPrevious(prevMid, mid), mid, withNext(mid, nextMid));
        __m256i result = median3(maxLo, medMid, minHi);
        const __m256i pixel = at(row + x);
        if constexpr (Replace) {
            result = keepUnlessDeparting(pixel, result, limits);
        }
        if (x == 0) {
            result = _mm256_blendv_epi8(result, pixel, firstLane);
        } else if (x + kLanes == kW) {
            result = _mm256_blendv_epi8(result, pixel, lastLane);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
        prevLo = lo;
        prevMid = mid;
        prevHi = hi;
        lo = nextLo;
        mid = nextMid;
        hi = nextHi;
    }
}

#undef OSTREL_SSE41
#undef OSTREL_AVX2

#endif  // OSTREL_MEDIAN_X86

// The two uses of each kernel: plain medians, and medians only where the pixel departs from them.
template <bool Replace>
struct Kernels {
    using Fn = void (*)(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint16_t*,
                        std::uint16_t);
    static Fn pick(MedianKernel kernel) {
#ifdef OSTREL_MEDIAN_X86
        if (medianKernelSupported(kernel)) {
            switch (kernel) {
                case MedianKernel::Avx2:
                    return medianRowAvx2<Replace>;
                case MedianKernel::Sse41:
                    return medianRowSse41<Replace>;
                case MedianKernel::Scalar:
                    break;
            }
        }
#else
        (void)kernel;
#endif
        return medianRowScalar<Replace>;
    }
    static Fn best() {
        return pick(fastestMedianKernel());
    }
};

}  // namespace

bool medianKernelSupported(MedianKernel kernel) {
    switch (kernel) {
        case MedianKernel::Scalar:
            return true;
#ifdef OSTREL_MEDIAN_X86
        case MedianKernel::Sse41:
            return cpuFeatures().sse41;
        case MedianKernel::Avx2:
            return cpuFeatures().avx2;
#else
        case MedianKernel::Sse41:
        case MedianKernel::Avx2:
            return false;
#endif
    }
    return false;
}

MedianKernel fastestMedianKernel() {
    if (medianKernelSupported(MedianKernel::Avx2)) {
        return MedianKernel::Avx2;
    }
    return medianKernelSupported(MedianKernel::Sse41) ? MedianKernel::Sse41 : MedianKernel::Scalar;
}

namespace detail {

MedianRowKernel medianRowKernel(MedianKernel kernel) {
    return Kernels<false>::pick(kernel);
}

MedianRowKernel bestMedianRowKernel() {
    return Kernels<false>::best();
}

ImpulseRowKernel impulseRowKernel(MedianKernel kernel) {
    return Kernels<true>::pick(kernel);
}

ImpulseRowKernel bestImpulseRowKernel() {
    return Kernels<true>::best();
}

}  // namespace detail
}  // namespace ostrel::image_correction
