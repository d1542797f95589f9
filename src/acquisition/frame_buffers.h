#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "frame_geometry.h"

namespace ostrel::acquisition {

// The Acquisition page's frame buffers. Allocated once when the page is
// initialised and never reallocated, so views into them stay valid.
struct FrameBuffers {
    std::vector<std::uint8_t> raw;      // the current image; its first kRawFrameBytes hold the frame
    std::vector<std::uint8_t> display;  // grey picture, three bytes a pixel
    std::vector<std::uint8_t> bright;   // bright reference
    std::vector<std::uint8_t> dark;     // dark reference
    bool displayReady = false;

    void allocate() {
        raw.assign(kFrameBufferBytes, 0);
        display.assign(kDisplayFrameBytes, 0);
        bright.resize(kFrameBufferBytes);
        dark.resize(kFrameBufferBytes);
    }
    std::span<std::uint16_t> rawPixels() {
        return {reinterpret_cast<std::uint16_t*>(raw.data()), raw.size() >= kRawFrameBytes ? kFramePixels : 0};
    }
};

}  // namespace ostrel::acquisition
