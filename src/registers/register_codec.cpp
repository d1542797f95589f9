/*
 * Carries register values both ways between the words the link exchanges and the field records the
 * console model holds. On the way in, the link decodes a word into a record, which is limited
 * where its register has limits and then stored in the model. On the way out, a record is taken
 * from the model, limited, stored again and encoded by the link. Collecting words can therefore
 * change what the model holds, though nothing reaches the panel until one of the Send methods is
 * called with the finished values.
 */
#include "register_codec.h"

#include <iterator>

#include "field_limits.h"

namespace ostrel::registers {

RegisterCodec::RegisterCodec(ConsoleModel& model, LinkApi& link) : model_(model), link_(link) {}

// The model takes its register fields as one set, so a copy of the set gets this one record
// replaced and goes back whole. Starting from an empty set instead would wipe the fields of the
// other registers.
template <class Fields>
void RegisterCodec::show(Register shown, Fields RegisterFields::*record, const Fields& f) {
    RegisterFields all = model_.registerFields();
    all.*record = f;
    model_.showRegisterFields(shown, all);
}

// ---- Show ----

void RegisterCodec::ShowGateMode(GateModeFields& f) {
    show(Register::GateMode, &RegisterFields::gateMode, f);
}

// The limits work on the caller's own record, not on a copy, so the caller ends up with the same
// values as the model. The Read methods count on this for what they return.
void RegisterCodec::ShowGateTimingValue(GateTimingValueFields& f) {
    applyShowLimits(f);
    show(Register::GateTimingValue, &RegisterFields::gateTimingValue, f);
}

void RegisterCodec::ShowGateTiming(GateTimingFields& f) {
    applyShowLimits(f);
    show(Register::GateTiming, &RegisterFields::gateTiming, f);
}

void RegisterCodec::ShowReadyTiming(ReadyTimingFields& f) {
    applyShowLimits(f);
    show(Register::ReadyTiming, &RegisterFields::readyTiming, f);
}

void RegisterCodec::ShowELTiming(ELTimingFields& f) {
    applyShowLimits(f);
    show(Register::ELTiming, &RegisterFields::elTiming, f);
}

void RegisterCodec::ShowChargeTiming(ChargeTimingFields& f) {
    applyShowLimits(f);
    show(Register::ChargeTiming, &RegisterFields::chargeTiming, f);
}

void RegisterCodec::ShowIRCustom(IRCustomFields& f) {
    applyShowLimits(f);
    show(Register::IRCustom, &RegisterFields::irCustom, f);
}

// ---- Read ----

GateModeFields RegisterCodec::ReadGateMode() {
    // This record has no limits, so showing it puts the same values back into the model.
    GateModeFields f = fields().gateMode;
    ShowGateMode(f);
    return f;
}

// Read limits come first, show limits second, both on the same local record. Returning it before
// the Show could hand out values that differ from those the model ends up with.
GateTimingValueFields RegisterCodec::ReadGateTimingValue() {
    GateTimingValueFields f = fields().gateTimingValue;
    applyReadLimits(f);
    ShowGateTimingValue(f);
    return f;
}

GateTimingFields RegisterCodec::ReadGateTiming() {
    GateTimingFields f = fields().gateTiming;
    applyReadLimits(f);
    ShowGateTiming(f);
    return f;
}

ReadyTimingFields RegisterCodec::ReadReadyTiming() {
    ReadyTimingFields f = fields().readyTiming;
    applyReadLimits(f);
    ShowReadyTiming(f);
    return f;
}

ELTimingFields RegisterCodec::ReadELTiming() {
    ELTimingFields f = fields().elTiming;
    applyReadLimits(f);
    ShowELTiming(f);
    return f;
}

ChargeTimingFields RegisterCodec::ReadChargeTiming() {
    ChargeTimingFields f = fields().chargeTiming;
    applyReadLimits(f);
    ShowChargeTiming(f);
    return f;
}

IRCustomFields RegisterCodec::ReadIRCustom() {
    IRCustomFields f = fields().irCustom;
    applyReadLimits(f);
    ShowIRCustom(f);
    return f;
}

// ---- Acquisition page ----

void RegisterCodec::ShowReadyCommand(const ReadyCommandFields& f) {
    show(Register::ReadyCommand, &RegisterFields::readyCommand, f);
}

// Builds a new record and leaves the model alone, unlike the other Read methods, so the three
// fixed fields may differ from what the model holds.
ReadyCommandFields RegisterCodec::ReadReadyCommand() const {
    const ReadyCommandFields& shown = fields().readyCommand;
    ReadyCommandFields f{};
    f.LED_RSV1 = 1;
    f.LED_RSV0 = 0;
    f.CaptureMemoryTest = shown.CaptureMemoryTest;
    f.ACT = shown.ACT;
    f.HSM = shown.HSM;
    f.ReadyToStart = 1;
    return f;
}

void RegisterCodec::ShowOption(std::uint32_t word) {
    RegisterFields all = model_.registerFields();
    // Keeps the low eight bits, one per box: 0x1A5 is stored as 0xA5.
    all.option = word & 0xFFu;
    model_.showRegisterFields(Register::Option, all);
}

// The change is stored in the model before the word is returned, so the box and the word agree.
// With boxes 0x05, a bit6 of 1 gives 0x45; with 0x45, a bit6 of 0 gives 0x05.
std::uint32_t RegisterCodec::ReadOption(int bit6) {
    constexpr std::uint32_t kBit6 = 1u << 6;
    RegisterFields all = model_.registerFields();
    // Any value other than 1 clears the bit.
    all.option = bit6 == 1 ? (all.option | kBit6) : (all.option & ~kBit6);
    model_.showRegisterFields(Register::Option, all);
    return all.option;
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
// Catches an entry missing from the table or one too many, but not two entries swapped. A new
// register needs its entry at the position of its enumerator, and Option has to stay the last one.
static_assert(std::size(kWordShowers) == static_cast<std::size_t>(Register::Option) + 1);
}  // namespace

void RegisterCodec::ShowRegisterWord(Register r, std::uint32_t word) {
    const auto index = static_cast<std::size_t>(r);
    // A register value outside the table is ignored and the model stays as it was.
    if (index < std::size(kWordShowers)) {
        kWordShowers[index](*this, link_, word);
    }
}

// Each register goes through its Read method first, so the encoded words match the limited values
// now in the model. ReadyCommand is not collected here; it has its own Read and Send methods.
RegisterWords RegisterCodec::CollectRegisterWords(int bit6, ELTimingFields* elTimingOut) {
    RegisterWords w;
    GateModeFields gateMode = ReadGateMode();
    // With OSTREL_ENCODE in place of a register word, the conversion returns the word made from
    // the record.
    w.GateMode = link_.changeToGateMode(gateMode, OSTREL_ENCODE);
    GateTimingValueFields gateTimingValue = ReadGateTimingValue();
    w.GateTimingValue = link_.changeToGateTimingValue(gateTimingValue, OSTREL_ENCODE);
    GateTimingFields gateTiming = ReadGateTiming();
    w.GateTiming = link_.changeToGateTiming(gateTiming, OSTREL_ENCODE);
    ReadyTimingFields readyTiming = ReadReadyTiming();
    w.ReadyTiming = link_.changeToReadyTiming(readyTiming, OSTREL_ENCODE);
    ELTimingFields elTiming = ReadELTiming();
    w.ELTiming = link_.changeToELTiming(elTiming, OSTREL_ENCODE);
    // The caller gets the record after its limits, so a check on it judges the same values that
    // went into the ELTiming word.
    if (elTimingOut != nullptr) {
        *elTimingOut = elTiming;
    }
    ChargeTimingFields chargeTiming = ReadChargeTiming();
    w.ChargeTiming = link_.changeToChargeTiming(chargeTiming, OSTREL_ENCODE);
    w.Option = ReadOption(bit6);
    IRCustomFields irCustom = ReadIRCustom();
    w.IRCustom = link_.changeToIRCustom(irCustom, OSTREL_ENCODE);
    return w;
}

void RegisterCodec::SendRegisterWords(int unit, const RegisterWords& w) {
    // The words share one integer type, so two of them swapped would still compile. IRCustom goes
    // before Option here, although the two are collected the other way round.
    link_.setConfig(unit, w.GateMode, w.GateTimingValue, w.GateTiming, w.ReadyTiming, w.ELTiming, w.ChargeTiming,
                    w.IRCustom, w.Option);
}

void RegisterCodec::SendReadyCommand(int unit, const ReadyCommandFields& f) {
    link_.setReadyCommand(unit, f.LED_RSV1, f.LED_RSV0, f.CaptureMemoryTest, f.ACT, f.HSM, f.ReadyToStart);
}

}  // namespace ostrel::registers
