#pragma once
// What the pages, the commands and the detector event handler share: the
// console's state values and the services they call. The console owns every
// object referred to here and outlives the users.
#include <cstdint>
#include <string>
#include <vector>

#include "control_access.h"
#include "event_log.h"
#include "frame_geometry.h"
#include "link_api.h"
#include "message_service.h"
#include "register_set.h"

namespace ostrel {

namespace platform {
class DrivePaths;
}

struct ConsoleState {
    std::int32_t unitId = -1;      // negative: no panel connected
    std::int32_t captureMode = 1;  // 1 acquisition, 2 bright, 3 dark, 4 initialisation
    std::int32_t bandCountdown = 0;
    RegisterSet registerSet{};
    std::vector<std::uint8_t> acquisitionBuffer;  // kFrameBufferBytes once the console is initialised
};

struct ConsoleContext {
    ConsoleState& state;
    LinkApi& link;
    platform::MessageService& messages;
    const platform::DrivePaths& drives;
    EventLog& log;
    std::string linkPassword;

    // The controls of the console and of its pages, set as each is created.
    ControlAccess* consoleControls = nullptr;
    ControlAccess* settingControls = nullptr;
    ControlAccess* acquisitionControls = nullptr;
    ControlAccess* calibrationControls = nullptr;
};

}  // namespace ostrel
