#pragma once
// Presentation scaling: the console shows pixel values shifted right by 7, so the frame is brought into 0 .. 32767.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

// Maps the frame's 0.5 % to 99.5 % range linearly onto 0 .. 32767:
//   out = clamp(round((v - lo) * 32767 / (hi - lo)), 0, 32767)
// where lo is the value of rank ceil(0.005 N) and hi of rank ceil(0.995 N) among the N = 9,437,184 pixels sorted
// in ascending order; rounding is to nearest, halves up. The darkest and brightest 0.5 % therefore saturate at 0
// and 32767. When lo equals hi (a flat frame) pixels below it become 0, above it 32767, and those equal to it the
// mid grey 16384. Every output lies in 0 .. 32767. Runs on two threads.
CorrectionStatus AV(std::span<std::uint16_t> frame);

namespace detail {

inline constexpr int kPresentationTopLevel = 32767;
inline constexpr float kPresentationTop = static_cast<float>(kPresentationTopLevel);

// AV's mapping of one frame, worked out from its full-range histogram (65,536 counts).
struct PresentationMap {
    bool flat = false;  // lo == hi: below the level 0, at it 16384, above it 32767
    std::uint16_t level = 0;
    float low = 0.0f;
    float scale = 0.0f;
};
PresentationMap presentationMap(const std::vector<std::uint32_t>& counts);

// The mapping of one pixel; inline, so every pass that maps pixels (AV's own, the rotation's) does the same
// arithmetic in the same order. The value is truncated before it is clamped, which gives what clamping in float
// and truncating gives, in integer instructions: |v| stays below 65535 * 32767 < 2^31 (scale is at most 32767), so
// the truncation is exact.
[[gnu::always_inline]] inline std::uint16_t scaledLevel(float low, float scale, std::uint16_t p) {
    const float v = (static_cast<float>(p) - low) * scale + 0.5f;
    return static_cast<std::uint16_t>(std::clamp(static_cast<int>(v), 0, kPresentationTopLevel));
}
[[gnu::always_inline]] inline std::uint16_t splitLevel(std::uint16_t level, std::uint16_t p) {
    return static_cast<std::uint16_t>(p < level ? 0 : (p > level ? kPresentationTopLevel : 16384));
}

// n pixels mapped from one place to another.
[[gnu::always_inline]] inline void mapPixels(const PresentationMap& m, const std::uint16_t* __restrict from,
                                             std::uint16_t* __restrict to, std::size_t n) {
    if (m.flat) {
        const std::uint16_t level = m.level;
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = splitLevel(level, from[i]);
        }
    } else {
        const float low = m.low;
        const float scale = m.scale;
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = scaledLevel(low, scale, from[i]);
        }
    }
}

// AV's mapping applied to a whole frame.
void mapFrame(std::uint16_t* frame, const PresentationMap& map);

}  // namespace detail

}  // namespace ostrel::image_correction
