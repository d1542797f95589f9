/*
 * Listens to the model for as long as it lives and saves the frame count on each change, logging
 * only the first of a run of failed saves.
 */
#include "frames_per_capture_file.h"

#include <string>

#include "calibration_settings.h"

namespace ostrel::calibration {

FramesPerCaptureFile::FramesPerCaptureFile(ConsoleContext& ctx, std::filesystem::path file)
    : ctx_(ctx), file_(std::move(file)) {
    ctx_.state.model.addListener(*this);
}

FramesPerCaptureFile::~FramesPerCaptureFile() {
    ctx_.state.model.removeListener(*this);
}

void FramesPerCaptureFile::framesPerCaptureChanged() {
    if (file_.empty()) {
        return;
    }
    const std::string problem = platform::saveFramesPerCapture(file_, ctx_.state.model.framesPerCapture());
    if (!problem.empty() && !lastSaveFailed_) {
        ctx_.log.addLog(problem);
    }
    // A save that works resets the flag, so a later failure is logged again.
    lastSaveFailed_ = !problem.empty();
}

}  // namespace ostrel::calibration
