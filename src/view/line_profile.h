#pragma once
// The raw values along a straight line between two panel pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::view {

struct ProfileSample {
    int column = 0;
    int row = 0;
    std::uint16_t value = 0;
};

struct LineProfile {
    std::vector<ProfileSample> samples;  // from the start pixel to the end pixel, one per step along the longer axis
    double lengthPixels = 0;             // between the two pixels' centres
    std::optional<double> lengthMm;      // with a pixel pitch set
};

// Pixels outside the frame are left out; an empty profile for a frame shorter than the panel's. pitchMm: the
// detector's pixel pitch, 0 or less when not known.
LineProfile sampleLine(std::span<const std::uint16_t> frame, int column0, int row0, int column1, int row1,
                       double pitchMm = 0);

}  // namespace ostrel::view
