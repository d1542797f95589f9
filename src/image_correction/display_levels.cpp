#include "display_levels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cpu_dispatch.h"
#include "work_sharing.h"

#ifdef OSTREL_X86
#include <immintrin.h>
#endif

namespace ostrel::image_correction {
namespace {

// With an offset, the largest value the shift still shows as white: (256 << shift) - 1, at most 65535. Brightening
// then saturates at white instead of wrapping round to dark greys.
std::int64_t brightCeiling(int shift) {
    return shift >= 8 ? 65535 : (std::int64_t{256} << std::max(shift, 0)) - 1;
}

void convertPixels(const std::uint8_t* raw, std::uint8_t* out, std::size_t pixels, const DisplayTable& table) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels make 24 output bytes: three 64-bit stores instead of 24 byte stores.
        for (; i + 8 <= pixels; i += 8) {
            std::uint64_t g[8];
            for (int k = 0; k < 8; ++k) {
                const std::size_t at = 2 * (i + static_cast<std::size_t>(k));
                g[k] = table[static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8))];
            }
            const std::uint64_t w0 = g[0] * 0x010101u | (g[1] * 0x010101u) << 24 | (g[2] * 0x0101u) << 48;
            const std::uint64_t w1 = g[2] | (g[3] * 0x010101u) << 8 | (g[4] * 0x010101u) << 32 | g[5] << 56;
            const std::uint64_t w2 = g[5] * 0x0101u | (g[6] * 0x010101u) << 16 | (g[7] * 0x010101u) << 40;
            std::uint8_t* dst = out + 3 * i;
            std::memcpy(dst, &w0, 8);
            std::memcpy(dst + 8, &w1, 8);
            std::memcpy(dst + 16, &w2, 8);
        }
    }
    for (; i < pixels; ++i) {
        const std::uint8_t g = table[static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8))];
        out[3 * i] = g;
        out[3 * i + 1] = g;
        out[3 * i + 2] = g;
    }
}

#ifdef OSTREL_X86

// The level rule in 16-bit lanes. The offset is a saturating add or subtract of at most 65535 and a cap at the
// bright ceiling; the shift a 16-bit shift (16 and more give 0). With w = v - 128 and a contrast c, the contrast result
// v + trunc(w * c / 100) equals
//     128 + sign(w) * floor((|w| * (100 + c) + bias) / 100)      bias 0 for c > 0, 99 for c < 0
// (for c < 0 the truncation rounds the shrinking side up, hence the ceiling). The result is monotonic in v, so v is
// first held to `ceiling`, the point from which it clamps at 255 anyway: 256 for c > 0, 128 + 12700 / (100 + c) + 1
// for c < 0. That keeps |w| * (100 + c) + bias below 25,800, where a multiply-high by 41944 and a shift by 22
// divide by 100 exactly, and the unsigned saturating pack to bytes does the clamp to 0 .. 255.
struct LaneParams {
    bool bright = false;
    bool brightUp = false;
    std::uint16_t brightStep = 0;
    std::uint16_t brightCeiling = 0;
    int shift = 0;
    bool contrast = false;
    std::uint16_t gain = 0;
    std::uint16_t bias = 0;
    std::uint16_t ceiling = 0;
};

constexpr std::uint16_t kDivideBy100Multiplier = 41944;
constexpr int kDivideBy100Shift = 6;  // after the multiply-high's 16

bool lanesHandle(const DisplaySettings& s) {
    return s.contrastValue >= -100 && s.contrastValue <= 100;
}

LaneParams laneParamsFor(const DisplaySettings& s) {
    LaneParams p;
    p.bright = s.brightValue != 0;
    p.brightUp = s.brightValue > 0;
    const std::int64_t step = s.brightValue > 0 ? std::int64_t{s.brightValue} : -std::int64_t{s.brightValue};
    p.brightStep = static_cast<std::uint16_t>(std::min<std::int64_t>(step, 65535));
    p.brightCeiling = static_cast<std::uint16_t>(brightCeiling(s.normalizationShift));
    p.shift = std::clamp(s.normalizationShift, 0, 16);
    p.contrast = s.contrastValue != 0;
    const int c = s.contrastValue;
    p.gain = static_cast<std::uint16_t>(100 + c);
    p.bias = c > 0 ? 0 : 99;
    p.ceiling = (c > 0 || c == -100) ? 256 : static_cast<std::uint16_t>(128 + 12700 / (100 + c) + 1);
    return p;
}

void finishScalar(const std::uint8_t* raw, std::uint8_t* out, std::size_t from, std::size_t pixels,
                  const DisplaySettings& settings) {
    for (std::size_t i = from; i < pixels; ++i) {
        const std::uint8_t g = displayLevel(static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)), settings);
        std::memset(out + 3 * i, g, 3);
    }
}

