#pragma once
// The post-processing of a corrected frame: impulse noise suppression, edge enhancement and presentation scaling.
#include <cstdint>
#include <span>

#include "correction_frame.h"

namespace ostrel::image_correction {

// ran_no(frame, k), sh_val(frame) and AV(frame), one after the other, to the bit: the two stencils and AV's
// histogram in one pass over the frame (each row suppressed, sharpened and counted while it is in the cache), then
// AV's scaling. A status other than Done is the first step's that was not done, as the three calls give it; when
// the fused pass cannot have its working storage, the three calls run instead.
CorrectionStatus postProcess(std::span<std::uint16_t> frame, double k);

}  // namespace ostrel::image_correction
