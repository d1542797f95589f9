/*
 * Walks from one panel pixel to another in equal steps and collects the raw value at each position
 * inside the frame. The length is worked out first, so it is filled in even when the frame is too
 * short to sample.
 */
#include "line_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame_geometry.h"

namespace ostrel::view {

namespace {

// Rounds halves away from zero, so a line and its reverse visit the same pixels.
int roundedStep(int from, int delta, int i, int steps) {
    const std::int64_t num = std::int64_t{delta} * i;
    const std::int64_t rounded = num >= 0 ? (2 * num + steps) / (2 * steps) : -((-2 * num + steps) / (2 * steps));
    return from + static_cast<int>(rounded);
}

}  // namespace

LineProfile sampleLine(std::span<const std::uint16_t> frame, int column0, int row0, int column1, int row1,
                       double pitchMm) {
    LineProfile profile;
    const int dc = column1 - column0;
    const int dr = row1 - row0;
    profile.lengthPixels = std::hypot(static_cast<double>(dc), static_cast<double>(dr));
    if (pitchMm > 0) {
        profile.lengthMm = profile.lengthPixels * pitchMm;
    }
    if (frame.size() < kFramePixels) {
        return profile;
    }
    // Stepping along the longer axis leaves no gaps: from (0, 0) to (4, 2) there are 4 steps and 5
    // samples.
    const int steps = std::max(std::abs(dc), std::abs(dr));
    profile.samples.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        // With both ends on the same pixel there are no steps to divide by; that pixel becomes the
        // one sample.
        const int column = steps == 0 ? column0 : roundedStep(column0, dc, i, steps);
        const int row = steps == 0 ? row0 : roundedStep(row0, dr, i, steps);
        if (column < 0 || column >= kFrameWidth || row < 0 || row >= kFrameHeight) {
            continue;
        }
        profile.samples.push_back(
            {column, row, frame[std::size_t{kFrameWidth} * static_cast<std::size_t>(row) + column]});
    }
    return profile;
}

}  // namespace ostrel::view
