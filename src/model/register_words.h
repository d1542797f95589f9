#pragma once
// The panel's register words: the one record every part of the console uses for them (the factory defaults,
// what a command sends, what a profile holds), with the order in which each command shows them.
#include <cstdint>

namespace ostrel {

// The nine registers, in report order.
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

// One word per register, the eight SetConfig sends first; ReadyCommand has a call of its own.
struct RegisterWords {
    std::uint32_t GateMode = 0;
    std::uint32_t GateTimingValue = 0;
    std::uint32_t GateTiming = 0;
    std::uint32_t ReadyTiming = 0;
    std::uint32_t ELTiming = 0;
    std::uint32_t ChargeTiming = 0;
    std::uint32_t IRCustom = 0;
    std::uint32_t Option = 0;
    std::uint32_t ReadyCommand = 0;
    bool operator==(const RegisterWords&) const = default;
};

// The console's factory default words; never changed after start-up.
inline constexpr RegisterWords kFactoryRegisterWords{
    .GateMode = 0x50000067u,
    .GateTimingValue = 0x00A0001Eu,
    .GateTiming = 0x09C40001u,
    .ReadyTiming = 0x0FA000C8u,
    .ELTiming = 0x800A03E8u,
    .ChargeTiming = 0x0004073Cu,
    .IRCustom = 0x03E80000u,
    .Option = 0,
    .ReadyCommand = 0x80000000u,
};

// The Normalization list's entry at start-up.
inline constexpr std::int32_t kFactoryNormalization = 7;

// The orders in which the commands show register words; each is the order the operator has always seen the
// fields change in.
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

// The word of one register in any record that names its words like the registers (a report's record too).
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

}  // namespace ostrel
