#include "calibration_stages.h"

#include "calibration_store.h"

#include <optional>
#include <span>

namespace ostrel::calibration {
namespace {

CalibrationServices servicesOf(ConsoleContext& ctx) {
    return {ctx.drives, ctx.messages, ctx.log};
}

// The frame to store: the frame itself, or the mean of a series once its last frame is in; nothing while a
// series waits for more or after it ended.
std::optional<std::span<const std::uint16_t>> frameToStore(CaptureCompletion& page, CaptureMode mode,
                                                           const Frame& frame) {
    CaptureSeries* series = page.captureSeries();
    if (series == nullptr || !series->collects(mode)) {
        return frame.pixels();
    }
    if (series->add(frame.pixels()) != CaptureSeries::Step::Complete) {
        return std::nullopt;
    }
    return series->mean();
}

}  // namespace

StageResult BrightStoreStage::process(Frame& frame) {
    if (const auto pixels = frameToStore(page_, CaptureMode::Bright, frame)) {
        StoreBrightFrame(page_.brightList(), *pixels, servicesOf(ctx_));
        page_.brightFrameStored();
    }
    return StageResult::Continue;
}

StageResult DarkStoreStage::process(Frame& frame) {
    if (const auto pixels = frameToStore(page_, CaptureMode::Dark, frame)) {
        const DarkStoreResult result = StoreDarkFrame(*pixels, servicesOf(ctx_));
        page_.darkFrameStored(result.status);
    }
    return StageResult::Continue;
}

}  // namespace ostrel::calibration
