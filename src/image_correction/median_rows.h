#pragma once
// The 3 x 3 median of one row, shared by MedianFilter and ran_no.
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

}  // namespace ostrel::image_correction::detail
