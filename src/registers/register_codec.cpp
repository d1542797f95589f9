#include "register_codec.h"

#include "field_limits.h"
#include "register_controls.h"

namespace ostrel::registers {

namespace ids = setting;
namespace acq = acquisition;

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
    setting_.setSelectedIndex(ids::LineOutputMode, f.LineOutputMode);
    setting_.setSelectedIndex(ids::ShiftDirection, f.ShiftDirection);
    setting_.setSelectedIndex(ids::OperationMode, f.OperationMode);
    setting_.setSelectedIndex(ids::SimulationMode, f.SimulationMode);
    setting_.setSelectedIndex(ids::ROICControlBuf, f.ROICControlBuf);
    setting_.setSelectedIndex(ids::Speed, f.Speed);
    setting_.setSelectedIndex(ids::EOSOrder, f.EOSOrder);
    setting_.setSelectedIndex(ids::EOSDNTiming, f.EOSDNTiming);
    setting_.setSelectedIndex(ids::INTB, f.INTB);
    setting_.setSelectedIndex(ids::FCTRL, f.FCTRL);
    setting_.setSelectedIndex(ids::AG, f.AG);
}

void RegisterCodec::ShowGateTimingValue(GateTimingValueFields& f) {
    applyShowLimits(f);
    showEdit(ids::CPVCAP, f.CPVCAP);
    showEdit(ids::CPVRDY, f.CPVRDY);
}

void RegisterCodec::ShowGateTiming(GateTimingFields& f) {
    applyShowLimits(f);
    showEdit(ids::EXPPER, f.EXPPER);
    showEdit(ids::SH1, f.SH1);
    showEdit(ids::CPVtoCPV, f.CPVtoCPV);
}

void RegisterCodec::ShowReadyTiming(ReadyTimingFields& f) {
    applyShowLimits(f);
    showEdit(ids::TransmitStartVLine, f.TransmitStartVLine);
    showEdit(ids::ELtoRDY, f.ELtoRDY);
}

void RegisterCodec::ShowELTiming(ELTimingFields& f) {
    applyShowLimits(f);
    setting_.setSelectedIndex(ids::ELControl, f.ELControl);
    showEdit(ids::ELPulseWidth, f.ELPulseWidth);
    showEdit(ids::ELPeriod, f.ELPeriod);
}

void RegisterCodec::ShowChargeTiming(ChargeTimingFields& f) {
    applyShowLimits(f);
    showEdit(ids::GSCANI, f.GSCANI);
    showEdit(ids::GLOOP, f.GLOOP);
    showEdit(ids::SH0, f.SH0);
}

void RegisterCodec::ShowIRCustom(IRCustomFields& f) {
    applyShowLimits(f);
    setting_.setSelectedIndex(ids::DetectorReady, f.DetectorReady);
    showEdit(ids::DetectorReadyTime, f.DetectorReadyTime);
}

// ---- Read ----

GateModeFields RegisterCodec::ReadGateMode() {
    GateModeFields f{};
    f.LineOutputMode = readList(ids::LineOutputMode);
    f.ShiftDirection = readList(ids::ShiftDirection);
    f.OperationMode = readList(ids::OperationMode);
    f.SimulationMode = readList(ids::SimulationMode);
    f.ROICControlBuf = readList(ids::ROICControlBuf);
    f.Speed = readList(ids::Speed);
    f.EOSOrder = readList(ids::EOSOrder);
    f.EOSDNTiming = readList(ids::EOSDNTiming);
    f.INTB = readList(ids::INTB);
    f.FCTRL = readList(ids::FCTRL);
    f.AG = readList(ids::AG);
    ShowGateMode(f);
    return f;
}

GateTimingValueFields RegisterCodec::ReadGateTimingValue() {
    GateTimingValueFields f{};
    f.CPVCAP = readEdit(ids::CPVCAP);
    f.CPVRDY = readEdit(ids::CPVRDY);
    applyReadLimits(f);
    ShowGateTimingValue(f);
    return f;
}

GateTimingFields RegisterCodec::ReadGateTiming() {
    GateTimingFields f{};
    f.EXPPER = readEdit(ids::EXPPER);
    f.SH1 = readEdit(ids::SH1);
    f.CPVtoCPV = readEdit(ids::CPVtoCPV);
    applyReadLimits(f);
    ShowGateTiming(f);
    return f;
}

ReadyTimingFields RegisterCodec::ReadReadyTiming() {
    ReadyTimingFields f{};
    f.TransmitStartVLine = readEdit(ids::TransmitStartVLine);
    f.ELtoRDY = readEdit(ids::ELtoRDY);
    applyReadLimits(f);
    ShowReadyTiming(f);
    return f;
}

