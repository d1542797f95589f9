/*
 * Adapts a callable to the FrameStage interface and fills the console's pipelines. After
 * composeConsoleStages, each of the four capture modes has its own stage followed by the one
 * display stage they share.
 */
#pragma once
// A frame stage that runs a test's function, for pipelines built in tests.
#include <functional>
#include <string>
#include <utility>

#include "frame_stage.h"

namespace ostrel::test {

class CallbackStage final : public FrameStage {
public:
    using Action = std::function<StageResult(Frame&)>;
    // The two flags are only reported to whoever runs the pipeline; the class itself starts no
    // thread.
    CallbackStage(std::string name, Action action, bool offUiThread = false, bool alongsideNext = false)
        : name_(std::move(name)),
          action_(std::move(action)),
          offUiThread_(offUiThread),
          alongsideNext_(alongsideNext) {}
    std::string_view name() const override { return name_; }
    // The action's result is passed on unchanged. An empty action would throw
    // std::bad_function_call here.
    StageResult process(Frame& frame) override { return action_(frame); }
    bool offUiThread() const override { return offUiThread_; }
    bool runsAlongsideNext() const override { return alongsideNext_; }

private:
    // Owned here because name() hands out a view into it, which stays valid only while the stage
    // lives.
    std::string name_;
    Action action_;
    bool offUiThread_;
    bool alongsideNext_;
};

// The console's line-up: each capture mode's own stage, then the display refresh for all.
inline void composeConsoleStages(FrameStages& stages, FrameStage& correct, FrameStage& bright, FrameStage& dark,
                                 FrameStage& initialisation, FrameStage& display) {
    stages.append(CaptureMode::Acquisition, correct);
    stages.append(CaptureMode::Bright, bright);
    stages.append(CaptureMode::Dark, dark);
    stages.append(CaptureMode::Initialisation, initialisation);
    for (CaptureMode mode :
         {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark, CaptureMode::Initialisation}) {
        stages.append(mode, display);
    }
}

}  // namespace ostrel::test
