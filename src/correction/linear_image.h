#pragma once
// The linear image of a corrected frame: gain, offset and bad pixels done, nothing of the post-processing, which
// is not linear in the signal (impulse filter, sharpening, stretch). It is turned as the saved frame is turned, so
// the two lie the same way beside each other; a quarter turn moves pixels without changing one.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ostrel::correction {

class LinearImageCopy {
public:
    // The ChainSteps::linear hook that copies the frame into this object.
    std::function<void(std::span<const std::uint16_t>)> hook();
    // Turns the copy by the chain's rotation; call once after the chain ran.
    void finish(int rotationIndex);
    // False when the chain did not reach the linear frame (a pattern frame) or the copy could not be had.
    bool taken() const { return taken_; }
    std::span<const std::uint16_t> pixels() const { return pixels_; }
    std::vector<std::uint16_t> release() { return std::move(pixels_); }

private:
    std::vector<std::uint16_t> pixels_;
    bool taken_ = false;
};

}  // namespace ostrel::correction
