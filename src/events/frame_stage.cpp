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

StageResult FrameStages::runOne(FrameStage& stage, Frame& frame) const {
    using Clock = std::chrono::steady_clock;
    const auto start = timingHook_ ? Clock::now() : Clock::time_point{};
    const StageResult result = stage.process(frame);
    if (timingHook_) {
        timingHook_(stage, Clock::now() - start);
    }
    return result;
}

StageResult FrameStages::run(CaptureMode mode, Frame& frame, const OffUiRunner& offUi) const {
    const std::span<FrameStage* const> stages = stagesFor(mode);
    std::size_t next = 0;
    while (next < stages.size()) {
        const bool away = offUi && stages[next]->offUiThread();
        std::size_t end = next + 1;
        while (away && end < stages.size() && stages[end]->offUiThread()) {
            ++end;
        }
        StageResult result = StageResult::Continue;
        const auto runStages = [&, first = next, last = end] {
            for (std::size_t i = first; i < last && result == StageResult::Continue; ++i) {
                result = runOne(*stages[i], frame);
            }
        };
        if (away) {
            offUi(runStages);
        } else {
            runStages();
        }
        if (result == StageResult::Stop) {
            return StageResult::Stop;
        }
        next = end;
    }
    return StageResult::Continue;
}

}  // namespace ostrel
