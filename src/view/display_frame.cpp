#include "display_frame.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frame_geometry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_DISPLAY_X86 1
#endif

namespace ostrel::view {
namespace {

constexpr std::int64_t kBrightCeiling = 16383;

void ConvertPixels(const std::uint8_t* raw, std::uint8_t* out, std::size_t pixels, const DisplayTable& table) {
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

#ifdef OSTREL_DISPLAY_X86

// The level rule computed 16 pixels at a time. Exact for contrast -100 .. 100: (v - 128) * c stays below 2^23 in
// magnitude, so it is exact as a float, and a non-integer quotient by 100 lies at least 0.01 from an integer, far
// more than the float's rounding, so truncating the float quotient truncates the true one.
struct SimdParams {
    bool bright = false;
    std::int32_t brightValue = 0;  // held to +-65536: beyond that every sum clamps the same way
    int shift = 0;                 // 0 .. 32; 32 and more give 0
    bool contrast = false;
    std::int32_t contrastValue = 0;
};

bool SimdHandles(const DisplaySettings& s) {
    return s.contrastValue >= -100 && s.contrastValue <= 100;
}

SimdParams SimdParamsFor(const DisplaySettings& s) {
    SimdParams p;
    p.bright = s.brightValue != 0;
    p.brightValue = std::clamp<std::int32_t>(s.brightValue, -65536, 65536);
    p.shift = std::clamp(s.normalizationShift, 0, 32);
    p.contrast = s.contrastValue != 0;
    p.contrastValue = s.contrastValue;
    return p;
}

__attribute__((target("avx2"), always_inline)) inline __m256i LevelsAvx2(__m256i v, const SimdParams& p,
                                                                         __m128i shift) {
    if (p.bright) {
        v = _mm256_add_epi32(v, _mm256_set1_epi32(p.brightValue));
        v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(16383));
    }
    v = _mm256_srl_epi32(v, shift);
    if (p.contrast) {
        const __m256i t =
            _mm256_mullo_epi32(_mm256_sub_epi32(v, _mm256_set1_epi32(128)), _mm256_set1_epi32(p.contrastValue));
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(t), _mm256_set1_ps(100.0f)));
        v = _mm256_add_epi32(v, q);
        v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    }
    return _mm256_and_si256(v, _mm256_set1_epi32(0xFF));
}

__attribute__((target("avx2"))) std::size_t ConvertPixelsAvx2(const std::uint8_t* raw, std::uint8_t* out,
                                                              std::size_t pixels, const SimdParams& p) {
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 2 * i));
        const __m256i lo = LevelsAvx2(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(words)), p, shift);
        const __m256i hi = LevelsAvx2(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1)), p, shift);
        const __m256i halves = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        const __m128i grey = _mm_packus_epi16(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
        std::uint8_t* dst = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(grey, spread0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_shuffle_epi8(grey, spread1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_shuffle_epi8(grey, spread2));
    }
    return i;
}

#endif  // OSTREL_DISPLAY_X86

bool BandRows(int band, std::size_t& firstRow, std::size_t& rows) {
    if (band == kWholeFrameBand) {
        firstRow = 0;
        rows = kFrameHeight;
        return true;
    }
    if (band >= 0 && band < kBandCount) {
        firstRow = static_cast<std::size_t>(band) * kBandRows;
        rows = kBandRows;
        return true;
    }
    return false;
}

}  // namespace

std::uint8_t DisplayLevel(std::uint16_t raw, const DisplaySettings& settings) {
    std::int64_t v = raw;
    if (settings.brightValue != 0) {
        v = std::clamp<std::int64_t>(v + settings.brightValue, 0, kBrightCeiling);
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
        levels_[raw] = DisplayLevel(static_cast<std::uint16_t>(raw), settings);
    }
}

BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplayTable& table) {
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    if (!BandRows(band, firstRow, rows)) {
        return BuildStatus::InvalidBand;
    }
    if (raw.size() < kRawFrameBytes || display.size() < kDisplayFrameBytes) {
        return BuildStatus::BufferTooSmall;
    }
    const std::size_t firstPixel = firstRow * kFrameWidth;
    ConvertPixels(raw.data() + 2 * firstPixel, display.data() + 3 * firstPixel, rows * kFrameWidth, table);
    return BuildStatus::Built;
}

BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings) {
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    if (!BandRows(band, firstRow, rows)) {
        return BuildStatus::InvalidBand;  // checked before any work: a stray band costs nothing
    }
    if (raw.size() < kRawFrameBytes || display.size() < kDisplayFrameBytes) {
        return BuildStatus::BufferTooSmall;
    }
#ifdef OSTREL_DISPLAY_X86
    if (SimdHandles(settings) && __builtin_cpu_supports("avx2")) {
        const std::size_t firstPixel = firstRow * kFrameWidth;
        const std::size_t pixels = rows * kFrameWidth;
        const std::uint8_t* src = raw.data() + 2 * firstPixel;
        std::uint8_t* dst = display.data() + 3 * firstPixel;
        const std::size_t done = ConvertPixelsAvx2(src, dst, pixels, SimdParamsFor(settings));
        for (std::size_t i = done; i < pixels; ++i) {
            const std::uint8_t g =
                DisplayLevel(static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)), settings);
            std::memset(dst + 3 * i, g, 3);
        }
        return BuildStatus::Built;
    }
#endif
    const DisplayTable table(settings);
    return BuildDisplayFrame(raw, display, band, table);
}

std::string AcquisitionTimeText(const platform::LocalDateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    return text;
}

}  // namespace ostrel::view
