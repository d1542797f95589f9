/*
 * LinkCall can hold any one of these value types, so a single vector keeps calls of different
 * kinds in the order they were made. Comparing two LinkCalls first compares which type is held and
 * then the members, which lets a test compare whole lists. Register conversions share the ChangeTo
 * template and differ only in their field type. The stream operators and nameOf turn a call into
 * text for messages and name lists.
 */
#pragma once
// The calls a fake link records: one record per LinkApi operation, its
// arguments by name, so a test states a call as
//   call::Connect{.address = "127.0.0.1", .port = 7000, .user = "ostrel", .password = "pw", .reserved = 0}
// and compares whole records.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "link_api.h"
#include "link_records.h"

namespace ostrel::test {
namespace call {

// Has no arguments, so two of these are equal whenever they meet; only the kind of call carries
// information.
struct InitNetwork {
    bool operator==(const InitNetwork&) const = default;
};
struct CloseNetwork {
    bool operator==(const CloseNetwork&) const = default;
};
struct SetHandler {
    // Equality compares the function's address; nullptr stands for a call that passed no handler.
    OSTREL_EventHandler handler = nullptr;
    bool operator==(const SetHandler&) const = default;
};
struct Connect {
    std::string address{};
    int port = 0;
    std::string user{};
    // Held in full so that equality can check it; only the stream operator shortens it to a
    // length.
    std::string password{};
    int reserved = 0;
    bool operator==(const Connect&) const = default;
};
struct Disconnect {
    int unit = 0;
    bool operator==(const Disconnect&) const = default;
};
struct SetImageBuffer {
    int unit = 0;
    // Compared by address and not by content, and not owned by the record. Two buffers with the
    // same bytes are different here.
    unsigned char* buffer = nullptr;
    std::size_t size = 0;
    bool operator==(const SetImageBuffer&) const = default;
};
struct RequestConfig {
    int unit = 0;
    bool operator==(const RequestConfig&) const = default;
};
// Designated initialisers must name members in declaration order, so moving a member here breaks
// the code that builds this record. The words are compared as whole 32-bit values, so one
// differing bit makes two calls unequal.
struct SetConfig {
    int unit = 0;
    std::uint32_t gateMode = 0;
    std::uint32_t gateTimingValue = 0;
    std::uint32_t gateTiming = 0;
    std::uint32_t readyTiming = 0;
    std::uint32_t elTiming = 0;
    std::uint32_t chargeTiming = 0;
    std::uint32_t irCustom = 0;
    std::uint32_t option = 0;
    bool operator==(const SetConfig&) const = default;
};
struct SetReadyCommand {
    int unit = 0;
    std::int32_t ledRsv1 = 0;
    // Rsv1 comes before Rsv0, as in the parameters of setReadyCommand.
    std::int32_t ledRsv0 = 0;
    std::int32_t captureMemoryTest = 0;
    std::int32_t act = 0;
    std::int32_t hsm = 0;
    std::int32_t readyToStart = 0;
    bool operator==(const SetReadyCommand&) const = default;
};
struct ResetVision {
    int unit = 0;
    bool operator==(const ResetVision&) const = default;
};
struct SetNetwork {
    int unit = 0;
    std::string address{};
    std::string subnetMask{};
    std::string gateway{};
    std::string dnsServer{};
    // The port comes last here but second in Connect, and a designated initialiser has to follow
    // that.
    int port = 0;
    bool operator==(const SetNetwork&) const = default;
};

// A word conversion: the record as the console handed it over, and the word
// (OSTREL_ENCODE asks for encoding).
template <class Fields>
struct ChangeTo {
    Fields fields{};
    std::uint32_t word = 0;
    // Needs a usable == for Fields. Without one this operator is deleted, and comparing LinkCalls
    // stops compiling.
    bool operator==(const ChangeTo&) const = default;
};
using ChangeToGateMode = ChangeTo<GateModeFields>;
using ChangeToGateTimingValue = ChangeTo<GateTimingValueFields>;
using ChangeToGateTiming = ChangeTo<GateTimingFields>;
using ChangeToReadyTiming = ChangeTo<ReadyTimingFields>;
using ChangeToELTiming = ChangeTo<ELTimingFields>;
using ChangeToChargeTiming = ChangeTo<ChargeTimingFields>;
using ChangeToIRCustom = ChangeTo<IRCustomFields>;
using ChangeToReadyCommand = ChangeTo<ReadyCommandFields>;

// For test failure messages. The password is shown by its length only.
std::ostream& operator<<(std::ostream& out, const InitNetwork& c);
// These operators sit in namespace call beside their types, so that argument-dependent lookup
// finds them from code in other namespaces, such as a test framework's printer.
std::ostream& operator<<(std::ostream& out, const CloseNetwork& c);
std::ostream& operator<<(std::ostream& out, const SetHandler& c);
std::ostream& operator<<(std::ostream& out, const Connect& c);
std::ostream& operator<<(std::ostream& out, const Disconnect& c);
std::ostream& operator<<(std::ostream& out, const SetImageBuffer& c);
std::ostream& operator<<(std::ostream& out, const RequestConfig& c);
std::ostream& operator<<(std::ostream& out, const SetConfig& c);
std::ostream& operator<<(std::ostream& out, const SetReadyCommand& c);
std::ostream& operator<<(std::ostream& out, const ResetVision& c);
std::ostream& operator<<(std::ostream& out, const SetNetwork& c);
template <class Fields>
std::ostream& operator<<(std::ostream& out, const ChangeTo<Fields>& c) {
    // Prints the fields through their own stream operator, which must exist for the field type
    // used. They go out before std::hex, so only the word is in hex: 26 shows as word 0x1a.
    // std::dec then puts later numbers back to decimal.
    return out << "changeTo(" << c.fields << ", word 0x" << std::hex << c.word << std::dec << ")";
}

}  // namespace call

using LinkCall =
    std::variant<call::InitNetwork, call::CloseNetwork, call::SetHandler, call::Connect, call::Disconnect,
                 call::SetImageBuffer, call::RequestConfig, call::SetConfig, call::SetReadyCommand, call::ResetVision,
                 call::SetNetwork, call::ChangeToGateMode, call::ChangeToGateTimingValue, call::ChangeToGateTiming,
                 call::ChangeToReadyTiming, call::ChangeToELTiming, call::ChangeToChargeTiming, call::ChangeToIRCustom,
                 call::ChangeToReadyCommand>;

// The LinkApi operation's name: "connect", "setConfig", "changeToGateMode", ...
std::string_view nameOf(const LinkCall& call);
// True for the ChangeTo alternatives only; FakeLinkApi::callNames uses it to leave them out.
bool isConversion(const LinkCall& call);

}  // namespace ostrel::test