#define OSTREL_AVX2 __attribute__((target("avx2")))
#define OSTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// One variant per combination of the two optional steps, so the loop carries no test.
template <bool Bright, bool BrightUp, bool Contrast>
OSTREL_AVX2 std::size_t convertAvx2(const std::uint8_t* raw, std::uint8_t* out, std::size_t pixels,
                                    const LaneParams& p) {
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m256i step = _mm256_set1_epi16(static_cast<short>(p.brightStep));
    const __m256i top = _mm256_set1_epi16(static_cast<short>(p.brightCeiling));
    const __m256i ceiling = _mm256_set1_epi16(static_cast<short>(p.ceiling));
    const __m256i pivot = _mm256_set1_epi16(128);
    const __m256i gain = _mm256_set1_epi16(static_cast<short>(p.gain));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(p.bias));
    const __m256i divide = _mm256_set1_epi16(static_cast<short>(kDivideBy100Multiplier));
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 2 * i));
        if constexpr (Bright) {
            v = BrightUp ? _mm256_adds_epu16(v, step) : _mm256_subs_epu16(v, step);
            v = _mm256_min_epu16(v, top);
        }
        v = _mm256_srl_epi16(v, shift);
        if constexpr (Contrast) {
            const __m256i w = _mm256_sub_epi16(_mm256_min_epu16(v, ceiling), pivot);
            const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(w), gain), bias);
            const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(t, divide), kDivideBy100Shift);
            v = _mm256_add_epi16(_mm256_sign_epi16(q, w), pivot);
        } else {
            v = _mm256_and_si256(v, lowByte);
        }
        const __m128i grey = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        std::uint8_t* dst = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(grey, spread0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_shuffle_epi8(grey, spread1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_shuffle_epi8(grey, spread2));
    }
    return i;
}

// The byte indexes that spread 32 grey bytes over 96 output bytes, three per pixel.
struct SpreadIndexes {
    alignas(32) std::uint8_t bytes[3][32];
    constexpr SpreadIndexes() : bytes{} {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 32; ++j) {
                bytes[k][j] = static_cast<std::uint8_t>((32 * k + j) / 3);
            }
        }
    }
};
constexpr SpreadIndexes kSpread{};

template <bool Bright, bool BrightUp, bool Contrast>
OSTREL_AVX512 std::size_t convertAvx512(const std::uint8_t* raw, std::uint8_t* out, std::size_t pixels,
                                        const LaneParams& p) {
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m512i step = _mm512_set1_epi16(static_cast<short>(p.brightStep));
    const __m512i top = _mm512_set1_epi16(static_cast<short>(p.brightCeiling));
    const __m512i ceiling = _mm512_set1_epi16(static_cast<short>(p.ceiling));
    const __m512i pivot = _mm512_set1_epi16(128);
    const __m512i gain = _mm512_set1_epi16(static_cast<short>(p.gain));
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(p.bias));
    const __m512i divide = _mm512_set1_epi16(static_cast<short>(kDivideBy100Multiplier));
    const __m512i lowByte = _mm512_set1_epi16(0xFF);
    const __m512i zero = _mm512_setzero_si512();
    const __m256i spread0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.bytes[0]));
    const __m256i spread1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.bytes[1]));
    const __m256i spread2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.bytes[2]));
    // The all-lanes masked forms: the plain ones start from an undefined register, which GCC 12 warns about.
    constexpr __mmask32 kAll = ~__mmask32{0};
    std::size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
        __m512i v = _mm512_loadu_si512(raw + 2 * i);
        if constexpr (Bright) {
            v = BrightUp ? _mm512_adds_epu16(v, step) : _mm512_subs_epu16(v, step);
            v = _mm512_min_epu16(v, top);
        }
        v = _mm512_srl_epi16(v, shift);
        if constexpr (Contrast) {
            const __m512i w = _mm512_sub_epi16(_mm512_min_epu16(v, ceiling), pivot);
            const __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_abs_epi16(w), gain), bias);
            __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(t, divide), kDivideBy100Shift);
            q = _mm512_mask_sub_epi16(q, _mm512_movepi16_mask(w), zero, q);
            v = _mm512_max_epi16(_mm512_add_epi16(q, pivot), zero);  // the byte pack saturates unsigned
        } else {
            v = _mm512_and_si512(v, lowByte);
        }
        const __m256i grey = _mm512_maskz_cvtusepi16_epi8(kAll, v);
        std::uint8_t* dst = out + 3 * i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_maskz_permutexvar_epi8(kAll, spread0, grey));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_maskz_permutexvar_epi8(kAll, spread1, grey));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_maskz_permutexvar_epi8(kAll, spread2, grey));
    }
    return i;
}

