#pragma once
// The 3 x 3 median of one row, shared by MedianFilter and ran_no.
#include <cstdint>

#include "median_filter.h"

namespace ostrel::image_correction::detail {

// Writes out[1 .. kFrameWidth - 2] with the medians of the windows centred on row's pixels; above and below are
// the rows either side. out may be the frame row that row was copied from, but none of the inputs.
using MedianRowKernel = void (*)(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                                 std::uint16_t* out);

// The kernel for one instruction set; an unsupported one gives the scalar kernel.
MedianRowKernel medianRowKernel(MedianKernel kernel);
// The fastest kernel this processor runs.
MedianRowKernel bestMedianRowKernel();

}  // namespace ostrel::image_correction::detail
