#pragma once
// Impulse noise suppression (isolated hot and cold pixels) after correction.
#include <cstdint>
#include <span>

#include "correction_frame.h"

namespace ostrel::image_correction {

// A pixel whose value departs from the median of its 3 x 3 window by more than k robust standard deviations takes
// that median. The deviation is the frame's noise: sigma = 1.4826 x the median absolute departure of pixels from
// their 3 x 3 medians (the scaled MAD, equal to the standard deviation for Gaussian departures), measured on every
// sixteenth row (rows 1, 17, 33, ...; about 590,000 pixels), and never below one grey level, so a noise-free
// frame still keeps departures of up to k levels. Windows read the frame as it was before the call. Rows 1 .. 3070
// and columns 1 .. 3070 are examined; the outermost rows and columns keep their values. k must be finite and 0 or
// more (InvalidArgument otherwise, frame untouched). Runs on two threads.
CorrectionStatus ran_no(std::span<std::uint16_t> frame, double k);

}  // namespace ostrel::image_correction
