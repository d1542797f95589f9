/*
 * Stands in for the link in tests: an operation is added to one call list as a typed record and
 * answered with a preset result, while register conversions go on to the OSTREL library functions.
 * A handler and an image buffer that are passed in are also kept, so that the raise functions can
 * deliver events and a test can look at the buffer. The call list, the handler and the buffer
 * fields share one mutex, which is not held while the handler runs. The preset results are read
 * without it, so set them before other threads start making calls.
 */
#include "fake_link_api.h"

#include <utility>

namespace ostrel::test {

// Takes the mutex itself, and std::mutex is not recursive, so a caller must not hold it here. When
// several threads call, the list shows the order in which they got the lock.
void FakeLinkApi::record(LinkCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

int FakeLinkApi::initNetwork() {
    record(call::InitNetwork{});
    return commandResult;
}

void FakeLinkApi::closeNetwork() {
    record(call::CloseNetwork{});
}

int FakeLinkApi::setHandler(OSTREL_EventHandler handler) {
    {
        // The inner block releases the lock before record() takes it again; without the block the
        // call would deadlock. The handler is stored whatever commandResult says, and a null one
        // makes raise() return -1 from then on.
        std::lock_guard lock(mutex_);
        handler_ = handler;
    }
    record(call::SetHandler{.handler = handler});
    return commandResult;
}

int FakeLinkApi::connect(const std::string& address, int port, const std::string& user, const std::string& password,
                         int reserved) {
    // The password is recorded so tests can check what the console passes; printing a call hides it.
    record(call::Connect{.address = address, .port = port, .user = user, .password = password, .reserved = reserved});
    // No event follows from here: a test that wants the connect outcome delivered calls
    // raiseConnectResult itself. A refused attempt, such as connectResult = -1, is still in the
    // call list.
    return connectResult;
}

int FakeLinkApi::disconnect(int unit) {
    record(call::Disconnect{.unit = unit});
    return commandResult;
}

int FakeLinkApi::setImageBuffer(int unit, unsigned char* buffer, std::size_t size) {
    {
        // Pointer and size change under one lock. The fake keeps the pointer without copying or
        // owning the memory, so the caller's buffer must outlive its use. There is one slot for
        // all units: a call for unit 1 replaces what unit 0 set, and only the recorded calls tell
        // them apart.
        std::lock_guard lock(mutex_);
        buffer_ = buffer;
        bufferSize_ = size;
    }
    record(call::SetImageBuffer{.unit = unit, .buffer = buffer, .size = size});
    return commandResult;
}

int FakeLinkApi::requestConfig(int unit) {
    record(call::RequestConfig{.unit = unit});
    return commandResult;
}

int FakeLinkApi::setConfig(int unit, std::uint32_t gateMode, std::uint32_t gateTimingValue, std::uint32_t gateTiming,
                           std::uint32_t readyTiming, std::uint32_t elTiming, std::uint32_t chargeTiming,
                           std::uint32_t irCustom, std::uint32_t option) {
    // Eight neighbouring arguments have the same type, so naming each member keeps a swapped pair
    // from slipping through. The words are stored as received, without decoding.
    record(call::SetConfig{.unit = unit,
                           .gateMode = gateMode,
                           .gateTimingValue = gateTimingValue,
                           .gateTiming = gateTiming,
                           .readyTiming = readyTiming,
                           .elTiming = elTiming,
                           .chargeTiming = chargeTiming,
                           .irCustom = irCustom,
                           .option = option});
    return commandResult;
}

int FakeLinkApi::setReadyCommand(int unit, std::int32_t ledRsv1, std::int32_t ledRsv0, std::int32_t captureMemoryTest,
                                 std::int32_t act, std::int32_t hsm, std::int32_t readyToStart) {
    record(call::SetReadyCommand{.unit = unit,
                                 .ledRsv1 = ledRsv1,
                                 .ledRsv0 = ledRsv0,
                                 .captureMemoryTest = captureMemoryTest,
                                 .act = act,
                                 .hsm = hsm,
                                 .readyToStart = readyToStart});
    return commandResult;
}

int FakeLinkApi::resetVision(int unit) {
    record(call::ResetVision{.unit = unit});
    return commandResult;
}

int FakeLinkApi::setNetwork(int unit, const std::string& address, const std::string& subnetMask,
                            const std::string& gateway, const std::string& dnsServer, int port) {
    record(call::SetNetwork{.unit = unit,
                            .address = address,
                            .subnetMask = subnetMask,
                            .gateway = gateway,
                            .dnsServer = dnsServer,
                            .port = port});
    return commandResult;
}

std::uint32_t FakeLinkApi::changeToGateMode(GateModeFields& f, std::uint32_t word) {
    // Recording comes first because the library gets a pointer to the caller's fields and may
    // write to them. Recorded afterwards, the call could show converted values instead of those
    // passed in. The other conversions below keep the same order.
    record(call::ChangeToGateMode{.fields = f, .word = word});
    // The answer is the library's own, so commandResult has no effect on conversions.
    return OSTREL_ChangeToGateMode(&f, word);
}

std::uint32_t FakeLinkApi::changeToGateTimingValue(GateTimingValueFields& f, std::uint32_t word) {
    record(call::ChangeToGateTimingValue{.fields = f, .word = word});
    return OSTREL_ChangeToGateTimingValue(&f, word);
}

std::uint32_t FakeLinkApi::changeToGateTiming(GateTimingFields& f, std::uint32_t word) {
    record(call::ChangeToGateTiming{.fields = f, .word = word});
    return OSTREL_ChangeToGateTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToReadyTiming(ReadyTimingFields& f, std::uint32_t word) {
    record(call::ChangeToReadyTiming{.fields = f, .word = word});
    return OSTREL_ChangeToReadyTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToELTiming(ELTimingFields& f, std::uint32_t word) {
    record(call::ChangeToELTiming{.fields = f, .word = word});
    return OSTREL_ChangeToELTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToChargeTiming(ChargeTimingFields& f, std::uint32_t word) {
    record(call::ChangeToChargeTiming{.fields = f, .word = word});
    return OSTREL_ChangeToChargeTiming(&f, word);
}

std::uint32_t FakeLinkApi::changeToIRCustom(IRCustomFields& f, std::uint32_t word) {
    record(call::ChangeToIRCustom{.fields = f, .word = word});
    return OSTREL_ChangeToIRCustom(&f, word);
}

std::uint32_t FakeLinkApi::changeToReadyCommand(ReadyCommandFields& f, std::uint32_t word) {
    record(call::ChangeToReadyCommand{.fields = f, .word = word});
    return OSTREL_ChangeToReadyCommand(&f, word);
}

// Inside this function the parameter hides the member function record(), and the raised event is
// not added to the call list. The pointer is handed on as it is, so what it points to has to last
// until the handler returns.
int FakeLinkApi::raise(int unit, int kind, void* record) {
    const OSTREL_EventHandler h = handler();  // called without the lock: the handler may call back into the fake
    return h ? h(unit, kind, record, 0, 0, 0) : -1;
}

int FakeLinkApi::raiseConnectResult(int unit, std::int32_t status) {
    // Passes the address of the by-value parameter, which is gone once this returns; a handler
    // that needs the status later must copy it.
    return raise(unit, OSTREL_EVENT_CONNECT_RESULT, &status);
}

int FakeLinkApi::raiseDisconnected(int unit) {
    // This kind carries no record, so the handler gets a null pointer.
    return raise(unit, OSTREL_EVENT_DISCONNECTED, nullptr);
}

int FakeLinkApi::raiseImage(int unit, const ImageEventRecord& record) {
    // The handler takes a non-const pointer. Giving it a local copy keeps its writes away from the
    // test's record, and the copy lives only until the handler returns. raiseStatus and
    // raiseGateMode do the same.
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

// Returns a copy, so calls made later do not show up in a list already fetched.
std::vector<LinkCall> FakeLinkApi::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeLinkApi::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const LinkCall& c : calls_) {
        // Recorded calls connect, changeToGateMode, setConfig give the names connect, setConfig.
        // Use calls() or callsOf to check conversions.
        if (!isConversion(c)) {
            out.emplace_back(nameOf(c));
        }
    }
    return out;
}

OSTREL_EventHandler FakeLinkApi::handler() const {
    // The lock ends with this function, so raise() can call the returned handler without holding
    // it.
    std::lock_guard lock(mutex_);
    return handler_;
}

unsigned char* FakeLinkApi::imageBuffer() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

// Pointer and size are fetched under separate locks; a setImageBuffer between the two getters
// would pair an old pointer with a new size.
std::size_t FakeLinkApi::imageBufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
}

void FakeLinkApi::clear() {
    std::lock_guard lock(mutex_);
    // Only the call list is emptied. The handler, the buffer and the preset results stay, so a
    // test can drop the start-up calls and still raise events.
    calls_.clear();
}

}  // namespace ostrel::test
