#pragma once
// The exposures the panel owes the console: one arming per ready command sent, oldest first, each with the
// capture mode its command set, so every frame is handled in the mode that armed it even when two armings are
// queued (the start-up's Initial and Acquisition). While anything is armed, or a frame is arriving or being
// handled, the arming buttons stay disabled: one exposure per press. Each arming also keeps the settings as they
// stood at the press, which its frame is handled with.
#include <deque>
#include <functional>
#include <optional>

#include "capture_mode.h"
#include "frame_settings.h"

namespace ostrel {

// What a frame is handled with: the mode and the settings of the arming it answers.
struct Arming {
    CaptureMode mode = CaptureMode::Acquisition;
    FrameSettings settings;
};

class ExposureState {
public:
    // Where the settings of an arming come from (the console model). Without one an arming keeps default
    // settings.
    void setSettingsSource(std::function<FrameSettings()> source) { settingsSource_ = std::move(source); }
    FrameSettings currentSettings() const { return settingsSource_ ? settingsSource_() : FrameSettings{}; }

    // Called after every change of armed() or receiving(); the console re-applies its button lock there.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // True from the ready command until its frame has ended (handled, failed, aborted or the link lost).
    bool armed() const { return !armings_.empty() || handling_; }
    // A frame has started (its first data arrived) and has not ended yet.
    bool receiving() const { return receiving_; }
    // The mode of the oldest arming still waiting for its frame.
    std::optional<CaptureMode> pendingMode() const {
        return armings_.empty() ? std::nullopt : std::optional<CaptureMode>(armings_.front().mode);
    }

    void arm(CaptureMode mode) {
        armings_.push_back(Arming{mode, currentSettings()});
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
    std::optional<Arming> beginFrameHandling() {
        std::optional<Arming> arming;
        if (!armings_.empty()) {
            arming = std::move(armings_.front());
            armings_.pop_front();
        }
        handling_ = true;
        receiving_ = false;
        changed();
        return arming;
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

    std::deque<Arming> armings_;
    bool receiving_ = false;
    bool handling_ = false;
    std::function<void()> onChange_;
    std::function<FrameSettings()> settingsSource_;
};

}  // namespace ostrel
