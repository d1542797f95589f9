#pragma once
// The stages that end a calibration capture: the received frame is stored as a bright frame or as the dark
// frame, and the Calibration page shows the result and gives back the buttons the capture disabled.
#include "capture_completion.h"
#include "console_context.h"
#include "frame_stage.h"

namespace ostrel::calibration {

// Stores the frame under the name of its bright level, lists it and rewrites the list file.
class BrightStoreStage final : public FrameStage {
public:
    BrightStoreStage(ConsoleContext& ctx, CaptureCompletion& page) : ctx_(ctx), page_(page) {}
    std::string_view name() const override { return "bright store"; }
    StageResult process(Frame& frame) override;

private:
    ConsoleContext& ctx_;
    CaptureCompletion& page_;
};

// Stores the frame as DARK.raw and shows the calibration folder's status.
class DarkStoreStage final : public FrameStage {
public:
    DarkStoreStage(ConsoleContext& ctx, CaptureCompletion& page) : ctx_(ctx), page_(page) {}
    std::string_view name() const override { return "dark store"; }
    StageResult process(Frame& frame) override;

private:
    ConsoleContext& ctx_;
    CaptureCompletion& page_;
};

}  // namespace ostrel::calibration
