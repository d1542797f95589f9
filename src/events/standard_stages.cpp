#include "standard_stages.h"

#include <algorithm>

#include "frame_geometry.h"

namespace ostrel {

StageResult DisplayRefreshStage::process(std::span<std::uint8_t>) {
    display_.buildDisplayFrame(kWholeFrameBand, 1);
    display_.paintDisplay();
    return StageResult::Continue;
}

StageResult InitialisationDoneStage::process(std::span<std::uint8_t> rawFrame) {
    context_.messages.beep(1000, 100);
    context_.log.addLog("Detector Init Success");
    std::fill(rawFrame.begin(), rawFrame.end(), std::uint8_t{0});
    auto& buffer = context_.state.acquisitionBuffer;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return StageResult::Continue;
}

}  // namespace ostrel
