#pragma once
// The buttons that arm the panel, held disabled while an exposure is armed and until its frame has ended.
#include "console_context.h"
#include "control_ids.h"

namespace ostrel {

inline void lockArmingButtons(ConsoleContext& ctx) {
    ctx.lockWhileArmed(ControlsOf::Acquisition, id(AcquisitionId::Acquisition));
    ctx.lockWhileArmed(ControlsOf::Calibration, id(CalibrationId::GetBright));
    ctx.lockWhileArmed(ControlsOf::Calibration, id(CalibrationId::GetDark));
    ctx.lockWhileArmed(ControlsOf::Setting, id(SettingId::Initial));
}

}  // namespace ostrel
