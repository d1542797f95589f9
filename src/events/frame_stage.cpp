/*
 * Keeps one ordered list of stage pointers per capture mode and drives a frame through the list of
 * its mode. run cuts that list into steps: neighbouring stages that leave the UI thread go to
 * offUi as one piece, while other stages run where run was called. Within a step a stage goes
 * through runOne, or through runPair together with its successor. The first Stop ends the list.
 */
#include "frame_stage.h"

#include "work_sharing.h"

namespace ostrel {

void FrameStages::append(CaptureMode mode, FrameStage& stage) {
    // A mode without a slot is ignored here and has an empty list in stagesFor. slot subtracts 1
    // unsigned, so a value of 0 wraps to a huge index and fails the same test.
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

StageResult FrameStages::runPair(FrameStage& alongside, FrameStage& next, Frame& frame) const {
    using Clock = std::chrono::steady_clock;
    // The caller's thread takes the next stage, usually the longer one; the helper the stage alongside it.
    FrameStage* const stages[] = {&next, &alongside};
    StageResult results[] = {StageResult::Continue, StageResult::Continue};
    std::chrono::nanoseconds took[] = {{}, {}};
    // Each piece writes only its own elements of results and took, so the two need no lock between
    // them.
    image_correction::runPieces(2, [&](int, std::size_t k) {
        const auto start = Clock::now();
        results[k] = stages[k]->process(frame);
        took[k] = Clock::now() - start;
    });
    if (timingHook_) {
        timingHook_(alongside, took[1]);
        timingHook_(next, took[0]);
    }
    return results[0] == StageResult::Stop || results[1] == StageResult::Stop ? StageResult::Stop
                                                                              : StageResult::Continue;
}

StageResult FrameStages::run(CaptureMode mode, Frame& frame, const OffUiRunner& offUi) const {
    const std::span<FrameStage* const> stages = stagesFor(mode);
    // Only stages away from the UI thread pair up: one of the two runs on a helper thread.
    const auto pairsWithNext = [&](std::size_t i) {
        // The bounds test has to come before stages[i + 1] is read: the last stage has no partner
        // and runs alone.
        return stages[i]->runsAlongsideNext() && stages[i]->offUiThread() && i + 1 < stages.size() &&
               stages[i + 1]->offUiThread();
    };
    std::size_t next = 0;
    while (next < stages.size()) {
        const bool away = offUi && stages[next]->offUiThread();
        std::size_t end = pairsWithNext(next) ? next + 2 : next + 1;
        // With UI, off, off, UI the steps are [0,1), [1,3) and [3,4). The stretch ends only before
        // a UI stage, so it never cuts a pair in two.
        while (away && end < stages.size() && stages[end]->offUiThread()) {
            ++end;
        }
        StageResult result = StageResult::Continue;
        const auto runStages = [&, first = next, last = end] {
            for (std::size_t i = first; i < last && result == StageResult::Continue; ++i) {
                if (pairsWithNext(i)) {
                    result = runPair(*stages[i], *stages[i + 1], frame);
                    // The pair used two entries, and the loop's own increment counts only one.
                    ++i;
                } else {
                    result = runOne(*stages[i], frame);
                }
            }
        };
        if (away) {
            // runStages writes result by reference and it is read just below, so offUi must not
            // return before the work is done.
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
