/*
 * Puts the detector library's C functions behind an abstract class, one virtual method for each
 * library call the console makes. The forwarding class keeps no state: each method hands its
 * arguments to one OSTREL_ function and returns that function's result unchanged, so results are
 * judged by the caller. Its work is limited to fitting types, turning strings into C strings and
 * record references into pointers. A new library call needs both a pure virtual here and an
 * override in the forwarder, and so does every other implementation.
 */
#pragma once
// The one seam through which the console calls the detector link library.
// ForwardingLinkApi calls the library; tests put a recording fake in its place.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_module.h"

namespace ostrel {

class LinkApi {
public:
    // Lets an implementation be destroyed through a LinkApi pointer.
    virtual ~LinkApi() = default;

    virtual int initNetwork() = 0;
    virtual void closeNetwork() = 0;
    virtual int setHandler(OSTREL_EventHandler handler) = 0;
    virtual int connect(const std::string& address, int port, const std::string& user, const std::string& password,
                        int reserved) = 0;
    virtual int disconnect(int unit) = 0;
    // The size is not checked against the memory behind the pointer here, so the caller must pass
    // the two as a matching pair.
    virtual int setImageBuffer(int unit, unsigned char* buffer, std::size_t size) = 0;
    virtual int requestConfig(int unit) = 0;
    // All eight words share one type, so only their order tells them apart and a swapped pair
    // still compiles. The first seven each have a record and a conversion below; option has none
    // and is handled as plain bits.
    virtual int setConfig(int unit, std::uint32_t gateMode, std::uint32_t gateTimingValue, std::uint32_t gateTiming,
                          std::uint32_t readyTiming, std::uint32_t elTiming, std::uint32_t chargeTiming,
                          std::uint32_t irCustom, std::uint32_t option) = 0;
    // Takes the six command fields one by one and signed, not as an encoded word.
    virtual int setReadyCommand(int unit, std::int32_t ledRsv1, std::int32_t ledRsv0, std::int32_t captureMemoryTest,
                                std::int32_t act, std::int32_t hsm, std::int32_t readyToStart) = 0;
    virtual int resetVision(int unit) = 0;
    virtual int setNetwork(int unit, const std::string& address, const std::string& subnetMask,
                           const std::string& gateway, const std::string& dnsServer, int port) = 0;

    // Word conversions: word == OSTREL_ENCODE encodes the record, any other word decodes into it.
    virtual std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t word) = 0;
    virtual std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t word) = 0;
};

// Calls the detector link library itself.
class ForwardingLinkApi final : public LinkApi {
public:
    int initNetwork() override { return OSTREL_Init_Network(); }
    void closeNetwork() override { OSTREL_Close_Network(); }
    int setHandler(OSTREL_EventHandler handler) override { return OSTREL_NetworkCallback(handler); }
    int connect(const std::string& address, int port, const std::string& user, const std::string& password,
                int reserved) override {
        // The pointers belong to the caller's strings and are good only while those live
        // unchanged. A string with a zero byte inside is seen by a C reader only up to that byte.
        return OSTREL_Connect(address.c_str(), port, user.c_str(), password.c_str(), reserved);
    }
    int disconnect(int unit) override { return OSTREL_Disconnect(unit); }
    int setImageBuffer(int unit, unsigned char* buffer, std::size_t size) override {
        return OSTREL_SetImageBuffer(unit, buffer, size);
    }
    int requestConfig(int unit) override { return OSTREL_RequestConfig(unit); }
    int setConfig(int unit, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t h) override {
        // The letters keep the interface's order: a is gateMode, b gateTimingValue, and so on to
        // h, which is option.
        return OSTREL_SetConfig(unit, a, b, c, d, e, f, g, h);
    }
    int setReadyCommand(int unit, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f) override {
        // Same order as the interface, from a for ledRsv1 to f for readyToStart.
        return OSTREL_SetReadyCommand(unit, a, b, c, d, e, f);
    }
    int resetVision(int unit) override { return OSTREL_ResetVision(unit); }
    int setNetwork(int unit, const std::string& address, const std::string& mask, const std::string& gateway,
                   const std::string& dns, int port) override {
        return OSTREL_SetNetwork(unit, address.c_str(), mask.c_str(), gateway.c_str(), dns.c_str(), port);
    }
    std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t w) override {
        // Taking the address of a reference gives the library a non-null record pointer; the other
        // conversions below do the same.
        return OSTREL_ChangeToGateMode(&f, w);
    }
    std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToGateTimingValue(&f, w);
    }
    std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToGateTiming(&f, w);
    }
    std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToReadyTiming(&f, w);
    }
    std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToELTiming(&f, w);
    }
    std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToChargeTiming(&f, w);
    }
    std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToIRCustom(&f, w);
    }
    std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t w) override {
        return OSTREL_ChangeToReadyCommand(&f, w);
    }
};

}  // namespace ostrel
