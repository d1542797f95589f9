#pragma once
// The real link library behind the console's LinkApi seam, with the event handler wrapped so the moment the link
// reports a complete frame (on its I/O thread, before the hand-over to the UI) is known. One per process.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "link_api.h"

namespace ostrel::qualify {

class TimedLinkApi final : public LinkApi {
public:
    TimedLinkApi();
    ~TimedLinkApi() override;

    // When the last complete-frame event was raised; 0 before the first.
    std::chrono::steady_clock::time_point lastFrameComplete() const;
    // Image events with data in flight (progress or band) since the start.
    std::uint64_t progressEvents() const;
    // Failed or aborted image events since the start.
    std::uint64_t failedFrames() const;
    // Complete-frame events since the start.
    std::uint64_t completedFrames() const;

    int initNetwork() override { return inner_.initNetwork(); }
    void closeNetwork() override { inner_.closeNetwork(); }
    int setHandler(OSTREL_EventHandler handler) override;
    int connect(const std::string& address, int port, const std::string& user, const std::string& password,
                int reserved) override {
        return inner_.connect(address, port, user, password, reserved);
    }
    int disconnect(int unit) override { return inner_.disconnect(unit); }
    int setImageBuffer(int unit, unsigned char* buffer, std::size_t size) override {
        return inner_.setImageBuffer(unit, buffer, size);
    }
    int requestConfig(int unit) override { return inner_.requestConfig(unit); }
    int setConfig(int unit, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t h) override {
        return inner_.setConfig(unit, a, b, c, d, e, f, g, h);
    }
    int setReadyCommand(int unit, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f) override {
        return inner_.setReadyCommand(unit, a, b, c, d, e, f);
    }
    int resetVision(int unit) override { return inner_.resetVision(unit); }
    int setNetwork(int unit, const std::string& address, const std::string& mask, const std::string& gateway,
                   const std::string& dns, int port) override {
        return inner_.setNetwork(unit, address, mask, gateway, dns, port);
    }
    std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t w) override {
        return inner_.changeToGateMode(f, w);
    }
    std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t w) override {
        return inner_.changeToGateTimingValue(f, w);
    }
    std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t w) override {
        return inner_.changeToGateTiming(f, w);
    }
    std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t w) override {
        return inner_.changeToReadyTiming(f, w);
    }
    std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t w) override {
        return inner_.changeToELTiming(f, w);
    }
    std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t w) override {
        return inner_.changeToChargeTiming(f, w);
    }
    std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t w) override {
        return inner_.changeToIRCustom(f, w);
    }
    std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t w) override {
        return inner_.changeToReadyCommand(f, w);
    }

private:
    ForwardingLinkApi inner_;
};

}  // namespace ostrel::qualify
