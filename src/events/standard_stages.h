#pragma once
// The stages that belong to reception itself: the closing display refresh of
// every list, and the end of a detector initialisation.
#include "console_context.h"
#include "display_operations.h"
#include "frame_stage.h"

namespace ostrel {

// Rebuilds the whole picture (time label included) and paints it.
class DisplayRefreshStage final : public FrameStage {
public:
    explicit DisplayRefreshStage(DisplayOperations& display) : display_(display) {}
    std::string_view name() const override { return "display"; }
    StageResult process(std::span<std::uint8_t> rawFrame) override;

private:
    DisplayOperations& display_;
};

// The initialisation frame only proves the panel works: beep, log, and clear
// both buffers so the picture shows black.
class InitialisationDoneStage final : public FrameStage {
public:
    explicit InitialisationDoneStage(ConsoleContext& context) : context_(context) {}
    std::string_view name() const override { return "initialisation"; }
    StageResult process(std::span<std::uint8_t> rawFrame) override;

private:
    ConsoleContext& context_;
};

}  // namespace ostrel
