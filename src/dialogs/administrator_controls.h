#pragma once
// The low-level controls that only administrator mode shows: the Setting
// page's timing fields, the Acquisition page's normalization controls and the Calibration page's frames per
// capture.
#include <span>

#include "console_context.h"

namespace ostrel::dialogs {

struct AdministratorControl {
    ControlsOf window;
    int id;
};

// In the order they are shown or hidden.
std::span<const AdministratorControl> administratorControls();

// Shows or hides every administrator control, in that order. Pages that do
// not exist are skipped.
void showAdministratorControls(ConsoleContext& ctx, bool visible);

}  // namespace ostrel::dialogs
