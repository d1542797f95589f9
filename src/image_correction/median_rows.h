#pragma once
// Row kernels of the 3 x 3 stencils, shared by MedianFilter, ran_no, sh_val and the fused post-processing.
#include <cstdint>

#include "median_filter.h"

namespace ostrel::image_correction::detail {

// Writes out[1 .. kFrameWidth - 2] with the medians of the windows centred on row's pixels; above and below are
// the rows either side. out may be the frame row that row was copied from, but none of the inputs. The last
// argument is unused.
using MedianRowKernel = void (*)(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                                 std::uint16_t* out, std::uint16_t);

// The same, but out[x] takes the median only where row[x] departs from it by more than limit, and row[x] elsewhere.
using ImpulseRowKernel = void (*)(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                                  std::uint16_t* out, std::uint16_t limit);

// The kernels for one instruction set (an unsupported one gives the scalar kernel), and the fastest this
// processor runs.
MedianRowKernel medianRowKernel(MedianKernel kernel);
MedianRowKernel bestMedianRowKernel();
ImpulseRowKernel impulseRowKernel(MedianKernel kernel);
ImpulseRowKernel bestImpulseRowKernel();

// ran_no's departure limit for a frame: floor(k sigma), sigma from the frame as it is now (impulse_noise.h).
std::uint16_t impulseLimit(const std::uint16_t* frame, double k, MedianKernel kernel);

// sh_val's row: out (a row of its own) from the rows above, at and below (sharpen.h).
void sharpenRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below, std::uint16_t* out);

}  // namespace ostrel::image_correction::detail
