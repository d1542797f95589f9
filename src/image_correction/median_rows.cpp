#include "median_rows.h"

#include <algorithm>
#include <array>

#include "correction_frame.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_MEDIAN_X86 1
#endif

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;

// Each 3 x 3 median comes from the three vertically sorted columns of its window: the largest of the column minima,
// the median of the column middles and the smallest of the column maxima; their median is the window's.

inline void Sort2(std::uint16_t& a, std::uint16_t& b) {
    const std::uint16_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

inline std::uint16_t Median3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Writes out[1 .. kW - 2].
void MedianRowScalar(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                     std::uint16_t* out) {
    std::array<std::uint16_t, kW> lo{};
    std::array<std::uint16_t, kW> mid{};
    std::array<std::uint16_t, kW> hi{};
    for (int x = 0; x < kW; ++x) {
        std::uint16_t a = above[x];
        std::uint16_t b = row[x];
        std::uint16_t c = below[x];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        lo[x] = a;
        mid[x] = b;
        hi[x] = c;
    }
    for (int x = 1; x < kW - 1; ++x) {
        const std::uint16_t maxLo = std::max(std::max(lo[x - 1], lo[x]), lo[x + 1]);
        const std::uint16_t minHi = std::min(std::min(hi[x - 1], hi[x]), hi[x + 1]);
        const std::uint16_t medMid = Median3(mid[x - 1], mid[x], mid[x + 1]);
        out[x] = Median3(maxLo, medMid, minHi);
    }
}

#ifdef OSTREL_MEDIAN_X86

#define OSTREL_SSE41 __attribute__((target("sse4.1"), always_inline)) inline
#define OSTREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

OSTREL_SSE41 void Sort2(__m128i& a, __m128i& b) {
    const __m128i lo = _mm_min_epu16(a, b);
    b = _mm_max_epu16(a, b);
    a = lo;
}

OSTREL_SSE41 __m128i Median3(__m128i a, __m128i b, __m128i c) {
    return _mm_max_epu16(_mm_min_epu16(a, b), _mm_min_epu16(_mm_max_epu16(a, b), c));
}

OSTREL_SSE41 void SortColumn(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, __m128i& lo,
                             __m128i& mid, __m128i& hi) {
    lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    Sort2(lo, mid);
    Sort2(mid, hi);
    Sort2(lo, mid);
}

__attribute__((target("sse4.1"))) void MedianRowSse41(const std::uint16_t* above, const std::uint16_t* row,
                                                      const std::uint16_t* below, std::uint16_t* out) {
    constexpr int kLanes = 8;
    constexpr int kLast = kW - 1 - kLanes;  // last start whose right neighbours stay inside the row
    for (int x = 1; x < kW - 1; x += kLanes) {
        // The final block overlaps the one before; its inputs are originals, so it rewrites the same values.
        const int s = std::min(x, kLast);
        __m128i l0, l1, l2, c0, c1, c2, r0, r1, r2;
        SortColumn(above + s - 1, row + s - 1, below + s - 1, l0, l1, l2);
        SortColumn(above + s, row + s, below + s, c0, c1, c2);
        SortColumn(above + s + 1, row + s + 1, below + s + 1, r0, r1, r2);
        const __m128i maxLo = _mm_max_epu16(_mm_max_epu16(l0, c0), r0);
        const __m128i minHi = _mm_min_epu16(_mm_min_epu16(l2, c2), r2);
        const __m128i medMid = Median3(l1, c1, r1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), Median3(maxLo, medMid, minHi));
    }
}

OSTREL_AVX2 void Sort2(__m256i& a, __m256i& b) {
    const __m256i lo = _mm256_min_epu16(a, b);
    b = _mm256_max_epu16(a, b);
    a = lo;
}

OSTREL_AVX2 __m256i Median3(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(_mm256_max_epu16(a, b), c));
}

OSTREL_AVX2 void SortColumn(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, __m256i& lo,
                            __m256i& mid, __m256i& hi) {
    lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    mid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    Sort2(lo, mid);
    Sort2(mid, hi);
    Sort2(lo, mid);
}

__attribute__((target("avx2"))) void MedianRowAvx2(const std::uint16_t* above, const std::uint16_t* row,
                                                   const std::uint16_t* below, std::uint16_t* out) {
    constexpr int kLanes = 16;
    constexpr int kLast = kW - 1 - kLanes;
    for (int x = 1; x < kW - 1; x += kLanes) {
        const int s = std::min(x, kLast);
        __m256i l0, l1, l2, c0, c1, c2, r0, r1, r2;
        SortColumn(above + s - 1, row + s - 1, below + s - 1, l0, l1, l2);
        SortColumn(above + s, row + s, below + s, c0, c1, c2);
        SortColumn(above + s + 1, row + s + 1, below + s + 1, r0, r1, r2);
        const __m256i maxLo = _mm256_max_epu16(_mm256_max_epu16(l0, c0), r0);
        const __m256i minHi = _mm256_min_epu16(_mm256_min_epu16(l2, c2), r2);
        const __m256i medMid = Median3(l1, c1, r1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s), Median3(maxLo, medMid, minHi));
    }
}

#undef OSTREL_SSE41
#undef OSTREL_AVX2

#endif  // OSTREL_MEDIAN_X86

}  // namespace

bool MedianKernelSupported(MedianKernel kernel) {
    switch (kernel) {
        case MedianKernel::Scalar:
            return true;
#ifdef OSTREL_MEDIAN_X86
        case MedianKernel::Sse41:
            return __builtin_cpu_supports("sse4.1") != 0;
        case MedianKernel::Avx2:
            return __builtin_cpu_supports("avx2") != 0;
#else
        case MedianKernel::Sse41:
        case MedianKernel::Avx2:
            return false;
#endif
    }
    return false;
}

namespace detail {

MedianRowKernel medianRowKernel(MedianKernel kernel) {
#ifdef OSTREL_MEDIAN_X86
    if (MedianKernelSupported(kernel)) {
        switch (kernel) {
            case MedianKernel::Avx2:
                return MedianRowAvx2;
            case MedianKernel::Sse41:
                return MedianRowSse41;
            case MedianKernel::Scalar:
                break;
        }
    }
#else
    (void)kernel;
#endif
    return MedianRowScalar;
}

MedianRowKernel bestMedianRowKernel() {
    if (MedianKernelSupported(MedianKernel::Avx2)) {
        return medianRowKernel(MedianKernel::Avx2);
    }
    return medianRowKernel(MedianKernel::Sse41);  // falls back to scalar where SSE4.1 is missing
}

}  // namespace detail
}  // namespace ostrel::image_correction
