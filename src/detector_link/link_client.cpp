// The link library's connections: one Unit per OSTREL_Connect, each with its own I/O thread that owns the
// socket and a LinkSession. API calls from other threads only touch a unit's small mailbox (outgoing bytes,
// image buffer, stop flag) under its mutex and wake the thread through an eventfd; no lock is held while the
// console's handler runs, so a handler may call any API function except OSTREL_Close_Network.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "connectable_address.h"
#include "link_client.h"
#include "link_session.h"
#include "ostrel_module.h"
#include "socket_io.h"
#include "wire_protocol.h"

namespace ostrel::detector_link {
namespace {

using Clock = std::chrono::steady_clock;

// Limits the outbox_ of one Unit, not pending_: a command that brings it to exactly 262144 bytes
// is taken, one byte more and it is refused whole.
constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
constexpr std::size_t kMaxUnits = 16;
constexpr int kReadBurst = 64;  // reads per wake-up before the mailbox is looked at again
// Dropped messages are noted on stderr at most this often, however fast a panel sends them.
constexpr auto kProtocolErrorNoteInterval = std::chrono::seconds(10);

// Errors are negative because connect returns ids from 0 upwards through the same int.
// kTooManyUnits also stands for ids running out and for a Unit whose eventfd could not be made.
enum : int {
    kOk = 0,
    kNoUnit = -1,
    kBadArgument = -2,
    kQueueFull = -3,
    kNotInitialised = -4,
    kTooManyUnits = -5,
};

class Unit;

// Process-wide table of Units plus the settings they share. mutex_ is not held while a handler
// runs or a thread is joined, because a Unit's thread takes it itself in deliver to fetch the
// handler.
class Library {
public:
    static Library& instance() {
        static Library library;
        return library;
    }
    // Static destruction stops and joins what still runs; a std::thread destroyed while joinable
    // would call std::terminate.
    ~Library() { close(); }

    int init() {
        std::lock_guard lock(mutex_);
        initialised_ = true;
        return kOk;
    }

    int setHandler(OSTREL_EventHandler handler) {
        std::lock_guard lock(mutex_);
        handler_ = handler;
        return kOk;
    }

    OSTREL_EventHandler handler() {
        std::lock_guard lock(mutex_);
        return handler_;
    }

    void setTimeouts(const Timeouts& t) {
        std::lock_guard lock(mutex_);
        timeouts_ = t;
    }
    Timeouts timeouts() {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    void addProtocolErrors(std::uint64_t n) { protocolErrors_ += n; }
    std::uint64_t protocolErrors() const { return protocolErrors_.load(); }

    int connect(const char* address, int port, const char* user, const char* password);
    // The caller gets its own shared_ptr, so the Unit stays alive through the call even if another
    // thread reaps it meanwhile. A Unit that has ended is still found until then, and its own
    // methods answer kNoUnit.
    std::shared_ptr<Unit> find(int id) {
        std::lock_guard lock(mutex_);
        const auto it = units_.find(id);
        return it == units_.end() ? nullptr : it->second;
    }
    void close();

private:
    Library() = default;
    void reapLocked(std::vector<std::shared_ptr<Unit>>& done);

    std::mutex mutex_;
    bool initialised_ = false;
    OSTREL_EventHandler handler_ = nullptr;
    Timeouts timeouts_;
    // Only grows, also across close and a new init, so a stale id cannot reach a later Unit.
    int nextId_ = 0;
    std::map<int, std::shared_ptr<Unit>> units_;
    std::atomic<std::uint64_t> protocolErrors_{0};
};

class Unit final : public SessionSink {
public:
    Unit(int id, std::string address, std::uint16_t port, std::string user, std::string password, Timeouts t)
        : id_(id),
          address_(std::move(address)),
          port_(port),
          timeouts_(t),
          session_(*this, std::move(user), std::move(password)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // The lambda holds self, so the Unit outlives run even when the table has already let go of
    // it. Call this once per Unit: assigning over a running std::thread would terminate the
    // program.
    bool start(std::shared_ptr<Unit> self) {
        if (!wake_.valid()) {
            return false;
        }
        thread_ = std::thread([self] { self->run(); });
        return true;
    }

    // Called from any thread.
    int enqueue(wire::MsgType type, std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) {
            return kBadArgument;
        }
        {
            std::lock_guard lock(mutex_);
            // kOk means queued, not sent: before the login completes the command waits in outbox_,
            // and run throws it away if the connection ends first.
            if (stop_ || ended_) {
                return kNoUnit;
            }
            if (outbox_.size() + bytes.size() > kMaxQueuedBytes) {
                return kQueueFull;
            }
            outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
            outboxTypes_.push_back(type);
        }
        wake();
        return kOk;
    }
    // Sets the flag and returns without waiting; the end is told by OSTREL_EVENT_DISCONNECTED from
    // the unit's thread. A second request gets kNoUnit. A thread that is inside a handler sees the
    // flag only after that returns.
    int requestStop() {
        {
            std::lock_guard lock(mutex_);
            if (stop_ || ended_) {
                return kNoUnit;
            }
            stop_ = true;
        }
        wake();
        return kOk;
    }
    // The memory stays the caller's. LinkSession fetches the span at FrameStart and writes through
    // it until that frame closes, so a new buffer counts from the next frame and the old one must
    // stay valid until the current frame is over. Null or size 0 unregisters it.
    int setBuffer(unsigned char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return kNoUnit;
        }
        registered_ = (data != nullptr && size > 0) ? std::span<std::uint8_t>(data, size) : std::span<std::uint8_t>{};
        return kOk;
    }
    bool finished() const { return finished_.load(); }
    void join() {
        if (!thread_.joinable()) {
            return;
        }
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // called from this unit's own handler: it ends by itself
        } else {
            thread_.join();
        }
    }

