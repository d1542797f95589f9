#pragma once
// What the pages, the commands and the detector event handler share: the
// console's state values and the services they call. The console owns every
// object referred to here and outlives the users.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arming_locked_controls.h"
#include "capture_mode.h"
#include "console_model.h"
#include "control_access.h"
#include "controls_of.h"
#include "event_log.h"
#include "exposure_state.h"
#include "frame_geometry.h"
#include "link_api.h"
#include "message_service.h"
#include "model_binding.h"
#include "null_control_access.h"
#include "register_words.h"

namespace ostrel {

namespace platform {
class DrivePaths;
}

struct ConsoleState {
    std::int32_t unitId = -1;  // negative: no panel connected
    CaptureMode captureMode = CaptureMode::Acquisition;
    std::int32_t bandCountdown = 0;
    ConsoleModel model;                           // what the pages show and the commands act on
    ExposureState& exposure = model.exposure;     // the armings the panel still owes a frame for
    RegisterWords registerSet{};                  // the factory words
    std::vector<std::uint8_t> acquisitionBuffer;  // kFrameBufferBytes once the console is initialised
};

class ConsoleContext final : private ConsoleModelListener {
public:
    ConsoleContext(ConsoleState& state, LinkApi& link, platform::MessageService& messages,
                   const platform::DrivePaths& drives, EventLog& log, std::string linkPassword)
        : state(state),
          link(link),
          messages(messages),
          drives(drives),
          log(log),
          linkPassword(std::move(linkPassword)) {
        state.model.addListener(*this);
    }
    ~ConsoleContext() override { state.model.removeListener(*this); }
    ConsoleContext(const ConsoleContext&) = delete;
    ConsoleContext& operator=(const ConsoleContext&) = delete;

    ConsoleState& state;
    LinkApi& link;
    platform::MessageService& messages;
    const platform::DrivePaths& drives;
    EventLog& log;
    std::string linkPassword;

    // A window's controls; one that does not exist (yet or any more) answers as an empty page.
    ControlAccess& controls(ControlsOf window) const { return locked_[index(window)]; }
    ControlAccess& consoleControls() const { return controls(ControlsOf::Console); }
    ControlAccess& settingControls() const { return controls(ControlsOf::Setting); }
    ControlAccess& acquisitionControls() const { return controls(ControlsOf::Acquisition); }
    ControlAccess& calibrationControls() const { return controls(ControlsOf::Calibration); }

    // Each window attaches its controls when it is created and detaches them when it goes. Attached controls
    // are bound to the model: the model takes their values, and they show its changes from then on.
    void attachControls(ControlsOf window, ControlAccess& controls) {
        releaseBinding(window);
        locked_[index(window)].setTarget(&controls);
        bindings_[index(window)] = std::make_unique<ModelBinding>(window, state.model, controls);
    }
    void detachControls(ControlsOf window, const ControlAccess& controls) {
        if (locked_[index(window)].hasTarget(controls)) {
            releaseBinding(window);
            locked_[index(window)].setTarget(nullptr);
        }
    }

    // A button that arms the panel: held disabled while an exposure is armed or its frame is being handled.
    void lockWhileArmed(ControlsOf window, int controlId) {
        locked_[index(window)].addLockable(controlId);
        applyArmingLock();
    }

private:
    static std::size_t index(ControlsOf window) { return static_cast<std::size_t>(window); }
    void exposureChanged() override { applyArmingLock(); }
    void releaseBinding(ControlsOf window) {
        if (bindings_[index(window)]) {
            bindings_[index(window)]->release();
            bindings_[index(window)].reset();
        }
    }
    void applyArmingLock() {
        for (ArmingLockedControls& window : locked_) {
            window.setLocked(state.exposure.armed());
        }
    }

    mutable NullControlAccess null_;
    mutable std::array<ArmingLockedControls, 4> locked_{ArmingLockedControls(null_), ArmingLockedControls(null_),
                                                        ArmingLockedControls(null_), ArmingLockedControls(null_)};
    std::array<std::unique_ptr<ModelBinding>, 4> bindings_;
};

}  // namespace ostrel
