#pragma once
#include <cstdint>

namespace ostrel {

// The console's factory default register words; never changed after start-up.
struct RegisterSet {
    std::uint32_t GateMode = 0;
    std::uint32_t GateTimingValue = 0;
    std::uint32_t GateTiming = 0;
    std::uint32_t ReadyTiming = 0;
    std::uint32_t ELTiming = 0;
    std::uint32_t ChargeTiming = 0;
    std::uint32_t IRCustom = 0;
    std::uint32_t ReadyCommand = 0;
    std::int32_t Normalization = 0;
};

inline constexpr RegisterSet kRegisterSetDefaults{
    .GateMode = 0x50000067u,
    .GateTimingValue = 0x00A0001Eu,
    .GateTiming = 0x09C40001u,
    .ReadyTiming = 0x0FA000C8u,
    .ELTiming = 0x800A03E8u,
    .ChargeTiming = 0x0004073Cu,
    .IRCustom = 0x03E80000u,
    .ReadyCommand = 0x80000000u,
    .Normalization = 7,
};

// The eight words a command sends with SetConfig, in the order they are collected.
struct RegisterWords {
    std::uint32_t GateMode = 0;
    std::uint32_t GateTimingValue = 0;
    std::uint32_t GateTiming = 0;
    std::uint32_t ReadyTiming = 0;
    std::uint32_t ELTiming = 0;
    std::uint32_t ChargeTiming = 0;
    std::uint32_t IRCustom = 0;
    std::uint32_t Option = 0;
    bool operator==(const RegisterWords&) const = default;
};

}  // namespace ostrel
