// Register word conversions: the defaults decode to the documented values, and every in-limit record
// survives encode then decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ostrel_module.h"

namespace {

// Both ends are inclusive: the sweep below runs while v <= hi, and std::uniform_int_distribution
// also draws from a closed interval.
struct Range {
    std::int32_t lo;
    std::int32_t hi;
};

// Ties one register's conversion to the ranges of its fields. The position in fields is also the
// position in the values vector given to convert, so both must follow the same order.
struct Register {
    std::string name;
    std::vector<Range> fields;  // record order
    // Copies the values into the record, calls the conversion and copies the record back.
    std::function<std::uint32_t(std::vector<std::int32_t>&, std::uint32_t)> convert;
};

// Wraps a typed conversion function so that registers with different record types fit one table. N
// is deduced from the member list and sets how many values are copied. The indexing is unchecked,
// so values must hold at least N elements.
template <typename Record, std::size_t N>
std::function<std::uint32_t(std::vector<std::int32_t>&, std::uint32_t)> converter(
    std::uint32_t (*fn)(Record*, std::uint32_t), std::array<std::int32_t Record::*, N> members) {
    return [fn, members](std::vector<std::int32_t>& values, std::uint32_t word) {
        Record r{};
        for (std::size_t i = 0; i < N; ++i) {
            r.*members[i] = values[i];
        }
        const std::uint32_t out = fn(&r, word);
        // The copy back runs in both directions. On decode it delivers the result; on encode it
        // writes back whatever the function left in the record, so callers that need their input
        // unchanged pass a copy.
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = r.*members[i];
        }
        return out;
    };
}

// A two-item list field: index 0 or 1, with -1 for no selection.
constexpr Range kList2{-1, 1};

// Each row's ranges and member pointers must be listed in the same order and number. All members
// are 32-bit integers, so two swapped entries would still compile and test a field against another
// field's limits.
std::vector<Register> registers() {
    return {
        {"GateMode",
         {kList2, kList2, {-1, 2}, kList2, kList2, kList2, kList2, kList2, kList2, kList2, {-1, 7}},
         converter(&OSTREL_ChangeToGateMode,
                   std::array{&GateModeFields::LineOutputMode, &GateModeFields::ShiftDirection,
                              &GateModeFields::OperationMode, &GateModeFields::SimulationMode,
                              &GateModeFields::ROICControlBuf, &GateModeFields::Speed, &GateModeFields::EOSOrder,
                              &GateModeFields::EOSDNTiming, &GateModeFields::INTB, &GateModeFields::FCTRL,
                              &GateModeFields::AG})},
        {"GateTimingValue",
         {{-16384, 8192}, {-16384, 8192}},
         converter(&OSTREL_ChangeToGateTimingValue,
                   std::array{&GateTimingValueFields::CPVCAP, &GateTimingValueFields::CPVRDY})},
        {"GateTiming",
         {{-32768, 16385}, {-128, 127}, {1, 256}},
         converter(&OSTREL_ChangeToGateTiming,
                   std::array{&GateTimingFields::EXPPER, &GateTimingFields::SH1, &GateTimingFields::CPVtoCPV})},
        {"ReadyTiming",
         {{1, 65535}, {1, 1023}},
         converter(&OSTREL_ChangeToReadyTiming,
                   std::array{&ReadyTimingFields::TransmitStartVLine, &ReadyTimingFields::ELtoRDY})},
        {"ELTiming",
         {kList2, {-1024, 1023}, {-1024, 1023}},
         converter(&OSTREL_ChangeToELTiming,
                   std::array{&ELTimingFields::ELControl, &ELTimingFields::ELPulseWidth, &ELTimingFields::ELPeriod})},
        {"ChargeTiming",
         {{1, 1023}, {1, 255}, {1, 255}},
         converter(&OSTREL_ChangeToChargeTiming,
                   std::array{&ChargeTimingFields::GSCANI, &ChargeTimingFields::GLOOP, &ChargeTimingFields::SH0})},
        {"IRCustom",
         {kList2, {-32768, 16383}},
         converter(&OSTREL_ChangeToIRCustom,
                   std::array{&IRCustomFields::DetectorReady, &IRCustomFields::DetectorReadyTime})},
        {"ReadyCommand",
         {kList2, kList2, kList2, kList2, kList2, kList2},
         converter(&OSTREL_ChangeToReadyCommand,
                   std::array{&ReadyCommandFields::LED_RSV1, &ReadyCommandFields::LED_RSV0,
                              &ReadyCommandFields::CaptureMemoryTest, &ReadyCommandFields::ACT,
                              &ReadyCommandFields::HSM, &ReadyCommandFields::ReadyToStart})},
    };
}

