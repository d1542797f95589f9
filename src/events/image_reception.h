#pragma once
// Decides, for each image event, whether a frame is arriving, has failed, has
// arrived in part (a band) or is complete, and hands a complete frame to the
// stages of the capture mode that armed the panel, as a Frame from reception's pool with the settings of its
// arming. Stages that run off the UI thread run through `offUi` while the UI thread goes on with its events; the
// event handler returns, and so the link's wait for the frame's end lasts, until every stage has run.
#include <cstdint>
#include <span>

#include "console_context.h"
#include "display_operations.h"
#include "frame_pool.h"
#include "frame_stage.h"
#include "ostrel_module.h"

namespace ostrel {

// What the pipeline needs from the pages and the display while a frame arrives.
class ImageReceptionTargets : public DisplayOperations {
public:
    virtual void showReceiveProgress(std::int32_t received, std::int32_t total) = 0;
    // The ready-command lists go back to their idle values (Ready to start "Off").
    virtual void showReadyCommandIdle() = 0;
    virtual bool fullLoadImage() const = 0;
    // The RawFrame the picture is built from (kFramePixels); bands are copied into it while a frame arrives.
    virtual std::span<std::uint16_t> rawFrame() = 0;
};

class ImageReception {
public:
    ImageReception(ConsoleContext& context, ImageReceptionTargets& targets, const FrameStages& stages,
                   OffUiRunner offUi = {});

    // Handles one image event; returns the detector event handler's result.
    int handle(const ImageEventRecord& record);

private:
    int completeFrame();
    void showBand(const ImageEventRecord& record);

    ConsoleContext& context_;
    ImageReceptionTargets& targets_;
    const FrameStages& stages_;
    FramePool pool_;  // a frame's pixels while its stages run
    OffUiRunner offUi_;
};

}  // namespace ostrel
