#pragma once
// Gain and offset correction with the gain taken between two bright references: a panel's response is not quite
// linear pixel by pixel, so one bright level leaves a pattern at doses away from it. For a frame at `position`
// t (0 at the lower reference, 1 at the upper) each pixel's gain is g_low + t (g_high - g_low), where g_low and
// g_high are exactly the factors FlatField forms from each reference (mode 1: bright alone, mode 3: bright - dark).
// At t = 0 and t = 1 the frame comes out bit for bit as FlatField corrects it with that reference.
//
// Prepared form: the dark, both gains and the per-pixel slope (relative to g_low, in steps of 2^-15 within
// -1 .. 1; a pixel whose gain more than doubles between two levels is a defect and is held to that range) are
// worked out once per pair, so a frame between the levels costs one flat field plus one multiply-add per pixel.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

class InterpolatedGain {
public:
    InterpolatedGain() = default;

    // mode 1 or 3 (InvalidArgument otherwise); ReferenceTooShort, ReferencesUnusable (either bright gives no
    // positive gain), OutOfMemory. On failure the object is left unprepared.
    CorrectionStatus prepare(std::span<const std::uint16_t> lowBright, std::span<const std::uint16_t> highBright,
                             std::span<const std::uint16_t> dark, int mode);

    // Corrects the first kFramePixels pixels of frame in place; position is held to 0 .. 1 (NaN is
    // InvalidArgument). NotPrepared, FrameTooShort; the frame is then untouched.
    CorrectionStatus apply(std::span<std::uint16_t> frame, double position) const;

    bool prepared() const { return prepared_; }
    int mode() const { return mode_; }

private:
    bool prepared_ = false;
    int mode_ = 0;
    std::vector<std::uint16_t> dark_;  // mode 3
    std::vector<float> low_;
    std::vector<float> high_;
    std::vector<std::int16_t> slope_;  // (g_high - g_low) / g_low in steps of 2^-15
};

// Where a dose level falls between two reference levels: 0 at or below low, 1 at or above high.
double levelPosition(int doseLevel, int lowLevel, int highLevel);

}  // namespace ostrel::image_correction
