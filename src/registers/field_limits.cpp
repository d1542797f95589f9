#include "field_limits.h"

#include <limits>

namespace ostrel::registers {
namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lower first, then upper, as the fields list them.
void atLeast(std::int32_t& v, std::int32_t lower) {
    if (v < lower)
        v = lower;
}
void atMost(std::int32_t& v, std::int32_t upper) {
    if (v > upper)
        v = upper;
}

}  // namespace

std::int32_t parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= kLimit)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::string formatInt(std::int32_t value) {
    return std::to_string(value);
}

void applyShowLimits(GateTimingValueFields& f) {
    atMost(f.CPVCAP, 8192);
    atMost(f.CPVRDY, 8192);
}
void applyReadLimits(GateTimingValueFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(GateTimingFields& f) {
    atMost(f.EXPPER, 16385);
    atLeast(f.CPVtoCPV, 1);
    atMost(f.CPVtoCPV, 256);
}
void applyReadLimits(GateTimingFields& f) {
    atMost(f.EXPPER, 16385);
    atLeast(f.CPVtoCPV, 1);
    atMost(f.CPVtoCPV, 255);
}

void applyShowLimits(ReadyTimingFields& f) {
    atLeast(f.TransmitStartVLine, 1);
    atLeast(f.ELtoRDY, 1);
    atMost(f.ELtoRDY, 1023);
}
void applyReadLimits(ReadyTimingFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(ELTimingFields& f) {
    atMost(f.ELPulseWidth, 1023);
    atMost(f.ELPeriod, 1023);
}
void applyReadLimits(ELTimingFields& f) {
    applyShowLimits(f);
}

void applyShowLimits(ChargeTimingFields& f) {
    atLeast(f.GSCANI, 1);
    atMost(f.GSCANI, 1023);
    atLeast(f.GLOOP, 1);
    atMost(f.GLOOP, 255);
    atLeast(f.SH0, 1);
    atMost(f.SH0, 255);
}
void applyReadLimits(ChargeTimingFields& f) {
    applyShowLimits(f);
}

// Only exactly 0 is raised: negative ready times pass unchanged.
void applyShowLimits(IRCustomFields& f) {
    if (f.DetectorReadyTime == 0)
        f.DetectorReadyTime = 1;
    atMost(f.DetectorReadyTime, 16383);
}
void applyReadLimits(IRCustomFields& f) {
    if (f.DetectorReadyTime == 0)
        f.DetectorReadyTime = 1;
    atMost(f.DetectorReadyTime, 16385);
}

}  // namespace ostrel::registers
