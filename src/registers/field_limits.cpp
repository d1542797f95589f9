#include "field_limits.h"

#include <limits>

#include "control_ids.h"

namespace ostrel::registers {
namespace {

// Lower first, then upper, as the fields list them.
void atLeast(std::int32_t& v, std::int32_t lower) {
    if (v < lower) {
        v = lower;
    }
}
void atMost(std::int32_t& v, std::int32_t upper) {
    if (v > upper) {
        v = upper;
    }
}

// The limits of the fields, as the codec applies them.
constexpr std::int32_t kCpvMax = 8192;  // CPVCAP, CPVRDY
constexpr std::int32_t kExpperMax = 16385;
constexpr std::int32_t kCpvToCpvShowMax = 256;
constexpr std::int32_t kCpvToCpvReadMax = 255;
constexpr std::int32_t kElTimeMax = 1023;  // ELtoRDY, ELPulseWidth, ELPeriod
constexpr std::int32_t kGscaniMax = 1023;
constexpr std::int32_t kCountMax = 255;            // GLOOP, SH0
constexpr std::int32_t kReadyTimeShowMax = 16383;  // DetectorReadyTime
constexpr std::int32_t kReadyTimeReadMax = 16385;
// Fields the codec leaves open upwards or altogether are held to what their
// bits in the register word hold (docs/registers.md): beyond that a value
// would be cut on encoding.
constexpr std::int32_t kSh1Max = 127;                   // s8
constexpr std::int32_t kTransmitStartVLineMax = 65535;  // u16

// Longest digit string checked; more digits are beyond every range anyway.
constexpr std::size_t kMaxTypedDigits = 9;

}  // namespace

void applyShowLimits(GateTimingValueFields& f) {
    atMost(f.CPVCAP, kCpvMax);
    atMost(f.CPVRDY, kCpvMax);
}
void applyReadLimits(GateTimingValueFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(GateTimingFields& f) {
    atMost(f.EXPPER, kExpperMax);
    atLeast(f.CPVtoCPV, 1);
    atMost(f.CPVtoCPV, kCpvToCpvShowMax);
}
void applyReadLimits(GateTimingFields& f) {
    atMost(f.EXPPER, kExpperMax);
    atLeast(f.CPVtoCPV, 1);
    atMost(f.CPVtoCPV, kCpvToCpvReadMax);
}

void applyShowLimits(ReadyTimingFields& f) {
    atLeast(f.TransmitStartVLine, 1);
    atLeast(f.ELtoRDY, 1);
    atMost(f.ELtoRDY, kElTimeMax);
}
void applyReadLimits(ReadyTimingFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(ELTimingFields& f) {
    atMost(f.ELPulseWidth, kElTimeMax);
    atMost(f.ELPeriod, kElTimeMax);
}
void applyReadLimits(ELTimingFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(ChargeTimingFields& f) {
    atLeast(f.GSCANI, 1);
    atMost(f.GSCANI, kGscaniMax);
    atLeast(f.GLOOP, 1);
    atMost(f.GLOOP, kCountMax);
    atLeast(f.SH0, 1);
    atMost(f.SH0, kCountMax);
}
void applyReadLimits(ChargeTimingFields& f) {
    applyShowLimits(f);
}

// Only exactly 0 is raised: negative ready times pass unchanged.
void applyShowLimits(IRCustomFields& f) {
    if (f.DetectorReadyTime == 0) {
        f.DetectorReadyTime = 1;
    }
    atMost(f.DetectorReadyTime, kReadyTimeShowMax);
}
void applyReadLimits(IRCustomFields& f) {
    if (f.DetectorReadyTime == 0) {
        f.DetectorReadyTime = 1;
    }
    atMost(f.DetectorReadyTime, kReadyTimeReadMax);
}

std::optional<TypedFieldRange> typedFieldRange(int editId) {
    // Fields with only an upper limit start at 0 here: a sign cannot be typed.
    switch (static_cast<SettingId>(editId)) {
        case SettingId::CpvCap:
        case SettingId::CpvRdy:
            return TypedFieldRange{0, kCpvMax};
        case SettingId::Expper:
            return TypedFieldRange{0, kExpperMax};
        case SettingId::Sh1:
            return TypedFieldRange{0, kSh1Max};
        case SettingId::CpvToCpv:
            return TypedFieldRange{1, kCpvToCpvReadMax};
        case SettingId::TransmitStartVLine:
            return TypedFieldRange{1, kTransmitStartVLineMax};
        case SettingId::ElToRdy:
            return TypedFieldRange{1, kElTimeMax};
        case SettingId::ElPulseWidth:
        case SettingId::ElPeriod:
            return TypedFieldRange{0, kElTimeMax};
        case SettingId::Gscani:
            return TypedFieldRange{1, kGscaniMax};
        case SettingId::Gloop:
        case SettingId::Sh0:
            return TypedFieldRange{1, kCountMax};
        case SettingId::DetectorReadyTime:
            return TypedFieldRange{1, kReadyTimeShowMax};
        default:
            return std::nullopt;
    }
}

TypedFieldState checkTypedField(std::string_view text, TypedFieldRange range) {
    if (text.empty()) {
        return TypedFieldState::Intermediate;
    }
    if (text.size() > kMaxTypedDigits) {
        return TypedFieldState::Invalid;
    }
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return TypedFieldState::Invalid;
        }
        value = value * 10 + (c - '0');
    }
    if (value > range.maximum) {
        return TypedFieldState::Invalid;
    }
    return value < range.minimum ? TypedFieldState::Intermediate : TypedFieldState::Acceptable;
}

}  // namespace ostrel::registers
