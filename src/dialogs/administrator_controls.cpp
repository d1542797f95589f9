/*
 * Keeps one fixed table of controls, each paired with the page that holds it, and sets the
 * visibility of the whole table in one pass. The login code calls it with true after an
 * administrator login and false after a user login. A control missing from the table keeps its
 * visibility whatever the mode.
 */
#include "administrator_controls.h"

#include "control_ids.h"

namespace ostrel::dialogs {

namespace {
using S = SettingId;
using A = AcquisitionId;

// Each helper ties one ID enum to its page, so an ID cannot be paired with the wrong page in the
// table below.
constexpr AdministratorControl setting(S control) {
    return {ControlsOf::Setting, id(control)};
}
constexpr AdministratorControl acquisition(A control) {
    return {ControlsOf::Acquisition, id(control)};
}
constexpr AdministratorControl calibration(CalibrationId control) {
    return {ControlsOf::Calibration, id(control)};
}

constexpr AdministratorControl kControls[] = {
    setting(S::CpvCapLabel),
    setting(S::CpvCap),
    setting(S::CpvCapUnit),
    setting(S::CpvToCpvLabel),
    setting(S::CpvToCpv),
    setting(S::CpvToCpvUnit),
    setting(S::CpvRdyLabel),
    setting(S::CpvRdy),
    setting(S::CpvRdyUnit),
    setting(S::Sh0Label),
    setting(S::Sh0),
    setting(S::Sh1Label),
    setting(S::Sh1),
    setting(S::ShUnit),
    setting(S::ElToRdyLabel),
    setting(S::ElToRdy),
    setting(S::ElToRdyUnit),
    setting(S::GscaniLabel),
    setting(S::Gscani),
    setting(S::GscaniUnit),
    setting(S::GloopLabel),
    setting(S::Gloop),
    setting(S::GloopUnit),
    setting(S::MicrosecondGroup),
    setting(S::MillisecondGroup),
    acquisition(A::NormalizationGroup),
    acquisition(A::Normalization),
    acquisition(A::NormalizationButton),
    calibration(CalibrationId::FramesPerCaptureLabel),
    calibration(CalibrationId::FramesPerCapture),
};
}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const AdministratorControl> administratorControls() {
    return kControls;
}

void showAdministratorControls(ConsoleContext& ctx, bool visible) {
    for (const AdministratorControl& control : kControls) {
        ctx.controls(control.window).setVisible(control.id, visible);
    }
}

}  // namespace ostrel::dialogs
