#pragma once
// Presentation scaling: the console shows pixel values shifted right by 7, so the frame is brought into 0 .. 32767.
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
// AV's scaling of a whole frame whose full-range histogram (65,536 counts) is at hand.
void scaleForPresentation(std::uint16_t* frame, const std::vector<std::uint32_t>& counts);
}  // namespace detail

}  // namespace ostrel::image_correction
