#pragma once
// Mild edge enhancement after correction.
#include <cstdint>
#include <span>

#include "correction_frame.h"

namespace ostrel::image_correction {

// Unsharp mask with half strength: out = p + (p - blur) / 2, where blur is the 3 x 3 binomial mean
// ([1 2 1; 2 4 2; 1 2 1] / 16) of the frame as it was before the call. In whole numbers
// out = p + floor((16 p - S + 16) / 32), S the weighted window sum, i.e. the half-strength correction rounded with
// halves up; then clamped to 0 .. 65535. Rows 1 .. 3070 and columns 1 .. 3070 are enhanced; the outermost rows and
// columns keep their values. Flat areas and straight ramps are left exactly as they are. Runs on two threads.
CorrectionStatus sh_val(std::span<std::uint16_t> frame);

}  // namespace ostrel::image_correction
