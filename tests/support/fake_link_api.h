#pragma once
// A LinkApi for the console's unit tests: records every call as a typed record
// (link_calls.h), answers with configurable results, and lets a test raise any
// event through the handler the console registered. Register word conversions
// are the real ones. Safe to call from several threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "link_api.h"
#include "link_calls.h"

namespace ostrel::test {

class FakeLinkApi : public LinkApi {
public:
    // Results the fake returns.
    int connectResult = 0;  // unit id handed out by connect (negative: refused)
    int commandResult = 0;  // every other int-returning operation

    int initNetwork() override;
    void closeNetwork() override;
    int setHandler(OSTREL_EventHandler handler) override;
    int connect(const std::string& address, int port, const std::string& user, const std::string& password,
                int reserved) override;
    int disconnect(int unit) override;
    int setImageBuffer(int unit, unsigned char* buffer, std::size_t size) override;
    int requestConfig(int unit) override;
    int setConfig(int unit, std::uint32_t gateMode, std::uint32_t gateTimingValue, std::uint32_t gateTiming,
                  std::uint32_t readyTiming, std::uint32_t elTiming, std::uint32_t chargeTiming, std::uint32_t irCustom,
                  std::uint32_t option) override;
    int setReadyCommand(int unit, std::int32_t ledRsv1, std::int32_t ledRsv0, std::int32_t captureMemoryTest,
                        std::int32_t act, std::int32_t hsm, std::int32_t readyToStart) override;
    int resetVision(int unit) override;
    int setNetwork(int unit, const std::string& address, const std::string& subnetMask, const std::string& gateway,
                   const std::string& dnsServer, int port) override;

    // Conversions are recorded too (the record as passed in, and the word) and forwarded to the library.
    std::uint32_t changeToGateMode(GateModeFields& f, std::uint32_t word) override;
    std::uint32_t changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t word) override;
    std::uint32_t changeToGateTiming(GateTimingFields& f, std::uint32_t word) override;
    std::uint32_t changeToReadyTiming(ReadyTimingFields& f, std::uint32_t word) override;
    std::uint32_t changeToELTiming(ELTimingFields& f, std::uint32_t word) override;
    std::uint32_t changeToChargeTiming(ChargeTimingFields& f, std::uint32_t word) override;
    std::uint32_t changeToIRCustom(IRCustomFields& f, std::uint32_t word) override;
    std::uint32_t changeToReadyCommand(ReadyCommandFields& f, std::uint32_t word) override;

    // Calls the registered handler as the library would (on the caller's thread). Returns the handler's
    // result, or -1 when no handler is registered.
    int raise(int unit, int kind, void* record);
    int raiseConnectResult(int unit, std::int32_t status);
    int raiseDisconnected(int unit);
    int raiseImage(int unit, const ImageEventRecord& record);
    int raiseStatus(int unit, const StatusRecord& record);
    int raiseGateMode(int unit, const GateModeFields& record);

    std::vector<LinkCall> calls() const;
    // The calls of one kind, in order: callsOf<call::SetConfig>().
    template <class Call>
    std::vector<Call> callsOf() const {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const LinkCall& c : calls_) {
            if (const Call* args = std::get_if<Call>(&c)) {
                out.push_back(*args);
            }
        }
        return out;
    }
    std::vector<std::string> callNames() const;  // names only, in order; conversions excluded
    OSTREL_EventHandler handler() const;
    // The buffer of the last setImageBuffer call (nullptr/0 before any).
    unsigned char* imageBuffer() const;
    std::size_t imageBufferSize() const;
    void clear();

protected:
    void record(LinkCall call);

private:
    mutable std::mutex mutex_;
    std::vector<LinkCall> calls_;
    OSTREL_EventHandler handler_ = nullptr;
    unsigned char* buffer_ = nullptr;
    std::size_t bufferSize_ = 0;
};

}  // namespace ostrel::test
