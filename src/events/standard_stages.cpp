/*
 * Two stages that end in Continue: one hands the frame to the display, the other announces a
 * finished initialisation and zeroes both pixel stores.
 */
#include "standard_stages.h"

#include <algorithm>

namespace ostrel {

StageResult DisplayRefreshStage::process(Frame& frame) {
    display_.takeFrame(frame);
    return StageResult::Continue;
}

StageResult InitialisationDoneStage::process(Frame& frame) {
    context_.messages.beep(1000, 100);
    context_.log.addLog("Detector Init Success");
    const std::span<std::uint16_t> pixels = frame.pixels();
    // Cleared in place, so a later display stage receives black pixels.
    std::fill(pixels.begin(), pixels.end(), std::uint16_t{0});
    auto& buffer = context_.state.acquisitionBuffer;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return StageResult::Continue;
}

}  // namespace ostrel
