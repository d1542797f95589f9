/*
 * A compile-time table per record pairs each listed field's name with its member pointer, and one
 * generic walk over that table serves both global operators. Equality and printing therefore cover
 * the same fields in the same order. The concept lets a type reach the operators only when it has
 * a table. A field missing from a table is neither compared nor printed, and nothing reports it,
 * so a new field in a record needs its entry here too.
 */
#pragma once
// Equality and readable printing for the link library's C records (register
// fields, status words, image events), so tests compare whole records and a
// failure names the fields that differ.
#include <ostream>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ostrel_module.h"

namespace ostrel::test {

// Each record's name and its fields in declaration order.
template <class Record>
struct RecordLayout;

// The pair type is spelled out so that the name is held as a string_view and the pointer keeps its
// exact member type; plain deduction would store the name as a const char*.
#define OSTREL_TEST_FIELD(Record, Field) std::pair<std::string_view, decltype(&Record::Field)>(#Field, &Record::Field)

template <>
struct RecordLayout<GateModeFields> {
    static constexpr std::string_view kName = "GateModeFields";
    // The order of the entries is the order in the printed text. It does not affect whether two
    // records compare equal.
    static constexpr auto kFields = std::tuple{OSTREL_TEST_FIELD(GateModeFields, LineOutputMode),
                                               OSTREL_TEST_FIELD(GateModeFields, ShiftDirection),
                                               OSTREL_TEST_FIELD(GateModeFields, OperationMode),
                                               OSTREL_TEST_FIELD(GateModeFields, SimulationMode),
                                               OSTREL_TEST_FIELD(GateModeFields, ROICControlBuf),
                                               OSTREL_TEST_FIELD(GateModeFields, Speed),
                                               OSTREL_TEST_FIELD(GateModeFields, EOSOrder),
                                               OSTREL_TEST_FIELD(GateModeFields, EOSDNTiming),
                                               OSTREL_TEST_FIELD(GateModeFields, INTB),
                                               OSTREL_TEST_FIELD(GateModeFields, FCTRL),
                                               OSTREL_TEST_FIELD(GateModeFields, AG)};
};
template <>
struct RecordLayout<GateTimingValueFields> {
    static constexpr std::string_view kName = "GateTimingValueFields";
    // Two entries deduce a tuple of two pairs. A table with just one entry would need its tuple
    // type written out, because std::tuple{pair} deduces a tuple of the pair's two halves, which
    // forEachField cannot walk.
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(GateTimingValueFields, CPVCAP), OSTREL_TEST_FIELD(GateTimingValueFields, CPVRDY)};
};
template <>
struct RecordLayout<GateTimingFields> {
    static constexpr std::string_view kName = "GateTimingFields";
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(GateTimingFields, EXPPER), OSTREL_TEST_FIELD(GateTimingFields, SH1),
                   OSTREL_TEST_FIELD(GateTimingFields, CPVtoCPV)};
};
template <>
struct RecordLayout<ReadyTimingFields> {
    static constexpr std::string_view kName = "ReadyTimingFields";
    static constexpr auto kFields = std::tuple{OSTREL_TEST_FIELD(ReadyTimingFields, TransmitStartVLine),
                                               OSTREL_TEST_FIELD(ReadyTimingFields, ELtoRDY)};
};
template <>
struct RecordLayout<ELTimingFields> {
    static constexpr std::string_view kName = "ELTimingFields";
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(ELTimingFields, ELControl), OSTREL_TEST_FIELD(ELTimingFields, ELPulseWidth),
                   OSTREL_TEST_FIELD(ELTimingFields, ELPeriod)};
};
template <>
struct RecordLayout<ChargeTimingFields> {
    static constexpr std::string_view kName = "ChargeTimingFields";
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(ChargeTimingFields, GSCANI), OSTREL_TEST_FIELD(ChargeTimingFields, GLOOP),
                   OSTREL_TEST_FIELD(ChargeTimingFields, SH0)};
};
template <>
struct RecordLayout<IRCustomFields> {
    static constexpr std::string_view kName = "IRCustomFields";
    static constexpr auto kFields = std::tuple{OSTREL_TEST_FIELD(IRCustomFields, DetectorReady),
                                               OSTREL_TEST_FIELD(IRCustomFields, DetectorReadyTime)};
};
template <>
struct RecordLayout<ReadyCommandFields> {
    static constexpr std::string_view kName = "ReadyCommandFields";
    static constexpr auto kFields = std::tuple{OSTREL_TEST_FIELD(ReadyCommandFields, LED_RSV1),
                                               OSTREL_TEST_FIELD(ReadyCommandFields, LED_RSV0),
                                               OSTREL_TEST_FIELD(ReadyCommandFields, CaptureMemoryTest),
                                               OSTREL_TEST_FIELD(ReadyCommandFields, ACT),
                                               OSTREL_TEST_FIELD(ReadyCommandFields, HSM),
                                               OSTREL_TEST_FIELD(ReadyCommandFields, ReadyToStart)};
};
template <>
struct RecordLayout<StatusRecord> {
    static constexpr std::string_view kName = "StatusRecord";
    // Where a field's own type has a table, operator== and operator<< are used again for it, so
    // the text nests as Outer{.field = Inner{...}}.
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(StatusRecord, GateMode),     OSTREL_TEST_FIELD(StatusRecord, GateTimingValue),
                   OSTREL_TEST_FIELD(StatusRecord, GateTiming),   OSTREL_TEST_FIELD(StatusRecord, ReadyTiming),
                   OSTREL_TEST_FIELD(StatusRecord, ELTiming),     OSTREL_TEST_FIELD(StatusRecord, ChargeTiming),
                   OSTREL_TEST_FIELD(StatusRecord, ReadyCommand), OSTREL_TEST_FIELD(StatusRecord, IRCustom),
                   OSTREL_TEST_FIELD(StatusRecord, Option)};
};
template <>
struct RecordLayout<ImageEventRecord> {
    static constexpr std::string_view kName = "ImageEventRecord";
    static constexpr auto kFields =
        std::tuple{OSTREL_TEST_FIELD(ImageEventRecord, Status),   OSTREL_TEST_FIELD(ImageEventRecord, Total),
                   OSTREL_TEST_FIELD(ImageEventRecord, Offset),   OSTREL_TEST_FIELD(ImageEventRecord, Length),
                   OSTREL_TEST_FIELD(ImageEventRecord, Received), OSTREL_TEST_FIELD(ImageEventRecord, EndFlag)};
};

