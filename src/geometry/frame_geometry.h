#pragma once
// Sizes shared by every part that touches a frame: the link, the kernels, the stages and the picture.
// Standard library only, so every folder can include it.
#include <cstddef>

namespace ostrel {

inline constexpr int kFrameWidth = 3072;
inline constexpr int kFrameHeight = 3072;
inline constexpr std::size_t kFramePixels = std::size_t{kFrameWidth} * kFrameHeight;  // 9,437,184
inline constexpr std::size_t kRawFrameBytes = kFramePixels * 2;                       // 18,874,368
inline constexpr std::size_t kFrameBufferBytes = 19'000'000;         // AcquisitionBuffer and the page's frame buffers
inline constexpr std::size_t kDisplayFrameBytes = kFramePixels * 3;  // 28,311,552
inline constexpr int kBandRows = 512;
inline constexpr int kBandCount = kFrameHeight / kBandRows;  // 6
// The band number that stands for the whole frame in a display build.
inline constexpr int kWholeFrameBand = 255;

static_assert(kRawFrameBytes == 18'874'368);
static_assert(kDisplayFrameBytes == 28'311'552);

}  // namespace ostrel
