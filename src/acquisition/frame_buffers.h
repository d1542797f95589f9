#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "frame_geometry.h"

namespace ostrel::acquisition {

// The Acquisition page's picture. Allocated once when the page is initialised; a
// picture built ahead of the display is traded into it (DisplayController), so
// readers keep the vector, never a view of its bytes. The RawFrame it is built
// from is the display's.
struct FrameBuffers {
    std::vector<std::uint8_t> display;  // grey picture, three bytes a pixel
    bool displayReady = false;

    void allocate() { display.assign(kDisplayFrameBytes, 0); }
};

}  // namespace ostrel::acquisition
