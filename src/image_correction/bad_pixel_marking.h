#pragma once
// The bad pixel map of a bright and a dark frame, as a pure computation: two frames and the operator's thresholds
// in, one map out (1 marks a bad pixel, 0 a good one; RawFrame pixel order).
//
// A pixel (row r, column c) is marked when any of these holds:
//   dark     d < MD - DL or d > MD + DH (signed integers), MD the dark frame's median;
//   seam     r is 512, 1024, 1536, 2048 or 2560 (the whole row);
//   interior (72 <= r, c <= 3000) b < m * (1 - L / 100) or b > m * (1 + H / 100), m the median of the 3 x 3
//            bright neighbourhood;
//   border   (not interior, not the outer ring r or c = 0 or 3071) b < MB - MB * L or b > MB + MB * H, with L and
//            H the plain factors entered and MB the bright frame's median.
// The bright tests are computed in double precision and compare strictly; the outer ring only gets the dark test.
#include <cstdint>
#include <span>

namespace ostrel::image_correction {

struct BadPixelThresholds {
    float brightHigh = 25.0f;      // H, percent (edit 1025)
    float brightLow = 25.0f;       // L, percent (edit 1026)
    std::uint32_t darkHigh = 900;  // DH (edit 1027)
    std::uint32_t darkLow = 900;   // DL (edit 1028)
};

// Pixels at this value or above count as this value in the frame medians.
inline constexpr int kFrameMedianCap = 16363;

// The first level at which the running count of pixels reaches half the frame, values above 16,363 counting as
// 16,363 (so the median is at most 16,363). Reads the first kFramePixels pixels; a shorter frame gives 0.
int frameMedian(std::span<const std::uint16_t> frame);

// Fills `map` (kFramePixels entries, each 0 or 1) from the first kFramePixels pixels of each frame. False, with
// the map untouched, when a span is shorter than that. Uses AVX2 where the processor has it, and two threads.
bool buildBadPixelMap(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                      const BadPixelThresholds& thresholds, std::span<std::uint16_t> map);

// The row kernels buildBadPixelMap chooses from; exposed so tests can hold each one to the reference.
enum class BadPixelKernel { Scalar, Avx2 };
bool badPixelKernelSupported(BadPixelKernel kernel);
// buildBadPixelMap forced onto one kernel; an unsupported kernel falls back to Scalar.
bool buildBadPixelMap(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                      const BadPixelThresholds& thresholds, std::span<std::uint16_t> map, BadPixelKernel kernel);

// The same map done the plain way, pixel by pixel on one thread: nine values sorted for every inner pixel, every
// bound computed where it is used. Slow (about a second); the yardstick for the fast kernels. When `rows` names
// rows, only those rows of the map are written (the medians always come from the whole frames).
bool buildBadPixelMapReference(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark,
                               const BadPixelThresholds& thresholds, std::span<std::uint16_t> map,
                               std::span<const int> rows = {});

}  // namespace ostrel::image_correction
