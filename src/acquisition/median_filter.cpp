/*
 * Replaces each inner pixel of a 16-bit frame by the median of the square window around it, in
 * place. MedianFilter picks the way by radius: radius 1 goes to a row kernel chosen at run time
 * from what the processor can do, larger radii to a histogram that slides over a copy of the
 * frame. A border as wide as the radius keeps its values, and at the bottom one row more.
 * MedianFilterReference works out each window separately with the same bounds and rank, so its
 * result can be compared pixel by pixel with the fast paths.
 */
#include "median_filter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "frame_geometry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_MEDIAN_X86 1
#endif

namespace ostrel::acquisition {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;

// Rows r .. 3070 - r are empty beyond radius 1535; radius 0 is the identity.
bool FiltersAnything(std::span<std::uint16_t> frame, int radius) {
    // At radius 1535 the first and the last filtered row are both 1535 (3072 - 2 - 1535), so one
    // row is left; a radius of 1536 would have none. A frame with too few pixels is refused here,
    // before any copy reads kFramePixels values from it.
    return frame.size() >= kFramePixels && radius >= 1 && radius <= (kH - 2) / 2;
}

// ---------------------------------------------------------------------------------------------------------------
// Radius 1. Each 3 x 3 median comes from the three vertically sorted columns of its window: the largest of the
// column minima, the median of the column middles and the smallest of the column maxima; their median is the
// window's. Rows are produced top to bottom straight into the frame; the original of the row being written and of
// the one above it are kept in two row copies, so no full-frame scratch is needed.

using RowKernel = void (*)(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                           std::uint16_t* out);

inline void Sort2(std::uint16_t& a, std::uint16_t& b) {
    const std::uint16_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// For 5, 9, 7 this is max(5, min(9, 7)) = 7. It is written with minimum and maximum alone, so the
// vector versions below can use the same formula.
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
        // With the columns 1 2 3, 4 5 6 and 7 8 9 the three candidates are 7, 5 and 3, and their
        // median 5 is that of all nine values.
        out[x] = Median3(maxLo, medMid, minHi);
    }
}

#ifdef OSTREL_MEDIAN_X86

// The attributes let these helpers use instructions that the rest of the file may not be built
// for. They are inlined into kernels with the same target, and those kernels may run only after
// KernelFor has checked the processor.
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

// Sorts eight neighbouring columns at once, one per 16-bit lane. Unaligned loads are needed
// because callers pass shifted starts such as s - 1 and s + 1.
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
    // That is kW - 17: the right-hand load then covers kW - 16 .. kW - 1 and the store ends at kW
    // - 2, so the edge pixel stays untouched.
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

