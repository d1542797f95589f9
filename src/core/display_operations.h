#pragma once

namespace ostrel {

// The console's two display operations: build the DisplayFrame from the
// RawFrame (band 0..5 or 255 for the whole frame; refreshFlag 1 also updates
// the acquisition time label), and paint it into the image control.
class DisplayOperations {
public:
    virtual ~DisplayOperations() = default;
    virtual void buildDisplayFrame(int band, int refreshFlag) = 0;
    virtual void paintDisplay() = 0;
};

}  // namespace ostrel
