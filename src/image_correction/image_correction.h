#pragma once
// The image-correction library: every pixel kernel of the console, the one CPU-feature dispatch and the one
// work-sharing helper they use.
#include "bad_pixel_marking.h"
#include "bad_pixel_replacement.h"
#include "correction_frame.h"
#include "cpu_dispatch.h"
#include "display_levels.h"
#include "gain_offset.h"
#include "impulse_noise.h"
#include "level_counts.h"
#include "median_filter.h"
#include "pixel_histogram.h"
#include "post_processing.h"
#include "presentation_scale.h"
#include "rotation.h"
#include "sharpen.h"
#include "work_sharing.h"
