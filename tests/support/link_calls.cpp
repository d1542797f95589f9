/*
 * Turns recorded link calls into text in two forms: the stream operators write a call with its
 * arguments, and nameOf gives the bare operation name. nameOf and isConversion visit the variant,
 * so the type held in a LinkCall selects the matching name overload or kIsConversion value. Each
 * alternative of LinkCall needs a name overload, or nameOf does not compile. The stream operator
 * for conversions is a template and therefore sits in the header.
 */
#include "link_calls.h"

#include <ostream>

namespace ostrel::test {
namespace call {

std::ostream& operator<<(std::ostream& out, const InitNetwork&) {
    return out << "initNetwork()";
}
std::ostream& operator<<(std::ostream& out, const CloseNetwork&) {
    return out << "closeNetwork()";
}
std::ostream& operator<<(std::ostream& out, const SetHandler& c) {
    // A function pointer streamed directly would convert to bool and print as 1 or 0, so the text
    // says whether one was set.
    return out << "setHandler(" << (c.handler != nullptr ? "a handler" : "none") << ")";
}
std::ostream& operator<<(std::ostream& out, const Connect& c) {
    // Only the length of the password reaches the output: "pw" prints as <2 characters>.
    return out << "connect(.address = \"" << c.address << "\", .port = " << c.port << ", .user = \"" << c.user
               << "\", .password = <" << c.password.size() << " characters>, .reserved = " << c.reserved << ")";
}
std::ostream& operator<<(std::ostream& out, const Disconnect& c) {
    return out << "disconnect(.unit = " << c.unit << ")";
}
std::ostream& operator<<(std::ostream& out, const SetImageBuffer& c) {
    // Without the cast the stream would take an unsigned char pointer for a null-terminated string
    // and print the buffer's bytes, possibly reading past its end.
    return out << "setImageBuffer(.unit = " << c.unit << ", .buffer = " << static_cast<const void*>(c.buffer)
               << ", .size = " << c.size << ")";
}
std::ostream& operator<<(std::ostream& out, const RequestConfig& c) {
    return out << "requestConfig(.unit = " << c.unit << ")";
}
std::ostream& operator<<(std::ostream& out, const SetConfig& c) {
    // The unit goes out before std::hex and stays decimal, while the register words follow in
    // upper-case hex: 255 prints as 0xFF. Hex and uppercase stick to the stream, so the end
    // switches both off again; otherwise later numbers in the same message would come out in hex.
    return out << "setConfig(.unit = " << c.unit << std::hex << std::uppercase << ", .gateMode = 0x" << c.gateMode
               << ", .gateTimingValue = 0x" << c.gateTimingValue << ", .gateTiming = 0x" << c.gateTiming
               << ", .readyTiming = 0x" << c.readyTiming << ", .elTiming = 0x" << c.elTiming << ", .chargeTiming = 0x"
               << c.chargeTiming << ", .irCustom = 0x" << c.irCustom << ", .option = 0x" << c.option << std::dec
               << std::nouppercase << ")";
}
std::ostream& operator<<(std::ostream& out, const SetReadyCommand& c) {
    return out << "setReadyCommand(.unit = " << c.unit << ", .ledRsv1 = " << c.ledRsv1 << ", .ledRsv0 = " << c.ledRsv0
               << ", .captureMemoryTest = " << c.captureMemoryTest << ", .act = " << c.act << ", .hsm = " << c.hsm
               << ", .readyToStart = " << c.readyToStart << ")";
}
std::ostream& operator<<(std::ostream& out, const ResetVision& c) {
    return out << "resetVision(.unit = " << c.unit << ")";
}
std::ostream& operator<<(std::ostream& out, const SetNetwork& c) {
    return out << "setNetwork(.unit = " << c.unit << ", .address = \"" << c.address << "\", .subnetMask = \""
               << c.subnetMask << "\", .gateway = \"" << c.gateway << "\", .dnsServer = \"" << c.dnsServer
               << "\", .port = " << c.port << ")";
}

}  // namespace call

namespace {

// These overloads must stand before nameOf. Its generic lambda finds them by ordinary lookup at
// that point, and argument-dependent lookup would search namespace call, not this one. They return
// views of string literals, which stay valid for the whole run.
std::string_view name(const call::InitNetwork&) {
    return "initNetwork";
}
std::string_view name(const call::CloseNetwork&) {
    return "closeNetwork";
}
std::string_view name(const call::SetHandler&) {
    return "setHandler";
}
std::string_view name(const call::Connect&) {
    return "connect";
}
std::string_view name(const call::Disconnect&) {
    return "disconnect";
}
std::string_view name(const call::SetImageBuffer&) {
    return "setImageBuffer";
}
std::string_view name(const call::RequestConfig&) {
    return "requestConfig";
}
std::string_view name(const call::SetConfig&) {
    return "setConfig";
}
std::string_view name(const call::SetReadyCommand&) {
    return "setReadyCommand";
}
std::string_view name(const call::ResetVision&) {
    return "resetVision";
}
std::string_view name(const call::SetNetwork&) {
    return "setNetwork";
}
// The ChangeTo aliases can be overloaded like this because each has a different field type; two
// aliases for the same field type would be one type and clash here.
std::string_view name(const call::ChangeToGateMode&) {
    return "changeToGateMode";
}
std::string_view name(const call::ChangeToGateTimingValue&) {
    return "changeToGateTimingValue";
}
std::string_view name(const call::ChangeToGateTiming&) {
    return "changeToGateTiming";
}
std::string_view name(const call::ChangeToReadyTiming&) {
    return "changeToReadyTiming";
}
std::string_view name(const call::ChangeToELTiming&) {
    return "changeToELTiming";
}
std::string_view name(const call::ChangeToChargeTiming&) {
    return "changeToChargeTiming";
}
std::string_view name(const call::ChangeToIRCustom&) {
    return "changeToIRCustom";
}
std::string_view name(const call::ChangeToReadyCommand&) {
    return "changeToReadyCommand";
}

// The general case, which covers the plain operations: kIsConversion<call::SetConfig> is false.
template <class Args>
constexpr bool kIsConversion = false;
// Matches ChangeTo with whatever field type, so a new register conversion needs a name overload
// above but no change here.
template <class Fields>
constexpr bool kIsConversion<call::ChangeTo<Fields>> = true;

}  // namespace

std::string_view nameOf(const LinkCall& c) {
    // The view refers to a literal and not to the call, so it may outlive the LinkCall.
    return std::visit([](const auto& args) { return name(args); }, c);
}

bool isConversion(const LinkCall& c) {
    // Args is deduced without const or reference, which the specialisation above needs in order to
    // match. Only the held type decides; the argument values are not looked at.
    return std::visit([]<class Args>(const Args&) { return kIsConversion<Args>; }, c);
}

}  // namespace ostrel::test
