#pragma once
// The recording fake link for register tests, converting words with a table
// instead of the bit layout: encoding a record gives the word it was decoded
// from (or a fresh word), decoding a known word gives its record, so tests can
// state decoded records directly (including out-of-range ones). Conversions
// are not recorded; calls() holds the commands only.
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>

#include "fake_link_api.h"
#include "link_records.h"

namespace ostrel::test {

class TableLink final : public FakeLinkApi {
public:
    // Decoding `word` gives `record` (the table is the record's register).
    template <LinkRecord Record>
    void define(std::uint32_t word, const Record& record) {
        table<Record>()[word] = record;
    }
    // The record a word decodes to, when the table knows the word.
    template <LinkRecord Record>
    std::optional<Record> decoded(std::uint32_t word) const {
        const auto& t = std::get<Table<Record>>(tables_);
        const auto it = t.find(word);
        return it == t.end() ? std::nullopt : std::optional<Record>(it->second);
    }

    std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t w) override { return convert(f, w); }
    std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t w) override { return convert(f, w); }

private:
    template <class Record>
    using Table = std::map<std::uint32_t, Record>;
    using Tables = std::tuple<Table<GateModeFields>, Table<GateTimingValueFields>, Table<GateTimingFields>,
                              Table<ReadyTimingFields>, Table<ELTimingFields>, Table<ChargeTimingFields>,
                              Table<IRCustomFields>, Table<ReadyCommandFields>>;

    template <class Record, std::size_t I = 0>
    static constexpr std::uint32_t tableIndex() {
        if constexpr (std::is_same_v<std::tuple_element_t<I, Tables>, Table<Record>>) {
            return I;
        } else {
            return tableIndex<Record, I + 1>();
        }
    }
    template <class Record>
    Table<Record>& table() {
        return std::get<Table<Record>>(tables_);
    }

    template <class Record>
    std::uint32_t convert(Record& r, std::uint32_t word) {
        Table<Record>& t = table<Record>();
        if (word == OSTREL_ENCODE) {
            for (const auto& [known, record] : t) {
                if (record == r) {
                    return known;
                }
            }
            // Fresh words differ between registers, so a word sent for the wrong one shows.
            const std::uint32_t fresh =
                0x70000000u + tableIndex<Record>() * 0x100000u + static_cast<std::uint32_t>(t.size());
            t[fresh] = r;
            return fresh;
        }
        if (const auto it = t.find(word); it != t.end()) {
            r = it->second;
        } else {
            // Unknown words decode to every field holding the word's low 8 bits.
            forEachField<Record>([&](auto, auto member) { r.*member = static_cast<std::int32_t>(word & 0xFF); });
        }
        return 0;
    }

    Tables tables_;
};

}  // namespace ostrel::test
