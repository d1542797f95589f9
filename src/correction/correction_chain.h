#pragma once
// The corrections of an acquired frame once its references are at hand: gain and offset, bad pixel map, G-Filter,
// post-processing and rotation, in the console's order. The console's correction stage and ostrel-cli both run
// this, so a frame comes out the same from either.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace ostrel::correction {

struct ChainSwitches {
    bool pattern = false;            // capture memory test on "Pattern": only the rotation runs
    int gainOffsetMode = 3;          // gainOffsetMode(gain, offset)
    bool badPixelCorrection = true;  // BPM Correction
    bool gFilter = false;            // G-Filter: 3 x 3 median
    int rotationIndex = 0;           // quarter turns clockwise
};

// Gain Correction alone 1, Offset Correction alone 2, both 3, neither 0.
constexpr int gainOffsetMode(bool gain, bool offset) {
    return (gain ? 1 : 0) + (offset ? 2 : 0);
}

// The steps that depend on calibration files; each caller keeps their prepared forms its own way.
struct ChainSteps {
    std::function<void(std::span<std::uint16_t> frame, int mode)> gainAndOffset;
    std::function<void(std::span<std::uint16_t> frame)> badPixels;
    std::function<void(std::string_view step)> mark;  // after each step; may be empty
    // The frame after gain, offset and the bad pixel map, before the G-Filter, post-processing and rotation (not
    // called for a pattern frame); may be empty.
    std::function<void(std::span<const std::uint16_t> frame)> linear = {};
};

// Runs the chain in place and returns the Normalization index the picture is then built with.
int applyCorrectionChain(std::span<std::uint16_t> frame, const ChainSwitches& switches, const ChainSteps& steps);

}  // namespace ostrel::correction