// A kernel the processor lacks falls back to the scalar one, so a caller may name any kernel and
// still get the same picture.
RowKernel KernelFor(MedianKernel kernel) {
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

MedianKernel BestKernel() {
    if (MedianKernelSupported(MedianKernel::Avx2)) {
        return MedianKernel::Avx2;
    }
    if (MedianKernelSupported(MedianKernel::Sse41)) {
        return MedianKernel::Sse41;
    }
    return MedianKernel::Scalar;
}

void Filter3x3(std::uint16_t* frame, RowKernel kernel) {
    // Row 0 is never written, so the first "above" is the frame itself.
    std::vector<std::uint16_t> copies(2 * std::size_t{kW});
    std::uint16_t* above = copies.data();
    std::uint16_t* current = copies.data() + kW;
    std::memcpy(above, frame, kW * sizeof(std::uint16_t));
    for (int y = 1; y <= kH - 3; ++y) {  // rows 1 .. 3069: the last two rows stay as they are
        std::uint16_t* out = frame + std::size_t{kW} * y;
        // The copy must come before the kernel, which overwrites this row while it needs the old
        // values. The row below can be read from the frame itself, as it is not filtered until the
        // next pass.
        std::memcpy(current, out, kW * sizeof(std::uint16_t));
        kernel(above, current, out + kW, out);
        std::swap(above, current);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Larger radii: one window walks the frame row by row, turning at each row's end, and a histogram of its values
// follows it; every step adds and removes one window side. The median is tracked as the bin holding the middle
// rank, moved by whole 256-value blocks where it can, so sparse histograms stay cheap to walk.

class WindowHistogram {
public:
    // The rank counts from zero: a 5 x 5 window has 25 values and rank 12, which is the 13th
    // smallest.
    explicit WindowHistogram(std::uint32_t middleRank) : rank_(middleRank), fine_(65536, 0) {}

    void add(std::uint16_t v) {
        ++fine_[v];
        ++coarse_[v >> 8];
        below_ += v < median_ ? 1 : 0;
    }
    // The value must be in the window, or the unsigned counts would wrap round.
    void remove(std::uint16_t v) {
        --fine_[v];
        --coarse_[v >> 8];
        below_ -= v < median_ ? 1 : 0;
    }

    // below_ counts the values under median_; the median bin is the one where the middle rank falls.
    std::uint16_t median() {
        while (below_ > rank_) {
            if ((median_ & 255u) == 0) {
                // median_ cannot be 0 here, because nothing lies below 0 and below_ would be 0
                // too, so the index stays valid.
                const std::uint32_t block = coarse_[(median_ >> 8) - 1];
                // Jumps a whole block only if the rank still lies beneath it. With rank 12, below_
                // 20 and 5 values in the block, 15 remain and the jump is made; with 10 values it
                // would pass the median, so the walk goes bin by bin.
                if (below_ - block > rank_) {
                    below_ -= block;
                    median_ -= 256;
                    continue;
                }
            }
            --median_;
            below_ -= fine_[median_];
        }
        // Climbs until the bin at median_ covers the rank. It ends inside the table, since a full
        // window holds more values than rank_.
        while (below_ + fine_[median_] <= rank_) {
            if ((median_ & 255u) == 0 && below_ + coarse_[median_ >> 8] <= rank_) {
                below_ += coarse_[median_ >> 8];
                median_ += 256;
                continue;
            }
            below_ += fine_[median_];
            ++median_;
        }
        return static_cast<std::uint16_t>(median_);
    }

private:
    std::uint32_t rank_;
    std::uint32_t median_ = 0;
    // Invariant: the number of window values smaller than median_.
    std::uint32_t below_ = 0;
    std::vector<std::uint32_t> fine_;
    std::array<std::uint32_t, 256> coarse_{};
};

void FilterHistogram(std::uint16_t* frame, int r) {
    // Windows reach r rows up, into rows already filtered, so all reading is done from this copy.
    const std::vector<std::uint16_t> source(frame, frame + kFramePixels);
    const auto at = [&source](int y, int x) { return source[std::size_t{kW} * y + x]; };
    const int w = 2 * r + 1;
    // For r = 2, w is 5 and the rank 25 / 2 = 12. The largest radius gives 3071 * 3071 = 9431041,
    // well within 32 bits.
    WindowHistogram hist(static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(w) / 2);

    const int firstRow = r;
    // lastRow + r is kH - 2, so the bottom row of the frame enters no window, while the columns
    // run to the right edge.
    const int lastRow = kH - 2 - r;
    const int firstCol = r;
    const int lastCol = kW - 1 - r;
    for (int y = firstRow - r; y <= firstRow + r; ++y) {
        for (int x = firstCol - r; x <= firstCol + r; ++x) {
            hist.add(at(y, x));
        }
    }
    int x = firstCol;
    int step = 1;
    for (int y = firstRow;; ++y) {
        for (;;) {
            frame[std::size_t{kW} * y + x] = hist.median();
            const int next = x + step;
            if (next < firstCol || next > lastCol) {
                break;
            }
            // Going right with r = 2 from x = 10, column 8 leaves and column 13 enters; going left
            // it is 12 and 7.
            const int leaving = step > 0 ? x - r : x + r;
            const int entering = step > 0 ? next + r : next - r;
            for (int wy = y - r; wy <= y + r; ++wy) {
                hist.remove(at(wy, leaving));
                hist.add(at(wy, entering));
            }
            x = next;
        }
        if (y == lastRow) {
            break;
        }
        for (int wx = x - r; wx <= x + r; ++wx) {
            hist.remove(at(y - r, wx));
            hist.add(at(y + 1 + r, wx));
        }
        // Turning back means that the next row starts where this one ended, so the histogram is
        // never refilled.
        step = -step;
    }
}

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

int MedianFilter3x3(std::span<std::uint16_t> frame, MedianKernel kernel) {
    if (FiltersAnything(frame, 1)) {
        Filter3x3(frame.data(), KernelFor(kernel));
    }
    return 0;
}

int MedianFilter(std::span<std::uint16_t> frame, int radius) {
    if (!FiltersAnything(frame, radius)) {
        return 0;
    }
    if (radius == 1) {
        static_cast<void>(MedianFilter3x3(frame, BestKernel()));
    } else {
        FilterHistogram(frame.data(), radius);
    }
    return 0;
}

int MedianFilterReference(std::span<std::uint16_t> frame, int radius) {
    if (!FiltersAnything(frame, radius)) {
        return 0;
    }
    const int r = radius;
    const std::vector<std::uint16_t> source(frame.begin(), frame.begin() + kFramePixels);
    std::vector<std::uint16_t> window;
    window.reserve(static_cast<std::size_t>(2 * r + 1) * static_cast<std::size_t>(2 * r + 1));
    for (int y = r; y <= kH - 2 - r; ++y) {
        for (int x = r; x <= kW - 1 - r; ++x) {
            window.clear();
            for (int wy = y - r; wy <= y + r; ++wy) {
                const std::uint16_t* src = source.data() + std::size_t{kW} * wy;
                window.insert(window.end(), src + x - r, src + x + r + 1);
            }
            // The window size is odd, so size / 2 is the exact middle, and nth_element puts the
            // median there without a full sort.
            const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), middle, window.end());
            frame[std::size_t{kW} * y + x] = *middle;
        }
    }
    return 0;
}

}  // namespace ostrel::acquisition