std::vector<std::int32_t> randomRecord(const Register& reg, std::mt19937& rng) {
    std::vector<std::int32_t> values;
    for (const Range& r : reg.fields) {
        values.push_back(std::uniform_int_distribution<std::int32_t>(r.lo, r.hi)(rng));
    }
    return values;
}

// Encodes, checks the word can be decoded at all, decodes into a record full of garbage.
void expectRoundTrip(const Register& reg, const std::vector<std::int32_t>& record) {
    // convert writes into the vector it is given, so it gets a copy and the caller's record stays
    // intact for the final comparison.
    std::vector<std::int32_t> in = record;
    const std::uint32_t word = reg.convert(in, OSTREL_ENCODE);
    // The word argument also selects the direction: OSTREL_ENCODE means encode. A record that
    // encoded to this very value could never be decoded, because the second call would encode
    // again.
    ASSERT_NE(word, OSTREL_ENCODE) << reg.name;
    // The fill value lies outside every range in the table, so a field that decode fails to write
    // shows up in the comparison.
    std::vector<std::int32_t> out(record.size(), 0x5A5A5A5A);
    reg.convert(out, word);
    ASSERT_EQ(out, record) << reg.name << " word 0x" << std::hex << word;
}

TEST(RegisterLayout, EveryFieldValueInItsRangeRoundTrips) {
    std::mt19937 rng(20240611);
    for (const Register& reg : registers()) {
        for (std::size_t f = 0; f < reg.fields.size(); ++f) {
            // Sweeps one field at a time with the others random, so the cost is the sum of the
            // ranges, not their product: ReadyTiming needs 65535 + 1023 = 66558 round trips.
            for (std::int32_t v = reg.fields[f].lo; v <= reg.fields[f].hi; ++v) {
                auto record = randomRecord(reg, rng);
                record[f] = v;
                expectRoundTrip(reg, record);
                // A fatal assertion returns only from the helper, so without this check the loops
                // would go on and repeat the failure thousands of times.
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(RegisterLayout, RecordsWithEveryFieldAtItsEdgesRoundTrip) {
    for (const Register& reg : registers()) {
        const std::size_t n = reg.fields.size();
        // Each mask bit picks the high or low end of one field, so n fields give 2^n records: 2048
        // for the 11 fields of GateMode. The shift needs n below 32.
        for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
            std::vector<std::int32_t> record;
            for (std::size_t f = 0; f < n; ++f) {
                // For ChargeTiming, mask 5 (binary 101) gives {1023, 1, 255}.
                record.push_back((mask >> f) & 1u ? reg.fields[f].hi : reg.fields[f].lo);
            }
            expectRoundTrip(reg, record);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(RegisterLayout, DefaultsDecodeToDocumentedValues) {
    const struct {
        const char* name;
        std::uint32_t word;
        // Values are in record order, which need not be the order of the bits: in 0x00A0001E the
        // first field, 30, is the low half (0x1E) and the second, 160, the high half (0xA0).
        std::vector<std::int32_t> fields;
    } cases[] = {
        {"GateMode", 0x50000067u, {0, 1, 2, 0, 1, 1, 0, 0, 0, 0, 7}},
        {"GateTimingValue", 0x00A0001Eu, {30, 160}},
        {"GateTiming", 0x09C40001u, {2500, 1, 1}},
        {"ReadyTiming", 0x0FA000C8u, {4000, 200}},
        {"ELTiming", 0x800A03E8u, {1, 10, 1000}},
        {"ChargeTiming", 0x0004073Cu, {4, 7, 60}},
        {"IRCustom", 0x03E80000u, {0, 1000}},
        {"ReadyCommand", 0x80000000u, {1, 0, 0, 0, 0, 0}},
    };
    const auto regs = registers();
    for (const auto& c : cases) {
        const auto it = std::find_if(regs.begin(), regs.end(), [&](const Register& r) { return r.name == c.name; });
        // Must be fatal, since the iterator is dereferenced next.
        ASSERT_NE(it, regs.end());
        std::vector<std::int32_t> out(c.fields.size(), -77);
        it->convert(out, c.word);
        EXPECT_EQ(out, c.fields) << c.name;
        // Each default lies inside the console's limits and re-encodes to the same word.
        for (std::size_t f = 0; f < out.size(); ++f) {
            EXPECT_GE(out[f], it->fields[f].lo) << c.name << " field " << f;
            EXPECT_LE(out[f], it->fields[f].hi) << c.name << " field " << f;
        }
        // Comparing whole words also covers bits that belong to no field, which a decode would not
        // reveal.
        EXPECT_EQ(it->convert(out, OSTREL_ENCODE), c.word) << c.name;
    }
}

TEST(RegisterLayout, ListFieldsDecodeIndicesOutsideTheListAndNoSelection) {
    GateModeFields g{};
    OSTREL_ChangeToGateMode(&g, 0x00000200u);  // LineOutputMode bits = 2
    EXPECT_EQ(g.LineOutputMode, 2);
    // Bits 8 and 9 are both set. All ones in a list field stands for no selection, so the result
    // is -1 and not 3.
    OSTREL_ChangeToGateMode(&g, 0x00000300u);  // all ones
    EXPECT_EQ(g.LineOutputMode, -1);
    OSTREL_ChangeToGateMode(&g, 0x00000009u);
    EXPECT_EQ(g.AG, 9);
    OSTREL_ChangeToGateMode(&g, 0x0000000Fu);
    EXPECT_EQ(g.AG, -1);
    // A 2 in a 2-item list is encodable too, so a decoded out-of-list index is sent back as it came.
    g = GateModeFields{};
    // Speed has only indices 0 and 1 in the table above, so the random and edge tests never reach
    // this value.
    g.Speed = 2;
    const std::uint32_t word = OSTREL_ChangeToGateMode(&g, OSTREL_ENCODE);
    GateModeFields back{};
    OSTREL_ChangeToGateMode(&back, word);
    EXPECT_EQ(back.Speed, 2);
}

TEST(RegisterLayout, DecodeIgnoresReservedBits) {
    ChargeTimingFields a{}, b{};
    OSTREL_ChangeToChargeTiming(&a, 0x0004073Cu);
    // Only the top six bits differ from the first word. A decoder that took the whole upper half
    // as GSCANI would return 0xFC04 = 64516 here instead of 4.
    OSTREL_ChangeToChargeTiming(&b, 0xFC04073Cu);  // bits 26..31 are reserved
    EXPECT_EQ(a.GSCANI, b.GSCANI);
    EXPECT_EQ(a.GLOOP, b.GLOOP);
    EXPECT_EQ(a.SH0, b.SH0);
}

TEST(RegisterLayout, NullRecordIsRefusedWithoutCrash) {
    // The two calls cover both directions, encode here and decode below; each must return 0.
    EXPECT_EQ(OSTREL_ChangeToGateMode(nullptr, OSTREL_ENCODE), 0u);
    EXPECT_EQ(OSTREL_ChangeToReadyCommand(nullptr, 0x80000000u), 0u);
}

}  // namespace
