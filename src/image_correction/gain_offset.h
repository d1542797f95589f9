#pragma once
// Offset and gain (flat-field) correction of one frame against a bright and a dark reference.
//
//   mode 0  the frame is left as it is
//   mode 1  gain only:    out = raw * mean(bright) / bright
//   mode 2  offset only:  out = max(raw - dark, 0)
//   mode 3  both:         out = max(raw - dark, 0) * mean(bright - dark) / (bright - dark)
//
// A pixel whose gain cannot be formed (mode 1: bright = 0; mode 3: bright <= dark) is set to 0 and left for the bad
// pixel map; such pixels do not count in the mean. Results are rounded to the nearest integer (halves up) and
// clamped to 0 .. 65535.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

// Per-pixel offsets and gain factors worked out once for a pair of references, then applied to any number of
// frames: the divisions are paid per change of references, not per frame.
class FlatField {
public:
    // Not prepared: apply refuses with NotPrepared.
    FlatField() = default;

    // Works out the correction for mode 0 .. 3 from the first kFramePixels pixels of the references the mode uses
    // (mode 1 bright, mode 2 dark, mode 3 both; mode 0 none, and a reference not used may be of any size). On
    // failure (ReferenceTooShort, InvalidArgument for another mode, ReferencesUnusable when no pixel gives a positive
    // gain, OutOfMemory) the object is left unprepared.
    CorrectionStatus prepare(std::span<const std::uint16_t> bright, std::span<const std::uint16_t> dark, int mode);

    // Corrects the first kFramePixels pixels of frame in place, on two threads.
    CorrectionStatus apply(std::span<std::uint16_t> frame) const;

    bool prepared() const { return prepared_; }
    int mode() const { return mode_; }
    // Pixels whose gain could not be formed (they come out as 0).
    std::size_t unusablePixels() const { return unusable_; }

private:
    bool prepared_ = false;
    int mode_ = 0;
    std::size_t unusable_ = 0;
    std::vector<std::uint16_t> dark_;  // mode 2 and 3
    std::vector<float> gain_;          // mode 1 and 3; 0 for unusable pixels
};

// One-off correction, without the per-pixel tables of FlatField but with the same arithmetic, so both give the
// same frame. Status as for FlatField (FrameTooShort first); on any failure the frame is untouched.
CorrectionStatus GainOffsetCorrection(std::span<std::uint16_t> frame, std::span<const std::uint16_t> bright,
                                      std::span<const std::uint16_t> dark, int mode);

}  // namespace ostrel::image_correction
