#pragma once
// The stages that belong to reception itself: the closing display refresh of
// every list, and the end of a detector initialisation.
#include "console_context.h"
#include "display_operations.h"
#include "frame_stage.h"

namespace ostrel {

// Shows the handled frame: it becomes the RawFrame, its picture is built whole (time label included) and painted.
// The last stage of every list: the display may take the frame's pixels.
class DisplayRefreshStage final : public FrameStage {
public:
    explicit DisplayRefreshStage(DisplayOperations& display) : display_(display) {}
    std::string_view name() const override { return "display"; }
    StageResult process(Frame& frame) override;

private:
    DisplayOperations& display_;
};

// The initialisation frame only proves the panel works: beep, log, and clear
// the frame and the AcquisitionBuffer so the picture shows black.
class InitialisationDoneStage final : public FrameStage {
public:
    explicit InitialisationDoneStage(ConsoleContext& context) : context_(context) {}
    std::string_view name() const override { return "initialisation"; }
    StageResult process(Frame& frame) override;

private:
    ConsoleContext& context_;
};

}  // namespace ostrel
