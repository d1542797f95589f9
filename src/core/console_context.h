#pragma once
// What the pages, the commands and the detector event handler share: the
// console's state values and the services they call. The console owns every
// object referred to here and outlives the users.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arming_locked_controls.h"
#include "capture_mode.h"
#include "control_access.h"
#include "event_log.h"
#include "exposure_state.h"
#include "frame_geometry.h"
#include "link_api.h"
#include "message_service.h"
#include "null_control_access.h"
#include "register_set.h"

namespace ostrel {

namespace platform {
class DrivePaths;
}

struct ConsoleState {
    std::int32_t unitId = -1;  // negative: no panel connected
    CaptureMode captureMode = CaptureMode::Acquisition;
    std::int32_t bandCountdown = 0;
    ExposureState exposure;  // the armings the panel still owes a frame for
    RegisterSet registerSet{};
    std::vector<std::uint8_t> acquisitionBuffer;  // kFrameBufferBytes once the console is initialised
};

// The windows whose controls the console's commands and events reach.
enum class ControlsOf { Console, Setting, Acquisition, Calibration };

class ConsoleContext {
public:
    ConsoleContext(ConsoleState& state, LinkApi& link, platform::MessageService& messages,
                   const platform::DrivePaths& drives, EventLog& log, std::string linkPassword)
        : state(state),
          link(link),
          messages(messages),
          drives(drives),
          log(log),
          linkPassword(std::move(linkPassword)) {
        state.exposure.setOnChange([this] { applyArmingLock(); });
    }
    ~ConsoleContext() { state.exposure.setOnChange(nullptr); }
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

    // Each window attaches its controls when it is created and detaches them when it goes.
    void attachControls(ControlsOf window, ControlAccess& controls) { locked_[index(window)].setTarget(&controls); }
    void detachControls(ControlsOf window, const ControlAccess& controls) {
        if (locked_[index(window)].hasTarget(controls)) {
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
    void applyArmingLock() {
        for (ArmingLockedControls& window : locked_) {
            window.setLocked(state.exposure.armed());
        }
    }

    mutable NullControlAccess null_;
    mutable std::array<ArmingLockedControls, 4> locked_{ArmingLockedControls(null_), ArmingLockedControls(null_),
                                                        ArmingLockedControls(null_), ArmingLockedControls(null_)};
};

}  // namespace ostrel
