#pragma once
// Median filter of one RawFrame, in place (the G-Filter step of an acquired image).
#include <cstdint>
#include <span>

namespace ostrel::image_correction {

// Replaces every pixel of rows r .. 3070 - r and columns r .. 3071 - r by the median of its (2r + 1)^2 window.
// Window values are read from the frame as it was before the call, so no result feeds another; values order as
// unsigned 16-bit numbers. All other pixels keep their values: the first r rows, the last r + 1 rows, the first r
// and the last r columns. A radius of 0, of 1536 or more, or a negative radius leaves the frame as it was, and so
// does a frame shorter than kFramePixels. The result is always 0.
// Radius 1 uses SIMD (AVX2 or SSE4.1, chosen at run time) with a scalar fallback and shares its rows out between
// two threads (the result does not depend on the sharing); larger radii slide a histogram across the frame, so
// their cost grows with the radius, not its square.
int MedianFilter(std::span<std::uint16_t> frame, int radius);

// The same filter done the plain way: every window gathered and sorted. Slow; the yardstick for the fast paths.
int medianFilterReference(std::span<std::uint16_t> frame, int radius);

// The instruction sets the radius-1 kernel can run on; exposed so tests can check each one against the reference.
enum class MedianKernel { Scalar, Sse41, Avx2 };
bool medianKernelSupported(MedianKernel kernel);
// The widest kernel this processor runs.
MedianKernel fastestMedianKernel();
// Radius-1 filter (on two threads) forced onto one kernel; an unsupported kernel falls back to Scalar. Result 0.
int medianFilter3x3(std::span<std::uint16_t> frame, MedianKernel kernel);

}  // namespace ostrel::image_correction