ELTimingFields RegisterCodec::ReadELTiming() {
    ELTimingFields f{};
    f.ELControl = readList(ids::ELControl);
    f.ELPulseWidth = readEdit(ids::ELPulseWidth);
    f.ELPeriod = readEdit(ids::ELPeriod);
    applyReadLimits(f);
    ShowELTiming(f);
    return f;
}

ChargeTimingFields RegisterCodec::ReadChargeTiming() {
    ChargeTimingFields f{};
    f.GSCANI = readEdit(ids::GSCANI);
    f.GLOOP = readEdit(ids::GLOOP);
    f.SH0 = readEdit(ids::SH0);
    applyReadLimits(f);
    ShowChargeTiming(f);
    return f;
}

IRCustomFields RegisterCodec::ReadIRCustom() {
    IRCustomFields f{};
    f.DetectorReady = readList(ids::DetectorReady);
    f.DetectorReadyTime = readEdit(ids::DetectorReadyTime);
    applyReadLimits(f);
    ShowIRCustom(f);
    return f;
}

// ---- Acquisition page ----

void RegisterCodec::ShowReadyCommand(const ReadyCommandFields& f) {
    acquisition_.setSelectedIndex(acq::LED_RSV1, f.LED_RSV1);
    acquisition_.setSelectedIndex(acq::LED_RSV0, f.LED_RSV0);
    acquisition_.setSelectedIndex(acq::CaptureMemoryTest, f.CaptureMemoryTest);
    acquisition_.setSelectedIndex(acq::ACT, f.ACT);
    acquisition_.setSelectedIndex(acq::HSM, f.HSM);
    acquisition_.setSelectedIndex(acq::ReadyToStart, f.ReadyToStart);
}

ReadyCommandFields RegisterCodec::ReadReadyCommand() const {
    ReadyCommandFields f{};
    f.LED_RSV1 = 1;
    f.LED_RSV0 = 0;
    f.CaptureMemoryTest = acquisition_.selectedIndex(acq::CaptureMemoryTest);
    f.ACT = acquisition_.selectedIndex(acq::ACT);
    f.HSM = acquisition_.selectedIndex(acq::HSM);
    f.ReadyToStart = 1;
    return f;
}

void RegisterCodec::ShowOption(std::uint32_t word) {
    acquisition_.setChecked(acq::OptionBox[6], false);
    for (int bit = 0; bit < 8; ++bit) {
        acquisition_.setChecked(acq::OptionBox[bit], ((word >> bit) & 1u) != 0);
    }
}

std::uint32_t RegisterCodec::ReadOption(int bit6) {
    acquisition_.setChecked(acq::OptionBox[6], bit6 == 1);
    std::uint32_t word = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (acquisition_.isChecked(acq::OptionBox[bit]))
            word |= 1u << bit;
    }
    return word;
}

// ---- Composites ----

void RegisterCodec::ShowRegisterWord(Register r, std::uint32_t word) {
    // Zeroed scratch records: a word the conversions cannot decode (all ones)
    // then shows defined values instead of leftovers.
    switch (r) {
        case Register::GateMode: {
            GateModeFields f{};
            link_.changeToGateMode(f, word);
            ShowGateMode(f);
            break;
        }
        case Register::GateTimingValue: {
            GateTimingValueFields f{};
            link_.changeToGateTimingValue(f, word);
            ShowGateTimingValue(f);
            break;
        }
        case Register::GateTiming: {
            GateTimingFields f{};
            link_.changeToGateTiming(f, word);
            ShowGateTiming(f);
            break;
        }
        case Register::ReadyTiming: {
            ReadyTimingFields f{};
            link_.changeToReadyTiming(f, word);
            ShowReadyTiming(f);
            break;
        }
        case Register::ELTiming: {
            ELTimingFields f{};
            link_.changeToELTiming(f, word);
            ShowELTiming(f);
            break;
        }
        case Register::ChargeTiming: {
            ChargeTimingFields f{};
            link_.changeToChargeTiming(f, word);
            ShowChargeTiming(f);
            break;
        }
        case Register::ReadyCommand: {
            ReadyCommandFields f{};
            link_.changeToReadyCommand(f, word);
            ShowReadyCommand(f);
            break;
        }
        case Register::IRCustom: {
            IRCustomFields f{};
            link_.changeToIRCustom(f, word);
            ShowIRCustom(f);
            break;
        }
        case Register::Option:
            ShowOption(word);
            break;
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