    // SessionSink, on the unit's thread.
    void deliver(int kind, void* record) override {
        // The handler is fetched anew for each event and called without a lock, so a replacement
        // takes effect at the next event. A record points to a local variable of the session, so
        // the handler must copy what it wants to keep.
        if (const OSTREL_EventHandler h = Library::instance().handler()) {
            const auto called = Clock::now();
            h(id_, kind, record, 0, 0, 0);
            inHandlers_ += Clock::now() - called;
        }
    }
    void send(std::span<const std::uint8_t> bytes) override {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    std::span<std::uint8_t> imageBuffer() override {
        std::lock_guard lock(mutex_);
        return registered_;
    }

private:
    // A failed write is ignored: a non-blocking eventfd refuses one when its counter is full, and
    // it is readable then anyway, so poll still wakes.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }
    void drainWake() {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto r = ::read(wake_.get(), &count, sizeof count);
    }
    bool stopRequested() {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    void takeOutbox() {
        std::lock_guard lock(mutex_);
        if (session_.phase() != LinkSession::Phase::Ready) {
            return;  // queued commands wait for the login
        }
        pending_.insert(pending_.end(), outbox_.begin(), outbox_.end());
        outbox_.clear();
        // Credits are booked as the bytes enter pending_, before any can go out, so a quick report
        // cannot arrive ahead of its credit.
        for (const auto type : outboxTypes_) {
            session_.noteSent(type);
        }
        outboxTypes_.clear();
    }

    // Passes newly dropped messages on to the library's count and notes them, rate-limited.
    void noteProtocolErrors() {
        const std::uint64_t now = session_.protocolErrors();
        if (now == countedErrors_) {
            return;
        }
        Library::instance().addProtocolErrors(now - countedErrors_);
        countedErrors_ = now;
        const auto t = Clock::now();
        // notedErrors_ is 0 until the first note, so the first drop is told at once; drops within
        // the next 10 seconds show up only in the total of a later note.
        if (notedErrors_ == 0 || t - lastErrorNote_ >= kProtocolErrorNoteInterval) {
            std::fprintf(stderr, "ostrel link: unit %d: %llu unsolicited or out-of-place messages dropped\n", id_,
                         static_cast<unsigned long long>(now));
            lastErrorNote_ = t;
            notedErrors_ = now;
        }
    }

    void run() {
        const EndReason reason = serve();
        socket_.reset();
        {
            // ended_ is set before the last events, so a handler that calls back during them gets
            // kNoUnit instead of queueing for a closed socket.
            std::lock_guard lock(mutex_);
            ended_ = true;
            outbox_.clear();
            outboxTypes_.clear();
        }
        session_.finish(reason);
        // Set after the last event, so joining a reaped Unit waits only for its thread to return.
        finished_ = true;
    }

    EndReason serve() {
        // The wake-up fd also fires for queued commands; only a stop request cancels the connect.
        auto connected =
            net::connectTo(address_, port_, static_cast<int>(timeouts_.connect.count()), wake_.get(), [this] {
                // Draining here also swallows the wake-ups of commands queued during the connect;
                // they stay in outbox_ until the loop below sees the phase turn Ready and takes
                // them.
                drainWake();
                return stopRequested();
            });
        if (connected.result == net::IoResult::Cancelled) {
            return EndReason::Cancelled;
        }
        if (connected.result != net::IoResult::Ok) {
            return EndReason::ConnectFailed;
        }
        socket_ = std::move(connected.fd);
        const int fd = socket_.get();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            return EndReason::PeerClosed;
        }

        if (!session_.start()) {
            return session_.endReason();
        }
        auto phaseDeadline = Clock::now() + timeouts_.serverProof;
        auto lastData = Clock::now();
        auto frameStartedAt = Clock::now();
        std::uint64_t framesSeen = 0;
        auto phase = session_.phase();
        for (;;) {
            if (session_.phase() != phase) {
                phase = session_.phase();
                if (phase == LinkSession::Phase::AwaitLoginResult) {
                    phaseDeadline = Clock::now() + timeouts_.loginResult;
                }
                if (phase == LinkSession::Phase::Ready) {
                    takeOutbox();
                }
            }
            // Which deadline applies now: the login steps, or silence while the panel owes data.
            int waitMs = -1;
            const auto now = Clock::now();
            if (phase != LinkSession::Phase::Ready) {
                waitMs = remaining(phaseDeadline, now);
            } else if (session_.awaitingData()) {
                waitMs = remaining(lastData + timeouts_.silence, now);
                if (session_.frameOpen()) {
                    // The nearer limit wins. With the default timeouts, data 1 s ago leaves 4001
                    // ms of silence, but a frame opened 29.5 s ago has 501 ms left, so poll waits
                    // 501.
                    waitMs = std::min(waitMs, remaining(frameStartedAt + timeouts_.frameDeadline, now));
                }
            }
            if (waitMs == 0) {
                return EndReason::Timeout;
            }

            // POLLOUT is asked for only with bytes to send; an idle socket is nearly always
            // writable and poll would return at once, over and over.
            pollfd p[2] = {{fd, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                           {wake_.get(), POLLIN, 0}};
            const int n = ::poll(p, 2, waitMs);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return EndReason::PeerClosed;
            }
            if (n == 0) {
                continue;  // the deadline is checked at the top
            }
            if (p[1].revents & POLLIN) {
                // Drain first, then look: a command queued after the drain raises the counter
                // again and the next poll returns at once. The other way round its wake-up could
                // be lost.
                drainWake();
                if (stopRequested()) {
                    return EndReason::Cancelled;
                }
                takeOutbox();
            }
            if ((p[0].revents & POLLOUT) && !pending_.empty()) {
                if (!flush(fd)) {
                    return EndReason::PeerClosed;
                }
            }
            // A hang-up or error is also answered by reading: recv hands out what is still queued
            // and then reports the end or the error itself.
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                for (int i = 0; i < kReadBurst; ++i) {
                    const auto target = session_.readTarget();
                    if (target.empty()) {
                        return session_.endReason();
                    }
                    // Reads straight into the session's target, which for pixels is the caller's
                    // image buffer. The target ends where the current part ends, so one read never
                    // spans two messages.
                    const ssize_t got = ::recv(fd, target.data(), target.size(), MSG_DONTWAIT);
                    if (got == 0) {
                        return EndReason::PeerClosed;
                    }
                    if (got < 0) {
                        if (errno == EINTR) {
                            continue;
                        }
                        if (errno == EAGAIN || errno == EWOULDBLOCK) {
                            break;
                        }
                        return EndReason::PeerClosed;
                    }
                    const bool alive = session_.commit(static_cast<std::size_t>(got));
                    // The panel's silence and the frame's deadline count from here: the time the console
                    // spent in its handler (a box the operator has not answered yet) is ours, not the panel's.
                    lastData = Clock::now();
                    // A frame opened at 0 s with 8 s spent in the handler counts as opened at 8 s,
                    // so its default 30 s run out at 38 s. The exchange resets the sum so no time
                    // is credited twice.
                    frameStartedAt += std::exchange(inHandlers_, Clock::duration::zero());
                    noteProtocolErrors();
                    if (!alive) {
                        return session_.endReason();
                    }
                    if (session_.framesStarted() != framesSeen) {
                        framesSeen = session_.framesStarted();
                        frameStartedAt = lastData;
                    }
                    if (session_.phase() != phase) {
                        break;  // let the loop pick up new deadlines and queued commands
                    }
                    if (!pending_.empty() && !flush(fd)) {
                        return EndReason::PeerClosed;
                    }
                }
            }
        }
    }

