#include "calibration_stages.h"

#include "calibration_store.h"

#include <optional>
#include <span>

namespace ostrel::calibration {
namespace {

CalibrationServices servicesOf(ConsoleContext& ctx) {
    return {ctx.drives, ctx.messages, ctx.log};
}

// What a capture stores: the frame itself, or the mean of a series once its last frame is in.
struct ToStore {
    std::span<const std::uint16_t> pixels;
    CaptureSeries* series = nullptr;  // the series whose mean it is
};

// Nothing while a series waits for more frames, or after it ended.
std::optional<ToStore> frameToStore(CaptureCompletion& page, CaptureMode mode, const Frame& frame) {
    CaptureSeries* series = page.captureSeries();
    if (series == nullptr || !series->collects(mode)) {
        return ToStore{frame.pixels(), nullptr};
    }
    if (series->add(frame.pixels()) != CaptureSeries::Step::Complete) {
        return std::nullopt;
    }
    return ToStore{series->mean(), series};
}

void tellSeries(const ToStore& stored, bool written) {
    if (stored.series != nullptr) {
        stored.series->stored(written);
    }
}

}  // namespace

StageResult BrightStoreStage::process(Frame& frame) {
    if (const auto toStore = frameToStore(page_, CaptureMode::Bright, frame)) {
        const BrightStoreResult result = StoreBrightFrame(page_.brightList(), toStore->pixels, servicesOf(ctx_));
        tellSeries(*toStore, result.frameWritten);
        page_.brightFrameStored();
    }
    return StageResult::Continue;
}

StageResult DarkStoreStage::process(Frame& frame) {
    if (const auto toStore = frameToStore(page_, CaptureMode::Dark, frame)) {
        const DarkStoreResult result = StoreDarkFrame(toStore->pixels, servicesOf(ctx_));
        tellSeries(*toStore, result.frameWritten);
        page_.darkFrameStored(result.status);
    }
    return StageResult::Continue;
}

}  // namespace ostrel::calibration
