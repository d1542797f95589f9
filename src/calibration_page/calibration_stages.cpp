#include "calibration_stages.h"

#include "calibration_store.h"
#include "frame_geometry.h"

namespace ostrel::calibration {
namespace {

// The received frame's pixels (low byte first, as the host keeps them); empty when the buffer holds no frame.
std::span<const std::uint16_t> pixelsOf(std::span<const std::uint8_t> rawFrame) {
    if (rawFrame.size() < kRawFrameBytes) {
        return {};
    }
    return {reinterpret_cast<const std::uint16_t*>(rawFrame.data()), kFramePixels};
}

CalibrationServices servicesOf(ConsoleContext& ctx) {
    return {ctx.drives, ctx.messages, ctx.log};
}

}  // namespace

StageResult BrightStoreStage::process(std::span<std::uint8_t> rawFrame) {
    StoreBrightFrame(page_.brightList(), pixelsOf(rawFrame), servicesOf(ctx_));
    page_.brightFrameStored();
    return StageResult::Continue;
}

StageResult DarkStoreStage::process(std::span<std::uint8_t> rawFrame) {
    const DarkStoreResult result = StoreDarkFrame(pixelsOf(rawFrame), servicesOf(ctx_));
    page_.darkFrameStored(result.status);
    return StageResult::Continue;
}

}  // namespace ostrel::calibration