    // Rounded up by 1 ms because serve takes 0 as expired: 0.4 ms left casts to 0 and becomes 1. A
    // wait cut to INT_MAX is worked out anew on the next pass.
    static int remaining(Clock::time_point deadline, Clock::time_point now) {
        if (deadline <= now) {
            return 0;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

    // True when all is sent or the socket is full for now, with the rest kept in pending_ for the
    // next POLLOUT; false when the connection is broken. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE, which would by default end the process.
    bool flush(int fd) {
        while (!pending_.empty()) {
            const ssize_t n = ::send(fd, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                pending_.erase(pending_.begin(), pending_.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    const int id_;
    const std::string address_;
    const std::uint16_t port_;
    const Timeouts timeouts_;
    LinkSession session_;  // I/O thread only
    net::Fd wake_;
    net::Fd socket_;                     // I/O thread only
    std::vector<std::uint8_t> pending_;  // I/O thread only: bytes on their way out
    std::thread thread_;
    std::atomic<bool> finished_{false};
    Clock::duration inHandlers_{};     // I/O thread only: time in the console's handler since last looked at
    std::uint64_t countedErrors_ = 0;  // I/O thread only
    std::uint64_t notedErrors_ = 0;
    Clock::time_point lastErrorNote_{};

    std::mutex mutex_;  // guards the mailbox below
    bool stop_ = false;
    bool ended_ = false;
    std::vector<std::uint8_t> outbox_;
    std::vector<wire::MsgType> outboxTypes_;  // one per command in outbox_
    std::span<std::uint8_t> registered_;
};

int Library::connect(const char* address, int port, const char* user, const char* password) {
    // The port is range-checked as an int because the cast below keeps 16 bits: 65616 would become
    // port 80. A null user or password has to stop here, before it is turned into a std::string.
    if (!isConnectableAddress(address) || user == nullptr || password == nullptr || port < 1 || port > 65535) {
        return kBadArgument;
    }
    std::vector<std::shared_ptr<Unit>> done;
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_) {
            return kNotInitialised;
        }
        reapLocked(done);
        if (units_.size() >= kMaxUnits || nextId_ == INT_MAX) {
            return kTooManyUnits;
        }
        id = nextId_;
        auto unit = std::make_shared<Unit>(id, address, static_cast<std::uint16_t>(port), user, password, timeouts_);
        // The thread starts while mutex_ is held, so its first deliver waits in handler() until
        // the id is in the table, and a handler can use that id right away. A failed start uses up
        // no id.
        if (!unit->start(unit)) {
            return kTooManyUnits;
        }
        ++nextId_;
        units_.emplace(id, std::move(unit));
    }
    for (auto& u : done) {
        u->join();
    }
    return id;
}

// Finished units leave the table; their threads have returned from their last event.
void Library::reapLocked(std::vector<std::shared_ptr<Unit>>& done) {
    for (auto it = units_.begin(); it != units_.end();) {
        if (it->second->finished()) {
            done.push_back(std::move(it->second));
            it = units_.erase(it);
        } else {
            ++it;
        }
    }
}

void Library::close() {
    std::map<int, std::shared_ptr<Unit>> units;
    {
        std::lock_guard lock(mutex_);
        units.swap(units_);
        initialised_ = false;
    }
    // All are told to stop before the first join, so the units wind down side by side. The lock
    // must be free by now: a thread needs it to deliver its last events, and joining under it
    // would deadlock.
    for (auto& [id, unit] : units) {
        unit->requestStop();
    }
    for (auto& [id, unit] : units) {
        unit->join();
    }
}

template <typename Message>
int sendTo(int unitId, wire::MsgType type, const Message& message) {
    const auto unit = Library::instance().find(unitId);
    if (!unit) {
        return kNoUnit;
    }
    const auto bytes = wire::encode(message);
    if (bytes.empty()) {
        return kBadArgument;
    }
    return unit->enqueue(type, bytes);
}

int sendEmpty(int unitId, wire::MsgType type) {
    const auto unit = Library::instance().find(unitId);
    if (!unit) {
        return kNoUnit;
    }
    return unit->enqueue(type, wire::encodeEmpty(type));
}

}  // namespace

void setTimeouts(const Timeouts& timeouts) {
    Library::instance().setTimeouts(timeouts);
}
Timeouts currentTimeouts() {
    return Library::instance().timeouts();
}
std::uint64_t protocolErrorCount() {
    return Library::instance().protocolErrors();
}

}  // namespace ostrel::detector_link

using ostrel::detector_link::Library;

extern "C" {

int OSTREL_Init_Network(void) {
    return Library::instance().init();
}

void OSTREL_Close_Network(void) {
    Library::instance().close();
}

int OSTREL_NetworkCallback(OSTREL_EventHandler handler) {
    return Library::instance().setHandler(handler);
}

// Returns the unit's id before the connection exists; success or failure follows as
// OSTREL_EVENT_CONNECT_RESULT on the unit's thread, possibly before the caller has stored the id.
int OSTREL_Connect(const char* address, int port, const char* user, const char* password, int /*reserved*/) {
    return Library::instance().connect(address, port, user, password);
}

int OSTREL_Disconnect(int unitId) {
    const auto unit = Library::instance().find(unitId);
    return unit ? unit->requestStop() : ostrel::detector_link::kNoUnit;
}

int OSTREL_SetImageBuffer(int unitId, unsigned char* buffer, size_t size) {
    const auto unit = Library::instance().find(unitId);
    return unit ? unit->setBuffer(buffer, size) : ostrel::detector_link::kNoUnit;
}

int OSTREL_RequestConfig(int unitId) {
    return ostrel::detector_link::sendEmpty(unitId, ostrel::detector_link::wire::MsgType::RequestConfig);
}

// Each SetConfig sent lets one GateModeReport through, as each RequestConfig does for a
// ConfigReport; further reports are dropped and counted.
int OSTREL_SetConfig(int unitId, uint32_t gateMode, uint32_t gateTimingValue, uint32_t gateTiming, uint32_t readyTiming,
                     uint32_t elTiming, uint32_t chargeTiming, uint32_t irCustom, uint32_t option) {
    ostrel::detector_link::wire::SetConfig m{
        {gateMode, gateTimingValue, gateTiming, readyTiming, elTiming, chargeTiming, irCustom, option}};
    return ostrel::detector_link::sendTo(unitId, ostrel::detector_link::wire::MsgType::SetConfig, m);
}

int OSTREL_SetReadyCommand(int unitId, int32_t ledRsv1, int32_t ledRsv0, int32_t captureMemoryTest, int32_t act,
                           int32_t hsm, int32_t readyToStart) {
    ostrel::detector_link::wire::SetReadyCommand m{{ledRsv1, ledRsv0, captureMemoryTest, act, hsm, readyToStart}};
    return ostrel::detector_link::sendTo(unitId, ostrel::detector_link::wire::MsgType::SetReadyCommand, m);
}

int OSTREL_ResetVision(int unitId) {
    return ostrel::detector_link::sendEmpty(unitId, ostrel::detector_link::wire::MsgType::ResetVision);
}

int OSTREL_SetNetwork(int unitId, const char* address, const char* subnetMask, const char* gateway,
                      const char* dnsServer, int port) {
    // The range is checked before the cast to 16 bits, which would turn 65537 into port 1.
    if (address == nullptr || subnetMask == nullptr || gateway == nullptr || dnsServer == nullptr || port < 1 ||
        port > 65535) {
        return ostrel::detector_link::kBadArgument;
    }
    ostrel::detector_link::wire::SetNetwork m{address, subnetMask, gateway, dnsServer,
                                              static_cast<std::uint16_t>(port)};
    return ostrel::detector_link::sendTo(unitId, ostrel::detector_link::wire::MsgType::SetNetwork, m);
}

}  // extern "C"
