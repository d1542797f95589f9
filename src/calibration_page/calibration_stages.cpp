#include "calibration_stages.h"

#include "calibration_store.h"

#include <utility>

namespace ostrel::calibration {
namespace {

CalibrationServices servicesOf(ConsoleContext& ctx) {
    return {ctx.drives, ctx.messages, ctx.log};
}

}  // namespace

StageResult BrightStoreStage::process(Frame& frame) {
    StoreBrightFrame(page_.brightList(), std::as_const(frame).pixels(), servicesOf(ctx_));
    page_.brightFrameStored();
    return StageResult::Continue;
}

StageResult DarkStoreStage::process(Frame& frame) {
    const DarkStoreResult result = StoreDarkFrame(std::as_const(frame).pixels(), servicesOf(ctx_));
    page_.darkFrameStored(result.status);
    return StageResult::Continue;
}

}  // namespace ostrel::calibration
