#pragma once
// Decides, for each image event, whether a frame is arriving, has failed, has
// arrived in part (a band) or is complete, and hands a complete frame to the
// use the capture mode names.
#include <cstdint>
#include <span>

#include "console_context.h"
#include "ostrel_module.h"

namespace ostrel {

// What the pipeline needs from the pages and the display.
class ImageReceptionTargets {
public:
    virtual ~ImageReceptionTargets() = default;

    virtual void showReceiveProgress(std::int32_t received, std::int32_t total) = 0;
    // The ready-command lists go back to their idle values (Ready to start "Off").
    virtual void showReadyCommandIdle() = 0;
    virtual bool fullLoadImage() const = 0;
    // The Acquisition page's RawFrame buffer (kFrameBufferBytes).
    virtual std::span<std::uint8_t> rawFrameBuffer() = 0;
    virtual void buildDisplayFrame(int band, int refreshFlag) = 0;
    virtual void paintDisplay() = 0;

    // Capture mode 1: correct, save and keep the frame. False when the chain
    // stopped on a calibration file error (the handler then returns 1).
    virtual bool correctAcquiredFrame() = 0;
    // Capture modes 2 and 3: store the calibration frame and re-enable the
    // Calibration page's buttons that the capture disabled.
    virtual void storeBrightFrame() = 0;
    virtual void storeDarkFrame() = 0;
};

class ImageReception {
public:
    ImageReception(ConsoleContext& context, ImageReceptionTargets& targets);

    // Handles one image event; returns the detector event handler's result.
    int handle(const ImageEventRecord& record);

private:
    void completeFrame();
    void showBand();

    ConsoleContext& context_;
    ImageReceptionTargets& targets_;
};

}  // namespace ostrel
