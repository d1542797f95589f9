#pragma once
// The register fields as the operator sees them on the Setting and Acquisition pages: the console's working
// copy of the panel's registers, decoded. Edits hold the number their text reads as; lists hold their
// selected entry (-1: none).
#include <cstdint>
#include <cstring>

#include "ostrel_module.h"

namespace ostrel {

struct RegisterFields {
    GateModeFields gateMode{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    GateTimingValueFields gateTimingValue{};
    GateTimingFields gateTiming{};
    ReadyTimingFields readyTiming{};
    ELTimingFields elTiming{-1, 0, 0};
    ChargeTimingFields chargeTiming{};
    IRCustomFields irCustom{-1, 0};
    ReadyCommandFields readyCommand{-1, -1, -1, -1, -1, -1};
    std::uint32_t option = 0;  // the Option boxes F0..F7, bit by bit

    bool operator==(const RegisterFields& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
};
static_assert(sizeof(RegisterFields) == 33 * sizeof(std::int32_t), "compared bytewise: no padding");

}  // namespace ostrel