#undef OSTREL_AVX2
#undef OSTREL_AVX512

using LaneKernel = std::size_t (*)(const std::uint8_t*, std::uint8_t*, std::size_t, const LaneParams&);

template <template <bool, bool, bool> class Pick>
LaneKernel choose(const LaneParams& p) {
    if (!p.bright) {
        return p.contrast ? Pick<false, false, true>::kKernel : Pick<false, false, false>::kKernel;
    }
    if (p.brightUp) {
        return p.contrast ? Pick<true, true, true>::kKernel : Pick<true, true, false>::kKernel;
    }
    return p.contrast ? Pick<true, false, true>::kKernel : Pick<true, false, false>::kKernel;
}

template <bool B, bool U, bool C>
struct PickAvx2 {
    static constexpr LaneKernel kKernel = convertAvx2<B, U, C>;
};
template <bool B, bool U, bool C>
struct PickAvx512 {
    static constexpr LaneKernel kKernel = convertAvx512<B, U, C>;
};

#endif  // OSTREL_X86

// convert(from, n) over pieces of the pixels, shared between two threads: every pixel is converted on its own, so
// the bytes do not depend on the pieces. The picture is built on the UI thread, which this halves.
constexpr std::size_t kPieceBlock = 1024;

template <typename Convert>
void inPieces(std::size_t pixels, const Convert& convert) {
    const std::size_t blocks = (pixels + kPieceBlock - 1) / kPieceBlock;
    shareWork(std::size_t{0}, blocks, [&](int, std::size_t first, std::size_t last) {
        const std::size_t from = first * kPieceBlock;
        convert(from, std::min(pixels, last * kPieceBlock) - from);
    });
}

}  // namespace

std::uint8_t displayLevel(std::uint16_t raw, const DisplaySettings& settings) {
    std::int64_t v = raw;
    if (settings.brightValue != 0) {
        v = std::clamp<std::int64_t>(v + settings.brightValue, 0, brightCeiling(settings.normalizationShift));
    }
    const int shift = std::max(settings.normalizationShift, 0);
    v = shift >= 32 ? 0 : v >> shift;  // v is never negative here
    if (settings.contrastValue != 0) {
        // C++ division truncates toward zero, as the contrast rule wants.
        v = std::clamp<std::int64_t>(v + (v - 128) * settings.contrastValue / 100, 0, 255);
    }
    return static_cast<std::uint8_t>(v & 0xFF);
}

DisplayTable::DisplayTable(const DisplaySettings& settings) {
    for (std::size_t raw = 0; raw < levels_.size(); ++raw) {
        levels_[raw] = displayLevel(static_cast<std::uint16_t>(raw), settings);
    }
}

bool displayKernelSupported(DisplayKernel kernel) {
    switch (kernel) {
        case DisplayKernel::Table:
            return true;
#ifdef OSTREL_X86
        case DisplayKernel::Avx2:
            return cpuFeatures().avx2;
        case DisplayKernel::Avx512:
            return cpuFeatures().avx512Vbmi;
#else
        case DisplayKernel::Avx2:
        case DisplayKernel::Avx512:
            return false;
#endif
    }
    return false;
}

void convertToGrey(const std::uint8_t* raw, std::uint8_t* display, std::size_t pixels, const DisplayTable& table) {
    inPieces(pixels,
             [&](std::size_t from, std::size_t n) { convertPixels(raw + 2 * from, display + 3 * from, n, table); });
}

void convertToGrey(const std::uint8_t* raw, std::uint8_t* display, std::size_t pixels, const DisplaySettings& settings,
                   DisplayKernel kernel) {
#ifdef OSTREL_X86
    if (kernel != DisplayKernel::Table && lanesHandle(settings) && displayKernelSupported(kernel)) {
        const LaneParams params = laneParamsFor(settings);
        const LaneKernel convert =
            kernel == DisplayKernel::Avx512 ? choose<PickAvx512>(params) : choose<PickAvx2>(params);
        inPieces(pixels, [&](std::size_t from, std::size_t n) {
            const std::uint8_t* in = raw + 2 * from;
            std::uint8_t* out = display + 3 * from;
            finishScalar(in, out, convert(in, out, n, params), n, settings);
        });
        return;
    }
#else
    (void)kernel;
#endif
    const DisplayTable table(settings);
    convertToGrey(raw, display, pixels, table);
}

DisplayKernel fastestDisplayKernel() {
    static const DisplayKernel best = displayKernelSupported(DisplayKernel::Avx512) ? DisplayKernel::Avx512
                                      : displayKernelSupported(DisplayKernel::Avx2) ? DisplayKernel::Avx2
                                                                                    : DisplayKernel::Table;
    return best;
}

}  // namespace ostrel::image_correction
