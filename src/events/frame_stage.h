#pragma once
// A complete frame goes through an ordered list of stages chosen by the
// capture mode that armed the panel (acquisition: correction, save, display;
// bright and dark capture: store, display). Each stage does one job; a new
// step is a new stage, not another branch in reception.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "capture_mode.h"
#include "frame.h"

namespace ostrel {

enum class StageResult {
    Continue,
    Stop,  // the rest of the list is skipped and the event handler returns 1
};

class FrameStage {
public:
    virtual ~FrameStage() = default;
    // A short fixed name for logs of timings and for benchmarks.
    virtual std::string_view name() const = 0;
    // Works in place on the frame's pixels; reads its settings from the frame, never from a window.
    virtual StageResult process(Frame& frame) = 0;
    // True for a stage that may run away from the UI thread: it reaches the log, the boxes and the pages only
    // through services that carry each call over to the UI thread.
    virtual bool offUiThread() const { return false; }
    // True for a stage that only reads the frame's pixels and shows nothing: it runs at the same time as the stage
    // after it, on another thread, when both run on the same side of the UI thread.
    virtual bool runsAlongsideNext() const { return false; }
};

// Runs a piece of work on another thread and returns when it is done. Empty: the work runs where it is called.
using WorkRunner = std::function<void(const std::function<void()>& work)>;
// Runs work away from the UI thread; the UI thread stays free meanwhile.
using OffUiRunner = WorkRunner;

// Called after each stage with the time it took (benchmarks, qualification).
using StageTimingHook = std::function<void(const FrameStage& stage, std::chrono::nanoseconds elapsed)>;

class FrameStages {
public:
    // Appends a stage to a mode's list; the caller keeps the stage alive.
    void append(CaptureMode mode, FrameStage& stage);
    std::span<FrameStage* const> stagesFor(CaptureMode mode) const;
    void setTimingHook(StageTimingHook hook) { timingHook_ = std::move(hook); }

    // Runs the mode's stages in order; Stop as soon as one stops. A mode that
    // no command sets has no stages. Stages that run off the UI thread go
    // through `offUi`, each run of them in one piece. A stage that runs
    // alongside the next and that next stage are one step: both run, then the
    // list stops if either stopped; their timings are told in list order.
    StageResult run(CaptureMode mode, Frame& frame, const OffUiRunner& offUi = {}) const;

private:
    StageResult runOne(FrameStage& stage, Frame& frame) const;
    StageResult runPair(FrameStage& alongside, FrameStage& next, Frame& frame) const;

    static constexpr std::size_t kModes = 4;
    static std::size_t slot(CaptureMode mode) { return static_cast<std::size_t>(mode) - 1; }
    static bool known(CaptureMode mode) { return slot(mode) < kModes; }

    std::array<std::vector<FrameStage*>, kModes> lists_;
    StageTimingHook timingHook_;
};

}  // namespace ostrel