#undef OSTREL_TEST_FIELD

// The primary template is declared but not defined, so for a type without a table the requirement
// simply fails instead of stopping the build. This keeps the global operator templates below from
// matching unrelated types.
template <class Record>
concept LinkRecord = requires {
    RecordLayout<Record>::kFields;
};

// Calls f(name, member pointer) for each field in order.
template <LinkRecord Record, class F>
constexpr void forEachField(F&& f) {
    // The comma fold runs left to right, which guarantees table order. Each pointer arrives with
    // its own type, so f must accept differing types, as a lambda with an auto parameter does.
    // Record must be named in the call, since no argument lets it be deduced.
    std::apply([&](const auto&... field) { (f(field.first, field.second), ...); }, RecordLayout<Record>::kFields);
}

}  // namespace ostrel::test

// Found by argument-dependent lookup: the records live in the global namespace.
template <ostrel::test::LinkRecord Record>
bool operator==(const Record& a, const Record& b) {
    bool same = true;
    // The walk does not stop early, but once same is false the && skips the remaining comparisons.
    // If the second of three fields differs, same goes true, false, false and the third values are
    // not compared.
    ostrel::test::forEachField<Record>([&](std::string_view, auto member) { same = same && a.*member == b.*member; });
    return same;
}

template <ostrel::test::LinkRecord Record>
std::ostream& operator<<(std::ostream& out, const Record& r) {
    out << ostrel::test::RecordLayout<Record>::kName << "{";
    // Empty before the first field and ", " from then on, so two unsigned fields holding 16 and 0
    // print as Name{.first = 0x10, .second = 0x0}.
    const char* separator = "";
    ostrel::test::forEachField<Record>([&](std::string_view name, auto member) {
        out << separator << "." << name << " = ";
        // The test is made at compile time for each field type, bool counting as unsigned. Signed
        // numbers and nested records take the other branch. Decimal and lower case are set again
        // after the value so that later output is not left in hex.
        if constexpr (std::is_unsigned_v<std::remove_cvref_t<decltype(r.*member)>>) {
            out << "0x" << std::hex << std::uppercase << r.*member << std::dec << std::nouppercase;  // register words
        } else {
            out << r.*member;
        }
        separator = ", ";
    });
    return out << "}";
}
