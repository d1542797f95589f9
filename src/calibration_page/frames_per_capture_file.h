#pragma once
// Keeps the settings file's FramesPerCapture with the model: every change the operator makes on the Calibration
// page is written back, so the next start takes the same number of frames.
#include <filesystem>

#include "console_context.h"

namespace ostrel::calibration {

class FramesPerCaptureFile final : public ConsoleModelListener {
public:
    // An empty `file` keeps the value for this run only.
    FramesPerCaptureFile(ConsoleContext& ctx, std::filesystem::path file);
    ~FramesPerCaptureFile() override;
    FramesPerCaptureFile(const FramesPerCaptureFile&) = delete;
    FramesPerCaptureFile& operator=(const FramesPerCaptureFile&) = delete;

    void framesPerCaptureChanged() override;

private:
    ConsoleContext& ctx_;
    std::filesystem::path file_;
    bool lastSaveFailed_ = false;  // a file that cannot be written is told once, not at every step of the box
};

}  // namespace ostrel::calibration
