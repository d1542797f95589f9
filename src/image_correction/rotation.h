#pragma once
// Rotation of one square frame in place.
#include <cstdint>
#include <span>

#include "correction_frame.h"

namespace ostrel::image_correction {

// Turns the first kFramePixels pixels clockwise by 90 degrees per quarter turn: the top row becomes the right-hand
// column, so the pixel at (row y, column x) moves to (row x, column 3071 - y). quarterTurns is taken modulo 4
// (-1 is three quarter turns, i.e. one turn anticlockwise); 0 leaves the frame. Runs on two threads.
CorrectionStatus MY_Rotate(std::span<std::uint16_t> frame, int quarterTurns);

namespace detail {
struct PresentationMap;
// AV's mapping and MY_Rotate in one pass: each pixel is mapped as the rotation moves it.
void mapAndRotate(std::uint16_t* frame, const PresentationMap& map, int quarterTurns);
}  // namespace detail

}  // namespace ostrel::image_correction
