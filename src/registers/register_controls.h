/*
 * Gives the controls of the Setting and Acquisition pages integer constants under the field names
 * of the register records. Each value is taken from the enumerations in control_ids.h at compile
 * time, so a renumbering there carries over without an edit here. The two namespaces keep the
 * pages apart, and the constants are inline so that several source files can include them.
 */
#pragma once
// The controls that hold register fields and the Setting page's buttons, by
// the field names the codec uses.
#include "control_ids.h"

namespace ostrel::registers {

// Setting page.
namespace setting {
inline constexpr int PanelAddress = id(SettingId::PanelAddress);
// The one name in this namespace that differs from its enumerator by more than letter case.
inline constexpr int PanelPort = id(SettingId::Port);
inline constexpr int Connect = id(SettingId::Connect);
inline constexpr int Disconnect = id(SettingId::Disconnect);
inline constexpr int Reset = id(SettingId::Reset);
inline constexpr int SetNetwork = id(SettingId::SetNetwork);
inline constexpr int Initial = id(SettingId::Initial);
inline constexpr int HiddenValue = id(SettingId::HiddenValue);

// GateMode lists.
inline constexpr int LineOutputMode = id(SettingId::LineOutputMode);
// From here to AG the controls are lists, which show a choice and not a typed number, so no limits
// apply to their fields.
inline constexpr int ShiftDirection = id(SettingId::ShiftDirection);
inline constexpr int OperationMode = id(SettingId::OperationMode);
inline constexpr int SimulationMode = id(SettingId::SimulationMode);
inline constexpr int ROICControlBuf = id(SettingId::RoicControlBuf);
inline constexpr int Speed = id(SettingId::Speed);
inline constexpr int EOSOrder = id(SettingId::EosOrder);
inline constexpr int EOSDNTiming = id(SettingId::EosDnTiming);
inline constexpr int INTB = id(SettingId::Intb);
inline constexpr int FCTRL = id(SettingId::Fctrl);
inline constexpr int AG = id(SettingId::Ag);

// The fields from here on belong to the timing registers and IRCustom. Most are numbers that have
// to pass the show and read limits.
inline constexpr int CPVCAP = id(SettingId::CpvCap);
inline constexpr int CPVRDY = id(SettingId::CpvRdy);
inline constexpr int EXPPER = id(SettingId::Expper);
inline constexpr int SH1 = id(SettingId::Sh1);
inline constexpr int CPVtoCPV = id(SettingId::CpvToCpv);
inline constexpr int TransmitStartVLine = id(SettingId::TransmitStartVLine);
inline constexpr int ELtoRDY = id(SettingId::ElToRdy);
// A list among the number fields; its value is never limited.
inline constexpr int ELControl = id(SettingId::ElControl);
inline constexpr int ELPulseWidth = id(SettingId::ElPulseWidth);
inline constexpr int ELPeriod = id(SettingId::ElPeriod);
inline constexpr int GSCANI = id(SettingId::Gscani);
inline constexpr int GLOOP = id(SettingId::Gloop);
inline constexpr int SH0 = id(SettingId::Sh0);
// Also a list without limits, unlike the time that follows it.
inline constexpr int DetectorReady = id(SettingId::DetectorReady);
inline constexpr int DetectorReadyTime = id(SettingId::DetectorReadyTime);
}  // namespace setting

// Acquisition page.
namespace acquisition {
// The codec's ReadReadyCommand takes only CaptureMemoryTest, ACT and HSM from the model. It sets
// LED_RSV1, LED_RSV0 and ReadyToStart to fixed values.
inline constexpr int LED_RSV1 = id(AcquisitionId::LedRsv1);
inline constexpr int LED_RSV0 = id(AcquisitionId::LedRsv0);
inline constexpr int CaptureMemoryTest = id(AcquisitionId::CaptureMemoryTest);
inline constexpr int ACT = id(AcquisitionId::Act);
inline constexpr int HSM = id(AcquisitionId::Hsm);
inline constexpr int ReadyToStart = id(AcquisitionId::ReadyToStart);

// Option check boxes F0..F7, indexed by bit number.
inline constexpr int OptionBox[8] = {
    id(AcquisitionId::F0), id(AcquisitionId::F1), id(AcquisitionId::F2), id(AcquisitionId::F3),
    id(AcquisitionId::F4), id(AcquisitionId::F5), id(AcquisitionId::F6), id(AcquisitionId::F7),
};
}  // namespace acquisition

}  // namespace ostrel::registers
