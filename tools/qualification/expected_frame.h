#pragma once
// What a saved acquisition must hold, worked out away from the console: the simulator's frame for the request it
// served, through the image-correction library's one-off functions (not the console's cached FlatField and map)
// with the calibration set on the drive, in the console's order: gain and offset, bad pixel map, G-Filter,
// ran_no, sh_val, AV, rotation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive_paths.h"
#include "frame_builder.h"

namespace ostrel::qualify {

class ExpectedFrames {
public:
    ExpectedFrames(platform::DrivePaths drives, int rotationIndex);

    // The saved file's pixels for this request; nullopt (with the reason) when the calibration set cannot be read.
    std::optional<std::vector<std::uint16_t>> corrected(const sim::FrameRequest& request, std::string* error);
    sim::FrameBuilder& builder() { return builder_; }

private:
    platform::DrivePaths drives_;
    int rotationIndex_;
    sim::FrameBuilder builder_;
};

// Compares a file's bytes with a frame's pixels (low byte first); true when equal.
bool fileHoldsFrame(const std::string& hostPath, const std::vector<std::uint16_t>& frame);

}  // namespace ostrel::qualify
