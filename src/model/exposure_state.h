#pragma once
// The exposures the panel owes the console: one arming per ready command sent, oldest first, each with the
// capture mode its command set, so every frame is handled in the mode that armed it even when two armings are
// queued (the start-up's Initial and Acquisition). While anything is armed, or a frame is arriving or being
// handled, the arming buttons stay disabled: one exposure per press.
#include <deque>
#include <functional>
#include <optional>

#include "capture_mode.h"

namespace ostrel {

class ExposureState {
public:
    // Called after every change of armed() or receiving(); the console re-applies its button lock there.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // True from the ready command until its frame has ended (handled, failed, aborted or the link lost).
    bool armed() const { return !armings_.empty() || handling_; }
    // A frame has started (its first data arrived) and has not ended yet.
    bool receiving() const { return receiving_; }
    // The mode of the oldest arming still waiting for its frame.
    std::optional<CaptureMode> pendingMode() const {
        return armings_.empty() ? std::nullopt : std::optional<CaptureMode>(armings_.front());
    }

    void arm(CaptureMode mode) {
        armings_.push_back(mode);
        changed();
    }

    void frameStarted() {
        if (!receiving_) {
            receiving_ = true;
            changed();
        }
    }

    // A complete frame is being handed to its stages: the oldest arming is taken (nullopt when none was
    // pending) and the buttons stay locked until frameHandled().
    std::optional<CaptureMode> beginFrameHandling() {
        const std::optional<CaptureMode> mode = pendingMode();
        if (mode) {
            armings_.pop_front();
        }
        handling_ = true;
        receiving_ = false;
        changed();
        return mode;
    }
    void frameHandled() {
        handling_ = false;
        changed();
    }

    // The frame failed or was aborted: the panel sends no other frame for that ready command.
    void frameFailed() {
        if (!armings_.empty()) {
            armings_.pop_front();
        }
        receiving_ = false;
        changed();
    }

    // The link is gone: no frame owed is coming.
    void clear() {
        armings_.clear();
        receiving_ = false;
        changed();
    }

private:
    void changed() {
        if (onChange_) {
            onChange_();
        }
    }

    std::deque<CaptureMode> armings_;
    bool receiving_ = false;
    bool handling_ = false;
    std::function<void()> onChange_;
};

}  // namespace ostrel
