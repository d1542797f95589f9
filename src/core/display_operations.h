#pragma once
#include "frame_geometry.h"

namespace ostrel {

class Frame;

// The console's display operations: build the DisplayFrame from the
// RawFrame (band 0..5 or 255 for the whole frame; refreshFlag 1 also updates
// the acquisition time label), and paint it into the image control.
class DisplayOperations {
public:
    virtual ~DisplayOperations() = default;
    virtual void buildDisplayFrame(int band, int refreshFlag) = 0;
    virtual void paintDisplay() = 0;
    // A handled frame becomes the RawFrame, built whole with the frame's Normalization and display settings,
    // the time label updated, and painted. A display that keeps no pixels of its own only rebuilds and paints.
    virtual void showFrame(const Frame&) {
        buildDisplayFrame(kWholeFrameBand, 1);
        paintDisplay();
    }
    // The same for a frame that nobody reads afterwards (the closing display stage): a display that keeps pixels
    // may take the frame's instead of copying them, leaving the frame with its old ones.
    virtual void takeFrame(Frame& frame) { showFrame(frame); }
};

}  // namespace ostrel
