/*
 * Averages several frames into one calibration reference. begin() clears the sum and makes the
 * series active; each add() then sums a frame and either arms the panel for the next or, at the
 * last, leaves the mean in mean_ for the caller, who reports the write through stored(). A series
 * that cannot go on leaves through end(), which drops the sum and tells the operator.
 */
#include "capture_series.h"

#include "control_ids.h"
#include "frame_geometry.h"

namespace ostrel::calibration {

CaptureSeries::CaptureSeries(ConsoleContext& ctx, ArmNext armNext) : ctx_(ctx), armNext_(std::move(armNext)) {
    ctx_.state.model.addListener(*this);
}

CaptureSeries::~CaptureSeries() {
    ctx_.state.model.removeListener(*this);
}

std::string CaptureSeries::commandName() const {
    return mode_ == CaptureMode::Dark ? "Get Dark" : "Get Bright";
}

void CaptureSeries::showStatus(const std::string& text) {
    ctx_.calibrationControls().setText(id(CalibrationId::CaptureProgress), text);
}

void CaptureSeries::begin(CaptureMode mode, int frames) {
    mode_ = mode;
    frames_ = frames;
    sum_.clear();
    active_ = true;
    ctx_.log.addLog(commandName() + ": " + std::to_string(frames) + " frames to average");
    showStatus(commandName() + ": waiting for frame 1 of " + std::to_string(frames));
}

CaptureSeries::Step CaptureSeries::add(std::span<const std::uint16_t> pixels) {
    const std::string name = commandName();
    if (sum_.add(pixels) != image_correction::CorrectionStatus::Done) {
        end();
        return Step::Ended;
    }
    const auto received = static_cast<int>(sum_.count());
    const std::string of = std::to_string(received) + " of " + std::to_string(frames_);
    ctx_.log.addLog(name + ": frame " + of + " received");
    // With frames_ at 3, frames 1 and 2 arm the panel again and frame 3 falls through to the mean.
    if (received < frames_) {
        // Still handling this frame: the exposure stays armed, so the series keeps the buttons held throughout.
        if (!armNext_(mode_)) {
            end();
            return Step::Ended;
        }
        showStatus(name + ": frame " + of + " received, waiting for frame " + std::to_string(received + 1));
        return Step::Armed;
    }
    mean_.resize(kFramePixels);
    if (sum_.mean(mean_) != image_correction::CorrectionStatus::Done) {
        end();
        return Step::Ended;
    }
    // Finishes without end(), so no stop message appears and exposureChanged() ignores the panel
    // going idle from here on. mean_ is a separate buffer and outlives the cleared sum.
    active_ = false;
    sum_.clear();
    return Step::Complete;
}

void CaptureSeries::stored(bool written) {
    const std::string mean = commandName() + ": mean of " + std::to_string(frames_) + " frames ";
    showStatus(mean + (written ? "stored" : "not stored, see the log"));
}

void CaptureSeries::exposureChanged() {
    // Nothing armed and no frame in hand: the frame the series waits for is not coming.
    if (active_ && !ctx_.state.exposure.armed()) {
        end();
    }
}

void CaptureSeries::end() {
    // Built before sum_ is cleared, since the text needs its count. active_ also drops before the
    // message box opens, so an exposure change meanwhile cannot end the series a second time.
    const std::string text = commandName() + " stopped after " + std::to_string(sum_.count()) + " of " +
                             std::to_string(frames_) + " frames: nothing was stored, the previous " +
                             (mode_ == CaptureMode::Dark ? "dark frame" : "bright frame") + " is kept.";
    active_ = false;
    sum_.clear();
    showStatus(text);
    ctx_.log.addLog(text);
    ctx_.messages.messageBox({text, platform::CaptionSource::ApplicationTitle, platform::MessageIcon::Warning});
}

}  // namespace ostrel::calibration
