#pragma once
// The post-processing of a corrected frame: impulse noise suppression, edge enhancement and presentation scaling.
#include <cstdint>
#include <span>

#include "correction_frame.h"

namespace ostrel::image_correction {

// ran_no(frame, k), sh_val(frame), AV(frame) and MY_Rotate(frame, quarterTurns), one after the other, to the bit,
// in two passes over the frame: the two stencils and AV's histogram (each row suppressed, sharpened and counted
// while it is in the cache), then AV's mapping as the rotation moves each pixel. A status other than Done is the
// first step's that was not done, as the separate calls give it; when the fused passes cannot have their working
// storage, the separate calls run instead.
CorrectionStatus postProcess(std::span<std::uint16_t> frame, double k, int quarterTurns = 0);

}  // namespace ostrel::image_correction
