#include "frame_stage.h"

namespace ostrel {

void FrameStages::append(CaptureMode mode, FrameStage& stage) {
    if (known(mode)) {
        lists_[slot(mode)].push_back(&stage);
    }
}

std::span<FrameStage* const> FrameStages::stagesFor(CaptureMode mode) const {
    if (!known(mode)) {
        return {};
    }
    return lists_[slot(mode)];
}

StageResult FrameStages::run(CaptureMode mode, std::span<std::uint8_t> rawFrame) const {
    using Clock = std::chrono::steady_clock;
    for (FrameStage* stage : stagesFor(mode)) {
        const auto start = timingHook_ ? Clock::now() : Clock::time_point{};
        const StageResult result = stage->process(rawFrame);
        if (timingHook_) {
            timingHook_(*stage, Clock::now() - start);
        }
        if (result == StageResult::Stop) {
            return StageResult::Stop;
        }
    }
    return StageResult::Continue;
}

}  // namespace ostrel
