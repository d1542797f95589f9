#pragma once
// The register field codec: moves field records between the link library's
// conversions and the controls of the Setting and Acquisition pages. The
// controls are the working copy of the panel's registers; every command reads
// and writes them through this class only.
#include <cstdint>
#include <span>

#include "control_access.h"
#include "link_api.h"
#include "ostrel_module.h"
#include "register_set.h"

namespace ostrel::registers {

// The nine words of a register report, in report order.
enum class Register {
    GateMode,
    GateTimingValue,
    GateTiming,
    ReadyTiming,
    ELTiming,
    ChargeTiming,
    ReadyCommand,
    IRCustom,
    Option,
};

// The orders in which the commands show register words; each is the order
// the operator has always seen the fields change in.
inline constexpr Register kReportOrder[] = {Register::GateMode,    Register::GateTimingValue, Register::GateTiming,
                                            Register::ReadyTiming, Register::ELTiming,        Register::ChargeTiming,
                                            Register::Option,      Register::ReadyCommand,    Register::IRCustom};
inline constexpr Register kDefaultRegisterOrder[] = {
    Register::GateMode, Register::GateTimingValue, Register::GateTiming,   Register::ReadyTiming,
    Register::ELTiming, Register::ChargeTiming,    Register::ReadyCommand, Register::IRCustom};
inline constexpr Register kProfileOrder[] = {Register::GateMode,    Register::GateTimingValue, Register::GateTiming,
                                             Register::ReadyTiming, Register::ELTiming,        Register::ChargeTiming,
                                             Register::IRCustom,    Register::Option};
// GateMode is shown on its own first (Operation Mode forced to Manual Mode).
inline constexpr Register kSettingPageOrder[] = {Register::IRCustom,   Register::GateTimingValue,
                                                 Register::GateTiming, Register::ReadyTiming,
                                                 Register::ELTiming,   Register::ChargeTiming};

// The word of one register in any record that names its words like the registers.
template <class Words>
std::uint32_t wordOf(const Words& w, Register r) {
    switch (r) {
        case Register::GateMode:
            return w.GateMode;
        case Register::GateTimingValue:
            return w.GateTimingValue;
        case Register::GateTiming:
            return w.GateTiming;
        case Register::ReadyTiming:
            return w.ReadyTiming;
        case Register::ELTiming:
            return w.ELTiming;
        case Register::ChargeTiming:
            return w.ChargeTiming;
        case Register::ReadyCommand:
            if constexpr (requires { w.ReadyCommand; }) {
                return w.ReadyCommand;
            }
            break;
        case Register::IRCustom:
            return w.IRCustom;
        case Register::Option:
            if constexpr (requires { w.Option; }) {
                return w.Option;
            }
            break;
    }
    return 0;
}

class RegisterCodec {
public:
    // setting: controls of the Setting page; acquisition: controls of the
    // Acquisition page. All three must outlive the codec.
    RegisterCodec(ControlAccess& setting, ControlAccess& acquisition, LinkApi& link);

    // Show: apply the show limits to the caller's record, then write it into
    // the controls. Read: parse the controls, apply the read limits, then Show
    // the result (so the controls end up showing exactly what is returned).
    void ShowGateMode(GateModeFields& f);
    void ShowGateTimingValue(GateTimingValueFields& f);
    void ShowGateTiming(GateTimingFields& f);
    void ShowReadyTiming(ReadyTimingFields& f);
    void ShowELTiming(ELTimingFields& f);
    void ShowChargeTiming(ChargeTimingFields& f);
    void ShowIRCustom(IRCustomFields& f);

    GateModeFields ReadGateMode();
    GateTimingValueFields ReadGateTimingValue();
    GateTimingFields ReadGateTiming();
    ReadyTimingFields ReadReadyTiming();
    ELTimingFields ReadELTiming();
    ChargeTimingFields ReadChargeTiming();
    IRCustomFields ReadIRCustom();

    void ShowReadyCommand(const ReadyCommandFields& f);
    // LED_RSV1 1, LED_RSV0 0 and ReadyToStart 1 whatever their lists show.
    ReadyCommandFields ReadReadyCommand() const;

    // Bits 0..7 to boxes F0..F7; higher bits are ignored.
    void ShowOption(std::uint32_t word);
    // Sets box F6 to bit6 (0 or 1) first, then sums the checked boxes.
    std::uint32_t ReadOption(int bit6);

    // Decodes the word into a scratch record and shows it (Option: ShowOption).
    void ShowRegisterWord(Register r, std::uint32_t word);
    // ShowRegisterWord for each register of the order, taking its word from the record.
    template <class Words>
    void ShowRegisterWords(std::span<const Register> order, const Words& words) {
        for (Register r : order) {
            ShowRegisterWord(r, wordOf(words, r));
        }
    }
    // Reads and encodes every register from the controls, in the fixed order
    // GateMode .. ChargeTiming, Option, IRCustom. Nothing is sent. elTiming,
    // when given, receives the ELTiming record that was encoded.
    RegisterWords CollectRegisterWords(int bit6, ELTimingFields* elTiming = nullptr);
    void SendRegisterWords(int unit, const RegisterWords& words);
    void SendReadyCommand(int unit, const ReadyCommandFields& f);

private:
    void showEdit(int id, std::int32_t value);
    std::int32_t readEdit(int id) const;
    std::int32_t readList(int id) const;

    ControlAccess& setting_;
    ControlAccess& acquisition_;
    LinkApi& link_;
};

}  // namespace ostrel::registers
