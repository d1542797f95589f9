#include "register_codec.h"

#include <iterator>

#include "control_ids.h"
#include "field_limits.h"

namespace ostrel::registers {

RegisterCodec::RegisterCodec(ControlAccess& setting, ControlAccess& acquisition, LinkApi& link)
    : setting_(setting), acquisition_(acquisition), link_(link) {}

void RegisterCodec::showEdit(int id, std::int32_t value) {
    setting_.setText(id, formatInt(value));
}

std::int32_t RegisterCodec::readEdit(int id) const {
    return parseLeadingInt(setting_.text(id));
}

std::int32_t RegisterCodec::readList(int id) const {
    return setting_.selectedIndex(id);
}

// ---- Show ----

void RegisterCodec::ShowGateMode(GateModeFields& f) {
    setting_.setSelectedIndex(id(SettingId::LineOutputMode), f.LineOutputMode);
    setting_.setSelectedIndex(id(SettingId::ShiftDirection), f.ShiftDirection);
    setting_.setSelectedIndex(id(SettingId::OperationMode), f.OperationMode);
    setting_.setSelectedIndex(id(SettingId::SimulationMode), f.SimulationMode);
    setting_.setSelectedIndex(id(SettingId::RoicControlBuf), f.ROICControlBuf);
    setting_.setSelectedIndex(id(SettingId::Speed), f.Speed);
    setting_.setSelectedIndex(id(SettingId::EosOrder), f.EOSOrder);
    setting_.setSelectedIndex(id(SettingId::EosDnTiming), f.EOSDNTiming);
    setting_.setSelectedIndex(id(SettingId::Intb), f.INTB);
    setting_.setSelectedIndex(id(SettingId::Fctrl), f.FCTRL);
    setting_.setSelectedIndex(id(SettingId::Ag), f.AG);
}

void RegisterCodec::ShowGateTimingValue(GateTimingValueFields& f) {
    applyShowLimits(f);
    showEdit(id(SettingId::CpvCap), f.CPVCAP);
    showEdit(id(SettingId::CpvRdy), f.CPVRDY);
}

void RegisterCodec::ShowGateTiming(GateTimingFields& f) {
    applyShowLimits(f);
    showEdit(id(SettingId::Expper), f.EXPPER);
    showEdit(id(SettingId::Sh1), f.SH1);
    showEdit(id(SettingId::CpvToCpv), f.CPVtoCPV);
}

void RegisterCodec::ShowReadyTiming(ReadyTimingFields& f) {
    applyShowLimits(f);
    showEdit(id(SettingId::TransmitStartVLine), f.TransmitStartVLine);
    showEdit(id(SettingId::ElToRdy), f.ELtoRDY);
}

void RegisterCodec::ShowELTiming(ELTimingFields& f) {
    applyShowLimits(f);
    setting_.setSelectedIndex(id(SettingId::ElControl), f.ELControl);
    showEdit(id(SettingId::ElPulseWidth), f.ELPulseWidth);
    showEdit(id(SettingId::ElPeriod), f.ELPeriod);
}

void RegisterCodec::ShowChargeTiming(ChargeTimingFields& f) {
    applyShowLimits(f);
    showEdit(id(SettingId::Gscani), f.GSCANI);
    showEdit(id(SettingId::Gloop), f.GLOOP);
    showEdit(id(SettingId::Sh0), f.SH0);
}

void RegisterCodec::ShowIRCustom(IRCustomFields& f) {
    applyShowLimits(f);
    setting_.setSelectedIndex(id(SettingId::DetectorReady), f.DetectorReady);
    showEdit(id(SettingId::DetectorReadyTime), f.DetectorReadyTime);
}

// ---- Read ----

GateModeFields RegisterCodec::ReadGateMode() {
    GateModeFields f{};
    f.LineOutputMode = readList(id(SettingId::LineOutputMode));
    f.ShiftDirection = readList(id(SettingId::ShiftDirection));
    f.OperationMode = readList(id(SettingId::OperationMode));
    f.SimulationMode = readList(id(SettingId::SimulationMode));
    f.ROICControlBuf = readList(id(SettingId::RoicControlBuf));
    f.Speed = readList(id(SettingId::Speed));
    f.EOSOrder = readList(id(SettingId::EosOrder));
    f.EOSDNTiming = readList(id(SettingId::EosDnTiming));
    f.INTB = readList(id(SettingId::Intb));
    f.FCTRL = readList(id(SettingId::Fctrl));
    f.AG = readList(id(SettingId::Ag));
    ShowGateMode(f);
    return f;
}

GateTimingValueFields RegisterCodec::ReadGateTimingValue() {
    GateTimingValueFields f{};
    f.CPVCAP = readEdit(id(SettingId::CpvCap));
    f.CPVRDY = readEdit(id(SettingId::CpvRdy));
    applyReadLimits(f);
    ShowGateTimingValue(f);
    return f;
}

GateTimingFields RegisterCodec::ReadGateTiming() {
    GateTimingFields f{};
    f.EXPPER = readEdit(id(SettingId::Expper));
    f.SH1 = readEdit(id(SettingId::Sh1));
    f.CPVtoCPV = readEdit(id(SettingId::CpvToCpv));
    applyReadLimits(f);
    ShowGateTiming(f);
    return f;
}

ReadyTimingFields RegisterCodec::ReadReadyTiming() {
    ReadyTimingFields f{};
    f.TransmitStartVLine = readEdit(id(SettingId::TransmitStartVLine));
    f.ELtoRDY = readEdit(id(SettingId::ElToRdy));
    applyReadLimits(f);
    ShowReadyTiming(f);
    return f;
}

ELTimingFields RegisterCodec::ReadELTiming() {
    ELTimingFields f{};
    f.ELControl = readList(id(SettingId::ElControl));
    f.ELPulseWidth = readEdit(id(SettingId::ElPulseWidth));
    f.ELPeriod = readEdit(id(SettingId::ElPeriod));
    applyReadLimits(f);
    ShowELTiming(f);
    return f;
}

ChargeTimingFields RegisterCodec::ReadChargeTiming() {
    ChargeTimingFields f{};
    f.GSCANI = readEdit(id(SettingId::Gscani));
    f.GLOOP = readEdit(id(SettingId::Gloop));
    f.SH0 = readEdit(id(SettingId::Sh0));
    applyReadLimits(f);
    ShowChargeTiming(f);
    return f;
}

IRCustomFields RegisterCodec::ReadIRCustom() {
    IRCustomFields f{};
    f.DetectorReady = readList(id(SettingId::DetectorReady));
    f.DetectorReadyTime = readEdit(id(SettingId::DetectorReadyTime));
    applyReadLimits(f);
    ShowIRCustom(f);
    return f;
}

// ---- Acquisition page ----

void RegisterCodec::ShowReadyCommand(const ReadyCommandFields& f) {
    acquisition_.setSelectedIndex(id(AcquisitionId::LedRsv1), f.LED_RSV1);
    acquisition_.setSelectedIndex(id(AcquisitionId::LedRsv0), f.LED_RSV0);
    acquisition_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), f.CaptureMemoryTest);
    acquisition_.setSelectedIndex(id(AcquisitionId::Act), f.ACT);
    acquisition_.setSelectedIndex(id(AcquisitionId::Hsm), f.HSM);
    acquisition_.setSelectedIndex(id(AcquisitionId::ReadyToStart), f.ReadyToStart);
}

