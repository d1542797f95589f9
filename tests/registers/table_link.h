/*
 * Replaces the device link in tests, with two separate paths. Device commands go through record,
 * which appends them to calls in order and returns 0; connect alone answers with connectResult.
 * The changeTo functions go through convert, which looks up words and records in tables_ and
 * leaves no trace in calls. Tests fill the tables with define before the tested code converts, and
 * read calls afterwards.
 */
#pragma once
// A LinkApi for register tests: records every call, and converts words with a
// table instead of a bit layout. Encoding a record gives the word it was
// decoded from (or a fresh word), decoding a known word gives its record, so
// tests can state decoded records directly (including out-of-range ones).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "link_api.h"

namespace ostrel::test {

// One recorded command. Numbers are 64 bits wide so that signed arguments and unsigned register
// words both keep their value: 0x800A03E8 stays 2148140008. Two calls are equal when name, numbers
// and texts all agree.
struct LinkCall {
    std::string name;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    bool operator==(const LinkCall&) const = default;
};

class TableLink final : public LinkApi {
public:
    using Fields = std::vector<std::int32_t>;

    // Decoding `word` for register table `table` (0 GateMode .. 7 ReadyCommand) gives `fields`.
    void define(int table, std::uint32_t word, Fields fields) { tables_[table][word] = std::move(fields); }
    // Copies the record as a plain row of 32-bit integers, so R must be trivially copyable and
    // hold nothing but 32-bit integer fields. A struct of three such fields, 12 bytes, gives three
    // values in declaration order.
    template <class R>
    static Fields fieldsOf(const R& r) {
        Fields f(sizeof(R) / sizeof(std::int32_t));
        std::memcpy(f.data(), &r, sizeof(R));
        return f;
    }

    int connectResult = 0;
    std::vector<LinkCall> calls;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }

    int initNetwork() override { return record({"initNetwork", {}, {}}); }
    void closeNetwork() override { record({"closeNetwork", {}, {}}); }
    // The handler is not kept, so no event ever comes from this link.
    int setHandler(OSTREL_EventHandler) override { return record({"setHandler", {}, {}}); }
    int connect(const std::string& address, int port, const std::string& user, const std::string& password,
                int reserved) override {
        // Numbers and texts sit in separate lists, so their order across the two is lost: port and
        // reserved in one, address, user and password in the other.
        record({"connect", {port, reserved}, {address, user, password}});
        return connectResult;
    }
    int disconnect(int unit) override { return record({"disconnect", {unit}, {}}); }
    // The buffer pointer is dropped; unit and size are what a test can check.
    int setImageBuffer(int unit, unsigned char*, std::size_t size) override {
        return record({"setImageBuffer", {unit, static_cast<std::int64_t>(size)}, {}});
    }
    int requestConfig(int unit) override { return record({"requestConfig", {unit}, {}}); }
    int setConfig(int unit, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t h) override {
        return record({"setConfig", {unit, a, b, c, d, e, f, g, h}, {}});
    }
    int setReadyCommand(int unit, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f) override {
        return record({"setReadyCommand", {unit, a, b, c, d, e, f}, {}});
    }
    int resetVision(int unit) override { return record({"resetVision", {unit}, {}}); }
    int setNetwork(int unit, const std::string& address, const std::string& mask, const std::string& gateway,
                   const std::string& dns, int port) override {
        return record({"setNetwork", {unit, port}, {address, mask, gateway, dns}});
    }

    // The table numbers in these functions must match those passed to define, or a defined record
    // is not found.
    std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t w) override { return convert(0, f, w); }
    std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t w) override {
        return convert(1, f, w);
    }
    std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t w) override { return convert(2, f, w); }
    std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t w) override { return convert(3, f, w); }
    std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t w) override { return convert(4, f, w); }
    std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t w) override { return convert(5, f, w); }
    std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t w) override { return convert(6, f, w); }
    std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t w) override { return convert(7, f, w); }

    // The fields a word of that table decodes to (empty when unknown).
    Fields decoded(int table, std::uint32_t word) const {
        // Uses find because the index operator would add an empty table and cannot be called in a
        // const function.
        auto t = tables_.find(table);
        if (t == tables_.end())
            return {};
        auto it = t->second.find(word);
        return it == t->second.end() ? Fields{} : it->second;
    }

private:
    int record(LinkCall c) {
        calls.push_back(std::move(c));
        return 0;
    }

    // Works in both directions, chosen by word: with OSTREL_ENCODE, r is read and its word
    // returned; with another word, r is overwritten and the return value is just 0.
    template <class R>
    std::uint32_t convert(int table, R& r, std::uint32_t word) {
        auto& t = tables_[table];
        if (word == OSTREL_ENCODE) {
            const Fields f = fieldsOf(r);
            // The map is sorted by word, so if several words hold the same record the lowest one
            // is returned.
            for (const auto& [w, fields] : t) {
                if (fields == f)
                    return w;
            }
            // Built from the table number and the current size: table 2 with one entry gives
            // 0x70200001. The size grows with the insertion below, so the next fresh word differs.
            const std::uint32_t fresh =
                0x70000000u + static_cast<std::uint32_t>(table) * 0x100000u + static_cast<std::uint32_t>(t.size());
            // Stored so that the word later decodes to this record and encoding the record again
            // gives the same word.
            t[fresh] = f;
            return fresh;
        }
        // An unknown word such as 0x1234 fills each field with 0x34, which is 52.
        auto it = t.find(word);
        // Unknown words decode to every field holding the word's low 8 bits.
        Fields f = it != t.end() ? it->second
                                 : Fields(sizeof(R) / sizeof(std::int32_t), static_cast<std::int32_t>(word & 0xFF));
        // Reads sizeof(R) bytes, so a record given to define must have as many values as R has
        // fields.
        std::memcpy(&r, f.data(), sizeof(R));
        return 0;
    }

    // The outer key is the table number and the inner key the word, so the same word can mean
    // different records in different tables.
    std::map<int, std::map<std::uint32_t, Fields>> tables_;
};

}  // namespace ostrel::test
