/*
 * Copies the frame when the hook is called and turns that copy in finish, with taken_ linking the
 * two steps.
 */
#include "linear_image.h"

#include <new>

#include "image_correction.h"

namespace ostrel::correction {

std::function<void(std::span<const std::uint16_t>)> LinearImageCopy::hook() {
    // Cleared for each new hook, so an earlier frame's copy is not mistaken for this one's. The
    // hook keeps this object's address, so the object must outlive it and stay put.
    taken_ = false;
    return [this](std::span<const std::uint16_t> frame) {
        if (!image_correction::holdsFrame(frame)) {
            return;
        }
        try {
            pixels_.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(image_correction::kFramePixels));
            taken_ = true;
        } catch (const std::bad_alloc&) {
            pixels_ = {};
            taken_ = false;
        }
    };
}

void LinearImageCopy::finish(int rotationIndex) {
    if (taken_) {
        image_correction::MY_Rotate(pixels_, rotationIndex);
    }
}

}  // namespace ostrel::correction
