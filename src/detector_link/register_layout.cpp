// Bit layouts of the register words (docs/registers.md) and the OSTREL_ChangeTo... conversions.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ostrel_module.h"

namespace {

// How the bits of a field stand for a record value. A value that does not fit is cut to the
// field's width, not refused, so encode and decode agree only within the range of each kind.
enum class Kind : std::uint8_t {
    List,      // list index; all ones in the field means "no selection" (-1)
    Signed,    // two's complement
    Unsigned,  // plain binary
    MinusOne,  // value - 1 stored as plain binary (a field whose smallest value is 1)
};

// One field of a word. List fields name their bits one by one, lowest value bit first, so a field may sit
// across any bits; number fields are one contiguous run starting at `lsb`.
struct Field {
    Kind kind;
    std::uint8_t lsb;
    std::uint8_t width;
    // Signed so that -1 can fill unused slots. The loops stop at `width`, so a filler never
    // becomes a shift count; `width` must match the number of real entries.
    std::array<std::int8_t, 4> bits;  // List only
};

// b0 carries value bit 0 and need not be the lower position: list2(31, 30) puts code 1 in bit 31
// and code 2 in bit 30.
constexpr Field list2(std::int8_t b0, std::int8_t b1) {
    return {Kind::List, 0, 2, {b0, b1, -1, -1}};
}
// Four neighbouring bits upwards from b0. The casts are needed because b0 + 1 is an int, which the
// braces would refuse to narrow.
constexpr Field list4(std::int8_t b0) {
    return {Kind::List,
            0,
            4,
            {b0, static_cast<std::int8_t>(b0 + 1), static_cast<std::int8_t>(b0 + 2), static_cast<std::int8_t>(b0 + 3)}};
}
constexpr Field number(Kind kind, std::uint8_t lsb, std::uint8_t width) {
    return {kind, lsb, width, {-1, -1, -1, -1}};
}

// A mask of `width` low bits, e.g. 11 gives 0x7FF. Shifting a 32-bit value by 32 is undefined,
// hence the separate case.
constexpr std::uint32_t ones(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

std::uint32_t encodeField(const Field& f, std::int32_t value) {
    const std::uint32_t mask = ones(f.width);
    switch (f.kind) {
        case Kind::List: {
            // In a two-bit list 3 gives the same code as -1, so the usable indices are 0 to 2.
            const std::uint32_t code = static_cast<std::uint32_t>(value) & mask;  // -1 becomes all ones
            std::uint32_t out = 0;
            for (unsigned i = 0; i < f.width; ++i) {
                if ((code >> i) & 1u) {
                    out |= 1u << f.bits[i];
                }
            }
            return out;
        }
        case Kind::Signed:
        case Kind::Unsigned:
            // Masking before the shift keeps the high bits of a negative or oversized value out of
            // the neighbouring fields: -5 in 8 bits becomes 0xFB.
            return (static_cast<std::uint32_t>(value) & mask) << f.lsb;
        case Kind::MinusOne:
            // Unsigned subtraction, so 0 wraps instead of overflowing: in 8 bits 1 is stored as 0,
            // 256 as 255, and 0 also as 255, which reads back as 256.
            return ((static_cast<std::uint32_t>(value) - 1u) & mask) << f.lsb;
    }
    return 0;
}

std::int32_t decodeField(const Field& f, std::uint32_t word) {
    const std::uint32_t mask = ones(f.width);
    switch (f.kind) {
        case Kind::List: {
            std::uint32_t code = 0;
            for (unsigned i = 0; i < f.width; ++i) {
                code |= ((word >> f.bits[i]) & 1u) << i;
            }
            return code == mask ? -1 : static_cast<std::int32_t>(code);
        }
        case Kind::Signed: {
            const std::uint32_t raw = (word >> f.lsb) & mask;
            const std::uint32_t sign = 1u << (f.width - 1);
            // Extends the sign without a branch: for 8 bits and raw 0xFB, flipping 0x80 gives 0x7B
            // (123), and 123 - 128 is -5.
            return static_cast<std::int32_t>(raw ^ sign) - static_cast<std::int32_t>(sign);
        }
        case Kind::Unsigned:
            return static_cast<std::int32_t>((word >> f.lsb) & mask);
        case Kind::MinusOne:
            return static_cast<std::int32_t>((word >> f.lsb) & mask) + 1;
    }
    return 0;
}

// Entry i of `layout` describes the record field behind entry i of `fields`. N comes from the
// layout, so a pointer list that is too short still compiles and ends in null pointers that are
// dereferenced here; extend both together.
template <std::size_t N>
std::uint32_t convert(const std::array<Field, N>& layout, const std::array<std::int32_t*, N>& fields,
                      std::uint32_t word) {
    // All ones is the request to encode, so it is the one word that cannot be decoded.
    if (word == OSTREL_ENCODE) {
        std::uint32_t out = 0;
        for (std::size_t i = 0; i < N; ++i) {
            // OR is enough because the fields of a layout share no bits. Bits outside every field
            // stay 0.
            out |= encodeField(layout[i], *fields[i]);
        }
        return out;
    }
    for (std::size_t i = 0; i < N; ++i) {
        *fields[i] = decodeField(layout[i], word);
    }
    return 0;
}

// Field order = record order.
constexpr std::array<Field, 11> kGateMode{
    list2(8, 9),    // LineOutputMode
    list2(30, 31),  // ShiftDirection
    list2(4, 5),    // OperationMode
    list2(10, 11),  // SimulationMode
    list2(28, 29),  // ROICControlBuf
    list2(6, 7),    // Speed
    list2(12, 13),  // EOSOrder
    list2(14, 15),  // EOSDNTiming
    list2(16, 17),  // INTB
    list2(18, 19),  // FCTRL
    list4(0),       // AG
};
// Bits 15 and 31 belong to no field: they are ignored on decode and written as 0. Each value runs
// from -16384 to 16383.
constexpr std::array<Field, 2> kGateTimingValue{
    number(Kind::Signed, 0, 15),   // CPVCAP
    number(Kind::Signed, 16, 15),  // CPVRDY
};
// EXPPER 2, SH1 -1 and CPVtoCPV 1 encode to 0x000200FF: the 1 is stored as 0 in bits 8 to 15.
constexpr std::array<Field, 3> kGateTiming{
    number(Kind::Signed, 16, 16),  // EXPPER
    number(Kind::Signed, 0, 8),    // SH1
    number(Kind::MinusOne, 8, 8),  // CPVtoCPV
};
// ELtoRDY holds 0 to 1023; 1024 would be encoded as 0.
constexpr std::array<Field, 2> kReadyTiming{
    number(Kind::Unsigned, 16, 16),  // TransmitStartVLine
    number(Kind::Unsigned, 0, 10),   // ELtoRDY
};
// ELControl 1 gives 0x80000000 and 2 gives 0x40000000. The two signed fields run from -1024 to
// 1023.
constexpr std::array<Field, 3> kELTiming{
    list2(31, 30),                 // ELControl: the word's top bit is the low value bit
    number(Kind::Signed, 16, 11),  // ELPulseWidth
    number(Kind::Signed, 0, 11),   // ELPeriod
};
constexpr std::array<Field, 3> kChargeTiming{
    number(Kind::Unsigned, 16, 10),  // GSCANI
    number(Kind::Unsigned, 8, 8),    // GLOOP
    number(Kind::Unsigned, 0, 8),    // SH0
};
constexpr std::array<Field, 2> kIRCustom{
    list2(0, 1),                   // DetectorReady
    number(Kind::Signed, 16, 16),  // DetectorReadyTime
};
// The two LED fields run in opposite bit order: the value 1 is bit 31 for LED_RSV1 but bit 28 for
// LED_RSV0.
constexpr std::array<Field, 6> kReadyCommand{
    list2(31, 30),  // LED_RSV1
    list2(28, 29),  // LED_RSV0
    list2(0, 1),    // CaptureMemoryTest
    list2(2, 3),    // ACT
    list2(4, 5),    // HSM
    list2(8, 9),    // ReadyToStart
};

}  // namespace

extern "C" {

// A null record returns 0, which is also a valid encoded word, so the caller cannot tell the two
// apart. The pointers must follow the order of kGateMode; as they all have the same type, the
// compiler does not notice a swap.
uint32_t OSTREL_ChangeToGateMode(GateModeFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kGateMode,
                   {&f->LineOutputMode, &f->ShiftDirection, &f->OperationMode, &f->SimulationMode, &f->ROICControlBuf,
                    &f->Speed, &f->EOSOrder, &f->EOSDNTiming, &f->INTB, &f->FCTRL, &f->AG},
                   word);
}

uint32_t OSTREL_ChangeToGateTimingValue(GateTimingValueFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kGateTimingValue, {&f->CPVCAP, &f->CPVRDY}, word);
}

uint32_t OSTREL_ChangeToGateTiming(GateTimingFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kGateTiming, {&f->EXPPER, &f->SH1, &f->CPVtoCPV}, word);
}

uint32_t OSTREL_ChangeToReadyTiming(ReadyTimingFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kReadyTiming, {&f->TransmitStartVLine, &f->ELtoRDY}, word);
}

uint32_t OSTREL_ChangeToELTiming(ELTimingFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kELTiming, {&f->ELControl, &f->ELPulseWidth, &f->ELPeriod}, word);
}

uint32_t OSTREL_ChangeToChargeTiming(ChargeTimingFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kChargeTiming, {&f->GSCANI, &f->GLOOP, &f->SH0}, word);
}

uint32_t OSTREL_ChangeToIRCustom(IRCustomFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kIRCustom, {&f->DetectorReady, &f->DetectorReadyTime}, word);
}

uint32_t OSTREL_ChangeToReadyCommand(ReadyCommandFields* f, uint32_t word) {
    if (f == nullptr) {
        return 0;
    }
    return convert(kReadyCommand,
                   {&f->LED_RSV1, &f->LED_RSV0, &f->CaptureMemoryTest, &f->ACT, &f->HSM, &f->ReadyToStart}, word);
}

}  // extern "C"
