#pragma once
// The image-correction library: every pixel kernel the correction chain calls.
#include "bad_pixel_replacement.h"
#include "correction_frame.h"
#include "frame_average.h"
#include "gain_offset.h"
#include "impulse_noise.h"
#include "interpolated_gain.h"
#include "median_filter.h"
#include "pixel_histogram.h"
#include "presentation_scale.h"
#include "rotation.h"
#include "sharpen.h"