ReadyCommandFields RegisterCodec::ReadReadyCommand() const {
    ReadyCommandFields f{};
    f.LED_RSV1 = 1;
    f.LED_RSV0 = 0;
    f.CaptureMemoryTest = acquisition_.selectedIndex(id(AcquisitionId::CaptureMemoryTest));
    f.ACT = acquisition_.selectedIndex(id(AcquisitionId::Act));
    f.HSM = acquisition_.selectedIndex(id(AcquisitionId::Hsm));
    f.ReadyToStart = 1;
    return f;
}

void RegisterCodec::ShowOption(std::uint32_t word) {
    acquisition_.setChecked(optionBoxId(6), false);
    for (int bit = 0; bit < 8; ++bit) {
        acquisition_.setChecked(optionBoxId(bit), ((word >> bit) & 1u) != 0);
    }
}

std::uint32_t RegisterCodec::ReadOption(int bit6) {
    acquisition_.setChecked(optionBoxId(6), bit6 == 1);
    std::uint32_t word = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (acquisition_.isChecked(optionBoxId(bit)))
            word |= 1u << bit;
    }
    return word;
}

// ---- Composites ----

namespace {
// Decodes a word into a zeroed scratch record and shows it: a word the
// conversions cannot decode (all ones) then shows defined values, not leftovers.
template <class Fields, std::uint32_t (LinkApi::*Change)(Fields&, std::uint32_t), auto Show>
void decodeAndShow(RegisterCodec& codec, LinkApi& link, std::uint32_t word) {
    Fields f{};
    (link.*Change)(f, word);
    (codec.*Show)(f);
}

using WordShower = void (*)(RegisterCodec&, LinkApi&, std::uint32_t);

// Indexed by Register.
constexpr WordShower kWordShowers[] = {
    &decodeAndShow<GateModeFields, &LinkApi::changeToGateMode, &RegisterCodec::ShowGateMode>,
    &decodeAndShow<GateTimingValueFields, &LinkApi::changeToGateTimingValue, &RegisterCodec::ShowGateTimingValue>,
    &decodeAndShow<GateTimingFields, &LinkApi::changeToGateTiming, &RegisterCodec::ShowGateTiming>,
    &decodeAndShow<ReadyTimingFields, &LinkApi::changeToReadyTiming, &RegisterCodec::ShowReadyTiming>,
    &decodeAndShow<ELTimingFields, &LinkApi::changeToELTiming, &RegisterCodec::ShowELTiming>,
    &decodeAndShow<ChargeTimingFields, &LinkApi::changeToChargeTiming, &RegisterCodec::ShowChargeTiming>,
    &decodeAndShow<ReadyCommandFields, &LinkApi::changeToReadyCommand, &RegisterCodec::ShowReadyCommand>,
    &decodeAndShow<IRCustomFields, &LinkApi::changeToIRCustom, &RegisterCodec::ShowIRCustom>,
    [](RegisterCodec& codec, LinkApi&, std::uint32_t word) { codec.ShowOption(word); },
};
static_assert(std::size(kWordShowers) == static_cast<std::size_t>(Register::Option) + 1);
}  // namespace

