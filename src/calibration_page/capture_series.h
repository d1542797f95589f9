#pragma once
// A calibration capture of several frames. Get Bright or Get Dark arms the panel once per frame, one arming at a
// time, so the arming buttons stay held and QUIT asks for the whole series; the frames are summed as they arrive
// and only when all have arrived is their rounded mean handed on to be stored. A frame that fails or is aborted,
// a disconnection or a Reset (anything that leaves the panel owing no frame) ends the series: nothing is stored,
// the reference on disk stays, and the operator is told.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "capture_mode.h"
#include "console_context.h"
#include "frame_average.h"

namespace ostrel::calibration {

class CaptureSeries final : public ConsoleModelListener {
public:
    // Arms the panel for the next frame in `mode` as the command armed it for the first; false when it cannot
    // (no panel), which ends the series.
    using ArmNext = std::function<bool(CaptureMode mode)>;

    CaptureSeries(ConsoleContext& ctx, ArmNext armNext);
    ~CaptureSeries() override;
    CaptureSeries(const CaptureSeries&) = delete;
    CaptureSeries& operator=(const CaptureSeries&) = delete;

    // Starts a series of `frames` frames in `mode` (Bright or Dark) right after the command armed the first.
    void begin(CaptureMode mode, int frames);
    // A series in `mode` is waiting for frames.
    bool collects(CaptureMode mode) const { return active_ && mode_ == mode; }

    enum class Step {
        Armed,     // the frame is summed and the panel armed for the next
        Complete,  // the last frame: mean() holds the rounded mean of all
        Ended,     // the series could not go on and was ended (told); nothing is stored
    };
    // A frame of the series has arrived.
    Step add(std::span<const std::uint16_t> pixels);
    std::span<const std::uint16_t> mean() const { return mean_; }
    // After Complete: whether the mean reached its file (the store has told why not).
    void stored(bool written);

    void exposureChanged() override;

private:
    std::string commandName() const;
    void showStatus(const std::string& text);
    void end();

    ConsoleContext& ctx_;
    ArmNext armNext_;
    image_correction::FrameSum sum_;
    std::vector<std::uint16_t> mean_;
    CaptureMode mode_ = CaptureMode::Bright;
    int frames_ = 0;
    bool active_ = false;
};

}  // namespace ostrel::calibration
