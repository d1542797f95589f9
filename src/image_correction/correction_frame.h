#pragma once
// The frame every kernel of this library works on, and the status each one returns.
// The library depends on nothing but the standard library and the header of the frame's sizes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame_geometry.h"

namespace ostrel::image_correction {

using ostrel::kFrameHeight;
using ostrel::kFramePixels;
using ostrel::kFrameWidth;
using ostrel::kRawFrameBytes;

enum class CorrectionStatus {
    Done,                // the frame was processed (which may leave it unchanged, e.g. mode 0)
    FrameTooShort,       // the frame span holds fewer than kFramePixels pixels; nothing was touched
    ReferenceTooShort,   // a bright or dark reference holds fewer than kFramePixels pixels; frame untouched
    InvalidArgument,     // a mode or factor outside its range; frame untouched
    ReferencesUnusable,  // no pixel of the references gives a positive gain; frame untouched
    NotPrepared,         // a prepared form was applied before a successful preparation; frame untouched
    MapMissing,          // the bad pixel map cannot be opened or read; frame untouched
    MapWrongSize,        // the bad pixel map is not exactly kRawFrameBytes long; frame untouched
    MapInvalid,          // the bad pixel map holds entries other than 0 and 1; frame untouched
    OutOfMemory,         // working storage could not be had; frame untouched
};

// A short English text for logs ("bad pixel map missing", ...).
const char* statusText(CorrectionStatus status);

// Every kernel takes spans of any size: a longer span (a 19,000,000-byte page buffer) is used for its first
// kFramePixels pixels, a shorter one is refused.
inline bool holdsFrame(std::span<const std::uint16_t> pixels) {
    return pixels.size() >= kFramePixels;
}

}  // namespace ostrel::image_correction
