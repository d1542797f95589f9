#pragma once
// The mean of several readouts of one exposure, pixel by pixel, rounded to the nearest integer (halves up).
// Calibration references are averaged so that the readout noise of a single frame is not printed into every image
// they correct.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

// The most frames one mean takes: the per-pixel sums, rounding included, stay below 2^31.
inline constexpr std::size_t kMaxAveragedFrames = 32768;

// out = round(mean of the first kFramePixels pixels of every frame). InvalidArgument for no frames or more than
// kMaxAveragedFrames, FrameTooShort when out or any frame is shorter than a frame, OutOfMemory; out is then
// untouched. Reads
// each frame once and writes out once, on two threads.
CorrectionStatus averageFrames(std::span<const std::span<const std::uint16_t>> frames, std::span<std::uint16_t> out);

// The same mean for frames that arrive one at a time (a capture series): each add costs a pass over the sums, and
// nothing of a series is kept but the sums, so a series dropped half-way leaves no trace.
class FrameSum {
public:
    FrameSum() = default;

    // Adds one frame. FrameTooShort, InvalidArgument past kMaxAveragedFrames, OutOfMemory; the sums are then as
    // they were.
    CorrectionStatus add(std::span<const std::uint16_t> frame);
    std::size_t count() const { return count_; }
    // The rounded mean of the frames added so far; InvalidArgument before the first add.
    CorrectionStatus mean(std::span<std::uint16_t> out) const;
    // Forgets the frames added, keeping the storage.
    void clear() { count_ = 0; }

private:
    std::vector<std::uint32_t> sums_;
    std::size_t count_ = 0;
};

}  // namespace ostrel::image_correction
