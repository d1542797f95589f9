#include "fake_link_api.h"

namespace ostrel {
namespace {

bool isConversion(const std::string& name) {
    return name.rfind("changeTo", 0) == 0;
}

template <typename... Fields>
std::vector<std::int64_t> ints(Fields... values) {
    return {static_cast<std::int64_t>(values)...};
}

}  // namespace

void FakeLinkApi::record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

int FakeLinkApi::initNetwork() {
    record({"initNetwork", {}, {}});
    return commandResult;
}

void FakeLinkApi::closeNetwork() {
    record({"closeNetwork", {}, {}});
}

int FakeLinkApi::setHandler(OSTREL_EventHandler handler) {
    {
        std::lock_guard lock(mutex_);
        handler_ = handler;
    }
    record({"setHandler", {}, {}});
    return commandResult;
}

int FakeLinkApi::connect(const std::string& address, int port, const std::string& user, const std::string& password,
                         int reserved) {
    // The password is recorded so tests can check what the console passes; the fake never prints it.
    record({"connect", ints(port, reserved), {address, user, password}});
    return connectResult;
}

int FakeLinkApi::disconnect(int unit) {
    record({"disconnect", ints(unit), {}});
    return commandResult;
}

int FakeLinkApi::setImageBuffer(int unit, unsigned char* buffer, std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        buffer_ = buffer;
        bufferSize_ = size;
    }
    record({"setImageBuffer", ints(unit, size), {}});
    return commandResult;
}

int FakeLinkApi::requestConfig(int unit) {
    record({"requestConfig", ints(unit), {}});
    return commandResult;
}

int FakeLinkApi::setConfig(int unit, std::uint32_t gateMode, std::uint32_t gateTimingValue, std::uint32_t gateTiming,
                           std::uint32_t readyTiming, std::uint32_t elTiming, std::uint32_t chargeTiming,
                           std::uint32_t irCustom, std::uint32_t option) {
    record({"setConfig",
            ints(unit, gateMode, gateTimingValue, gateTiming, readyTiming, elTiming, chargeTiming, irCustom, option),
            {}});
    return commandResult;
}

int FakeLinkApi::setReadyCommand(int unit, std::int32_t ledRsv1, std::int32_t ledRsv0, std::int32_t captureMemoryTest,
                                 std::int32_t act, std::int32_t hsm, std::int32_t readyToStart) {
    record({"setReadyCommand", ints(unit, ledRsv1, ledRsv0, captureMemoryTest, act, hsm, readyToStart), {}});
    return commandResult;
}

int FakeLinkApi::resetVision(int unit) {
    record({"resetVision", ints(unit), {}});
    return commandResult;
}

int FakeLinkApi::setNetwork(int unit, const std::string& address, const std::string& subnetMask,
                            const std::string& gateway, const std::string& dnsServer, int port) {
    record({"setNetwork", ints(unit, port), {address, subnetMask, gateway, dnsServer}});
    return commandResult;
}

std::uint32_t FakeLinkApi::changeToGateMode(GateModeFields& f, std::uint32_t word) {
    record({"changeToGateMode",
            ints(word, f.LineOutputMode, f.ShiftDirection, f.OperationMode, f.SimulationMode, f.ROICControlBuf, f.Speed,
                 f.EOSOrder, f.EOSDNTiming, f.INTB, f.FCTRL, f.AG),
            {}});
    return OSTREL_ChangeToGateMode(&f, word);
}

std::uint32_t FakeLinkApi::changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t word) {
    record({"changeToGateTimingValue", ints(word, f.CPVCAP, f.CPVRDY), {}});
    return OSTREL_ChangeToGateTimingValue(&f, word);
}

std::uint32_t FakeLinkApi::changeToGateTiming(GateTimingFields& f, std::uint32_t word) {
    record({"changeToGateTiming", ints(word, f.EXPPER, f.SH1, f.CPVtoCPV), {}});
    return OSTREL_ChangeToGateTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToReadyTiming(ReadyTimingFields& f, std::uint32_t word) {
    record({"changeToReadyTiming", ints(word, f.TransmitStartVLine, f.ELtoRDY), {}});
    return OSTREL_ChangeToReadyTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToELTiming(ELTimingFields& f, std::uint32_t word) {
    record({"changeToELTiming", ints(word, f.ELControl, f.ELPulseWidth, f.ELPeriod), {}});
    return OSTREL_ChangeToELTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToChargeTiming(ChargeTimingFields& f, std::uint32_t word) {
    record({"changeToChargeTiming", ints(word, f.GSCANI, f.GLOOP, f.SH0), {}});
    return OSTREL_ChangeToChargeTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToIRCustom(IRCustomFields& f, std::uint32_t word) {
    record({"changeToIRCustom", ints(word, f.DetectorReady, f.DetectorReadyTime), {}});
    return OSTREL_ChangeToIRCustom(&f, word);
}

std::uint32_t FakeLinkApi::changeToReadyCommand(ReadyCommandFields& f, std::uint32_t word) {
    record({"changeToReadyCommand",
            ints(word, f.LED_RSV1, f.LED_RSV0, f.CaptureMemoryTest, f.ACT, f.HSM, f.ReadyToStart),
            {}});
    return OSTREL_ChangeToReadyCommand(&f, word);
}

int FakeLinkApi::raise(int unit, int kind, void* record) {
    const OSTREL_EventHandler h = handler();  // called without the lock: the handler may call back into the fake
    return h ? h(unit, kind, record, 0, 0, 0) : -1;
}

int FakeLinkApi::raiseConnectResult(int unit, std::int32_t status) {
    return raise(unit, OSTREL_EVENT_CONNECT_RESULT, &status);
}

int FakeLinkApi::raiseDisconnected(int unit) {
    return raise(unit, OSTREL_EVENT_DISCONNECTED, nullptr);
}

int FakeLinkApi::raiseImage(int unit, const ImageEventRecord& record) {
    ImageEventRecord copy = record;
    return raise(unit, OSTREL_EVENT_IMAGE, &copy);
}

int FakeLinkApi::raiseStatus(int unit, const StatusRecord& record) {
    StatusRecord copy = record;
    return raise(unit, OSTREL_EVENT_STATUS_REPORT, &copy);
}

int FakeLinkApi::raiseGateMode(int unit, const GateModeFields& record) {
    GateModeFields copy = record;
    return raise(unit, OSTREL_EVENT_GATEMODE_REPORT, &copy);
}

std::vector<FakeLinkApi::Call> FakeLinkApi::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeLinkApi::Call> FakeLinkApi::callsNamed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.name == name)
            out.push_back(c);
    return out;
}

std::vector<std::string> FakeLinkApi::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (!isConversion(c.name))
            out.push_back(c.name);
    return out;
}

OSTREL_EventHandler FakeLinkApi::handler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

unsigned char* FakeLinkApi::imageBuffer() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

std::size_t FakeLinkApi::imageBufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
}

void FakeLinkApi::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace ostrel
