#pragma once

namespace ostrel {

// The windows whose controls the console's commands and events reach.
enum class ControlsOf { Console, Setting, Acquisition, Calibration };

}  // namespace ostrel
