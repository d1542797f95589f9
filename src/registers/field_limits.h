#pragma once
// The pure half of the register field codec: how edit text becomes a number
// and the limits every field meets before it is shown or after it is read.
// No widgets here, so these rules are tested on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "field_text.h"
#include "ostrel_module.h"

namespace ostrel::registers {

// How edit text becomes a number and back (kept with the model, which holds the numbers).
using ostrel::formatInt;
using ostrel::parseLeadingInt;

// Show limits change the record before it reaches the controls; read limits
// apply to freshly parsed values (every Read then also passes the Show limits).
// GateModeFields and ELControl/DetectorReady list fields are never limited.
void applyShowLimits(GateTimingValueFields& f);
void applyReadLimits(GateTimingValueFields& f);
void applyShowLimits(GateTimingFields& f);
void applyReadLimits(GateTimingFields& f);
void applyShowLimits(ReadyTimingFields& f);
void applyReadLimits(ReadyTimingFields& f);
void applyShowLimits(ELTimingFields& f);
void applyReadLimits(ELTimingFields& f);
void applyShowLimits(ChargeTimingFields& f);
void applyReadLimits(ChargeTimingFields& f);
void applyShowLimits(IRCustomFields& f);
void applyReadLimits(IRCustomFields& f);

// What the operator may type into a register field's edit: digits only, from
// minimum to maximum, the values that survive the field's read and show limits
// and that the register word can hold. Values the program writes (a profile,
// a register report) are shown whatever they are.
struct TypedFieldRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    bool operator==(const TypedFieldRange&) const = default;
};

// The range of the Setting page edit with that control id; nullopt for a
// control that shows no register field.
std::optional<TypedFieldRange> typedFieldRange(int editId);

enum class TypedFieldState {
    Acceptable,    // a value of the range
    Intermediate,  // no value yet, or one below the minimum that more digits can still make right
    Invalid,       // anything else: a sign, a letter, a blank, a value above the maximum
};
TypedFieldState checkTypedField(std::string_view text, TypedFieldRange range);

}  // namespace ostrel::registers