void RegisterCodec::ShowRegisterWord(Register r, std::uint32_t word) {
    const auto index = static_cast<std::size_t>(r);
    if (index < std::size(kWordShowers)) {
        kWordShowers[index](*this, link_, word);
    }
}

RegisterWords RegisterCodec::CollectRegisterWords(int bit6, ELTimingFields* elTimingOut) {
    RegisterWords w;
    GateModeFields gateMode = ReadGateMode();
    w.GateMode = link_.changeToGateMode(gateMode, OSTREL_ENCODE);
    GateTimingValueFields gateTimingValue = ReadGateTimingValue();
    w.GateTimingValue = link_.changeToGateTimingValue(gateTimingValue, OSTREL_ENCODE);
    GateTimingFields gateTiming = ReadGateTiming();
    w.GateTiming = link_.changeToGateTiming(gateTiming, OSTREL_ENCODE);
    ReadyTimingFields readyTiming = ReadReadyTiming();
    w.ReadyTiming = link_.changeToReadyTiming(readyTiming, OSTREL_ENCODE);
    ELTimingFields elTiming = ReadELTiming();
    w.ELTiming = link_.changeToELTiming(elTiming, OSTREL_ENCODE);
    if (elTimingOut != nullptr)
        *elTimingOut = elTiming;
    ChargeTimingFields chargeTiming = ReadChargeTiming();
    w.ChargeTiming = link_.changeToChargeTiming(chargeTiming, OSTREL_ENCODE);
    w.Option = ReadOption(bit6);
    IRCustomFields irCustom = ReadIRCustom();
    w.IRCustom = link_.changeToIRCustom(irCustom, OSTREL_ENCODE);
    return w;
}

void RegisterCodec::SendRegisterWords(int unit, const RegisterWords& w) {
    link_.setConfig(unit, w.GateMode, w.GateTimingValue, w.GateTiming, w.ReadyTiming, w.ELTiming, w.ChargeTiming,
                    w.IRCustom, w.Option);
}

void RegisterCodec::SendReadyCommand(int unit, const ReadyCommandFields& f) {
    link_.setReadyCommand(unit, f.LED_RSV1, f.LED_RSV0, f.CaptureMemoryTest, f.ACT, f.HSM, f.ReadyToStart);
}

}  // namespace ostrel::registers
