/*
 * Runs the simulated panel as a threaded loopback server. One accept loop takes panel clients and
 * another takes control clients, and each accepted connection gets its own thread. A panel client
 * has to pass login; then handle answers its messages in order, and sendFrame streams a frame or
 * plays an armed fault. The public setters change scene, dose, pacing and fault under stateMutex,
 * and a frame copies its settings from there. Waiting threads poll a stop flag, and stop joins the
 * accept loops before it ends the sessions, so the connection lists cannot grow behind it.
 */
#include "panel_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "frame_geometry.h"
#include "frame_loader.h"
#include "socket_io.h"

namespace ostrel::sim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPollSliceMs = 100;     // how often waiting threads look at the stop flag
constexpr int kLoginWaitMs = 10'000;  // a client that says nothing after connecting is dropped
constexpr int kMessageMs = 5'000;     // one message, once it has begun to arrive
constexpr int kSendMs = 10'000;       // one chunk to a client that does not read
constexpr auto kLingerLimit = 10s;    // after a broken message, how long we wait for the client to hang up
constexpr std::string_view kPanelUser = "ostrel";

// Hangup means poll failed or the descriptor is unusable. A peer that simply closed gives Ready,
// and the read that follows finds the end of the stream.
enum class Wait { Ready, Stopped, TimedOut, Hangup };

// Waits until fd is readable, the server stops or the time is up.
Wait waitReadable(int fd, const std::atomic<bool>& stopping, Clock::duration limit) {
    // The deadline is fixed once, so slices and interrupted polls do not lengthen the wait. What
    // is left is cut to whole milliseconds: under 1 ms counts as timed out, without a last poll.
    const auto deadline = Clock::now() + limit;
    while (!stopping.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return Wait::TimedOut;
        }
        pollfd p{fd, POLLIN, 0};
        // A slice is at most 100 ms, so a wait of hours still sees the stop flag soon after it is
        // set.
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        if (n > 0) {
            return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? Wait::Ready : Wait::Hangup;
        }
        if (n < 0 && errno != EINTR) {
            return Wait::Hangup;
        }
    }
    return Wait::Stopped;
}

// Reads and drops whatever the client sends until it hangs up, the server stops or the time is up.
void waitForHangup(int fd, const std::atomic<bool>& stopping, Clock::duration limit) {
    // Closing a TCP socket with unread input can reset the connection and cost the client bytes it
    // has not read yet. Draining first lets it see the broken message.
    const auto deadline = Clock::now() + limit;
    std::uint8_t scratch[4096];
    while (Clock::now() < deadline) {
        const Wait w = waitReadable(fd, stopping, deadline - Clock::now());
        if (w != Wait::Ready) {
            return;
        }
        // MSG_DONTWAIT keeps a false wake-up from blocking past the deadline; EAGAIN just goes
        // round again.
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

// Spreads the bytes of a frame over time at the configured rate (a token bucket by sleeping).
class Pacer {
public:
    // True to go on, false when the server stops while waiting.
    bool sent(std::size_t bytes, double mbps, const std::atomic<bool>& stopping) {
        // A new rate starts a new count. Otherwise the bytes already sent would be judged by the
        // new rate, giving a long pause after a cut or a burst after a rise.
        if (mbps != rate_) {
            rate_ = mbps;
            start_ = Clock::now();
            bytes_ = 0;
        }
        if (mbps <= 0.0) {
            return true;
        }
        bytes_ += bytes;
        // The due time comes from the total since start_, so sleeping too long once is made up
        // later. At 100 Mbit/s, 1,250,000 bytes are due 0.1 s after the start.
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(static_cast<double>(bytes_) * 8.0 / (mbps * 1e6)));
        while (Clock::now() < due) {
            if (stopping.load()) {
                return false;
            }
            // Sleeps are cut to 50 ms so that a low rate does not hold up stopping.
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), 50ms));
        }
        return true;
    }

private:
    // Differs from a rate of zero or more, so the first call starts the clock.
    double rate_ = -1.0;
    Clock::time_point start_{};
    std::size_t bytes_ = 0;
};

// An empty buffer counts as a failure, since a real message has at least a header.
bool sendMessage(int fd, const std::vector<std::uint8_t>& bytes) {
    return !bytes.empty() && net::sendAll(fd, bytes, kSendMs) == net::IoResult::Ok;
}

// One client and the thread that serves it. The descriptor stays open until the thread is joined;
// closed earlier, its number could be given to another socket while the session still used it.
struct Connection {
    net::Fd fd;
    std::thread thread;
    std::atomic<bool> done{false};
};

}  // namespace

struct PanelServer::Impl {
    explicit Impl(PanelServerOptions o) : options(std::move(o)) {
        // At least 1, because sendFrame advances by this size and takes a remainder by it; at most
        // what one chunk message may carry.
        options.chunkBytes = std::clamp<std::size_t>(options.chunkBytes, 1, wire::kMaxChunkData);
        pacingMbps = options.pacingMbps;
        // Without files loader stays null, and sendFrame takes exposures from the builder as well.
        if (!options.frameFiles.empty()) {
            loader = std::make_unique<FrameLoader>(options.frameFiles);
        }
    }

    PanelServerOptions options;
    FrameBuilder builder;
    std::unique_ptr<FrameLoader> loader;

    // Both flags are atomic because threads read them without holding a lock.
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    net::Fd panelListen, controlListen;
    std::uint16_t panelPort = 0, controlPort = 0;
    std::thread panelAccept, controlAccept, warmUp;

    // Guards both lists. Where a session thread is joined under it, the thread has already set
    // done, so the wait is short.
    std::mutex connectionsMutex;
    std::list<std::unique_ptr<Connection>> panelConnections, controlConnections;

    mutable std::mutex stateMutex;  // everything below
    PanelWords words = defaultPanelWords();
    PanelStats stats;
    Scene scene = Scene::Flat;
    double doseAdu = kDefaultDoseAdu;
    double pacingMbps = kDefaultPacingMbps;
    FaultMode fault = FaultMode::None;
    bool faultSticky = false;
    FaultAmounts faultAmounts;
    std::uint64_t nextFrameIndex = 0;
    std::optional<FrameRequest> lastRequest;
    std::optional<wire::SetNetwork> lastNetwork;

    // Accept and session threads call this without a common lock, so options.log has to cope with
    // calls at the same time. No caller here holds stateMutex, so the callback may read stats().
    void log(const std::string& text) const {
        if (options.log) {
            options.log(text);
        }
    }
    // f runs with stateMutex held, and that mutex is not recursive: f must not call count,
    // currentPacing or a public getter that locks it.
    template <typename F>
    void count(F&& f) {
        std::lock_guard lock(stateMutex);
        f(stats);
    }
    double currentPacing() const {
        std::lock_guard lock(stateMutex);
        return pacingMbps;
    }
    enum class Occasion { Login, ReadyCommand, Frame };
    // The default also takes in None, so takeFault tests for None before it asks for the occasion.
    static Occasion occasionOf(FaultMode mode) {
        switch (mode) {
            case FaultMode::RefuseLogin:
            case FaultMode::Impostor:
                return Occasion::Login;
            case FaultMode::FloodAborts:
            case FaultMode::FloodReports:
            case FaultMode::FloodKeepalives:
                return Occasion::ReadyCommand;
            default:
                return Occasion::Frame;
        }
    }
    // The armed fault if it acts on `occasion`; a one-shot fault is used up by taking it.
    FaultMode takeFault(Occasion occasion, FaultAmounts* amounts = nullptr) {
        std::lock_guard lock(stateMutex);
        // A fault meant for another occasion stays armed: DropMidFrame set before a client
        // connects survives the login and acts on a frame.
        if (fault == FaultMode::None || occasionOf(fault) != occasion) {
            return FaultMode::None;
        }
        const FaultMode f = fault;
        if (amounts) {
            *amounts = faultAmounts;
        }
        // Reading and clearing share one lock, so two clients cannot both get the same one-shot
        // fault.
        if (!faultSticky) {
            fault = FaultMode::None;
        }
        return f;
    }

    void acceptLoop(int listenFd, std::list<std::unique_ptr<Connection>>& list, int maxClients, bool control);
    void reap(std::list<std::unique_ptr<Connection>>& list);
    void panelSession(int fd);
    void controlSession(int fd, PanelServer& owner);
    bool login(int fd);
    // False when the connection is to end (client gone, fault played, server stopping).
    bool sendFrame(int fd, const wire::SetReadyCommand& ready);
    // Plays a flood fault; false when the client stopped reading or the server stops.
    bool flood(int fd, FaultMode mode, std::uint64_t count);
    bool drip(int fd, std::span<const std::uint8_t> frame, const FaultAmounts& amounts);
    bool handle(int fd, const wire::Header& header, std::span<const std::uint8_t> payload);

    // Set by the PanelServer constructor; control sessions run their commands on the public object
    // through it.
    PanelServer* owner = nullptr;
};

// Ends the bookkeeping of finished sessions. Setting done is a session thread's last step, so the
// join hardly waits; erasing the entry then closes the descriptor.
void PanelServer::Impl::reap(std::list<std::unique_ptr<Connection>>& list) {
    std::lock_guard lock(connectionsMutex);
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// Accepts clients until the server stops. The accept call gives up after 100 ms even when nobody
// connects, which lets the loop notice the stop flag and reap finished sessions on a quiet port.
void PanelServer::Impl::acceptLoop(int listenFd, std::list<std::unique_ptr<Connection>>& list, int maxClients,
                                   bool control) {
    while (!stopping.load()) {
        net::Fd fd = net::acceptWithTimeout(listenFd, kPollSliceMs);
        reap(list);
        if (!fd.valid() || stopping.load()) {
            continue;
        }
        std::lock_guard lock(connectionsMutex);
        // The limit counts entries in the list, so a session that ended after the reap above still
        // takes a place until the next round.
        if (static_cast<int>(list.size()) >= maxClients) {
            log(control ? "control connection refused: too many clients" : "connection refused: too many clients");
            continue;  // fd closes here
        }
        auto conn = std::make_unique<Connection>();
        conn->fd = std::move(fd);
        // The thread keeps this plain pointer. It stays good when conn is moved into the list,
        // because only the unique_ptr moves and not the Connection.
        Connection* c = conn.get();
        const int raw = c->fd.get();
        c->thread = std::thread([this, c, raw, control] {
            if (control) {
                controlSession(raw, *owner);
            } else {
                panelSession(raw);
            }
            ::shutdown(raw, SHUT_RDWR);  // the descriptor itself is closed when the thread is joined
            // Has to come last: once done is set, reap may join this thread and free the
            // Connection.
            c->done.store(true);
        });
        list.push_back(std::move(conn));
    }
}

// Runs the handshake: client hello, the panel's proof, the client's proof, then the result. The
// panel proves itself first, so a client can leave before it sends its own proof. True only when
// the client was accepted and the result was sent.
bool PanelServer::Impl::login(int fd) {
    // The client speaks first: its user name and its nonce.
    if (waitReadable(fd, stopping, std::chrono::milliseconds(kLoginWaitMs)) != Wait::Ready) {
        return false;
    }
    wire::Header header;
    std::vector<std::uint8_t> payload;
    net::ReadMessageResult r = net::readMessage(fd, header, payload, kMessageMs);
    std::optional<wire::ClientHello> hello;
    if (r == net::ReadMessageResult::Ok && header.type == wire::MsgType::ClientHello) {
        hello = wire::decodeClientHello(payload);
    }
    if (!hello) {
        // A client that hangs up without a message is not an error. A timeout within a message, a
        // wrong type or an undecodable hello is.
        if (r != net::ReadMessageResult::Closed) {
            count([](PanelStats& s) { ++s.protocolErrors; });
        }
        return false;
    }
    if (hello->user != kPanelUser) {
        count([](PanelStats& s) { ++s.refusedLogins; });
        log("login refused: unknown user");
        sendMessage(fd, wire::encode(wire::LoginResult{-1}));
        return false;
    }

    // The impostor key is drawn at each login, even with no fault armed, so a failing random
    // source ends the login either way.
    const auto serverNonce = wire::randomNonce();
    const auto impostorKey = wire::randomNonce();
    if (!serverNonce || !impostorKey) {
        log("no random source: login impossible");
        return false;
    }
    // Taken only after a valid hello with the right user name, so a stray connection does not use
    // up a one-shot fault.
    const FaultMode fault = takeFault(Occasion::Login);
    const bool impostor = fault == FaultMode::Impostor;
    // An impostor proves with a key of its own, as a host that does not know the password would.
    const std::string key = impostor ? std::string(impostorKey->begin(), impostorKey->end()) : options.password;
    const auto proof = wire::loginProof(wire::ProofSide::Panel, key, hello->user, hello->nonce, *serverNonce);
    if (!proof || !sendMessage(fd, wire::encode(wire::ServerProof{*serverNonce, *proof}))) {
        return false;
    }

    if (waitReadable(fd, stopping, std::chrono::milliseconds(kLoginWaitMs)) != Wait::Ready) {
        return false;
    }
    r = net::readMessage(fd, header, payload, kMessageMs);
    std::optional<wire::ClientProof> answer;
    if (r == net::ReadMessageResult::Ok && header.type == wire::MsgType::ClientProof) {
        answer = wire::decodeClientProof(payload);
    }
    if (!answer) {
        if (r != net::ReadMessageResult::Closed) {
            count([](PanelStats& s) { ++s.protocolErrors; });
            return false;
        }
        // Hanging up at this point is the client's answer to a panel proof it did not accept, so
        // it counts as an abandoned login and not as a protocol error.
        count([](PanelStats& s) { ++s.abandonedLogins; });
        log(impostor ? "fault impostor: the client did not accept the wrong proof"
                     : "login abandoned: the client did not accept the panel's proof (another link password?)");
        return false;
    }
    // Checked against the real password even under the impostor fault, whose own key served only
    // for the panel's proof.
    const auto expected =
        wire::loginProof(wire::ProofSide::Console, options.password, hello->user, hello->nonce, *serverNonce);
    const bool credentialsOk = expected && wire::macEqual(answer->mac, *expected);
    // Any login fault refuses the client, even one with the right password. RefuseLogin therefore
    // goes through the whole exchange and differs only in the result.
    const bool accepted = credentialsOk && fault == FaultMode::None;
    count([accepted](PanelStats& s) { ++(accepted ? s.logins : s.refusedLogins); });
    if (impostor) {
        log("fault impostor: the client sent its proof to a panel that had not proved itself");
    } else if (!accepted) {
        log(fault == FaultMode::RefuseLogin ? "login refused (fault refuse-login)" : "login refused: wrong password");
    }
    if (!sendMessage(fd, wire::encode(wire::LoginResult{accepted ? 0 : -1}))) {
        return false;
    }
    return accepted;
}

// Serves one panel client from login to hang-up. Messages are handled one at a time on this
// thread, so a command that arrives during a frame waits until the frame is out.
void PanelServer::Impl::panelSession(int fd) {
    count([](PanelStats& s) { ++s.connections; });
    if (!login(fd)) {
        return;
    }
    wire::Header header;
    std::vector<std::uint8_t> payload;
    for (;;) {
        // A year stands for no limit: a logged-in client may stay idle. The 5 s limit of
        // readMessage applies only once there is something to read.
        const Wait w = waitReadable(fd, stopping, std::chrono::hours(24 * 365));
        if (w != Wait::Ready) {
            return;
        }
        const net::ReadMessageResult r = net::readMessage(fd, header, payload, kMessageMs);
        if (r == net::ReadMessageResult::Closed) {
            return;
        }
        if (r != net::ReadMessageResult::Ok) {
            count([](PanelStats& s) { ++s.protocolErrors; });
            return;
        }
        if (!handle(fd, header, payload)) {
            return;
        }
    }
}

// Carries out one message and returns false when the connection is to end. Payloads are decoded
// before any state is touched, so a malformed message leaves the registers as they were.
bool PanelServer::Impl::handle(int fd, const wire::Header& header, std::span<const std::uint8_t> payload) {
    const auto violation = [this] {
        count([](PanelStats& s) { ++s.protocolErrors; });
        return false;
    };
    switch (header.type) {
        case wire::MsgType::SetConfig: {
            const auto m = wire::decodeSetConfig(payload);
            if (!m) {
                return violation();
            }
            std::uint32_t gateMode = 0;
            bool changed = false;
            {
                std::lock_guard lock(stateMutex);
                // Compared before the words are overwritten. Sending the same GateMode again
                // updates the other words but brings no report.
                changed = words.GateMode != m->words[0];
                words.applySetConfig(m->words);
                gateMode = words.GateMode;
                ++stats.setconfig;
            }
            // OSTREL_ENCODE as a word asks the conversion to encode, so it cannot be decoded into
            // fields.
            if (changed && gateMode != OSTREL_ENCODE) {
                GateModeFields f{};
                OSTREL_ChangeToGateMode(&f, gateMode);
                const wire::GateModeReport report{{f.LineOutputMode, f.ShiftDirection, f.OperationMode,
                                                   f.SimulationMode, f.ROICControlBuf, f.Speed, f.EOSOrder,
                                                   f.EOSDNTiming, f.INTB, f.FCTRL, f.AG}};
                // Sent after the lock is released: a client that does not read can hold this call
                // for 10 s, and the other sessions and the setters would wait with it.
                if (!sendMessage(fd, wire::encode(report))) {
                    return false;
                }
                count([](PanelStats& s) { ++s.gatemodeReports; });
            }
            return true;
        }
        case wire::MsgType::RequestConfig: {
            if (!wire::decodeEmpty(payload)) {
                return violation();
            }
            wire::ConfigReport report;
            {
                // Copying the nine words under one lock keeps a SetConfig from another client from
                // showing up half applied in the report.
                std::lock_guard lock(stateMutex);
                report.words = words.reportOrder();
                ++stats.requestconfig;
            }
            return sendMessage(fd, wire::encode(report));
        }
        case wire::MsgType::SetReadyCommand: {
            const auto m = wire::decodeSetReadyCommand(payload);
            if (!m) {
                return violation();
            }
            FaultAmounts amounts;
            // A flood takes the place of the frame. sendFrame is skipped, so the ready command is
            // counted here, and the frame index, the ReadyCommand word and the last request stay
            // unchanged.
            if (const FaultMode f = takeFault(Occasion::ReadyCommand, &amounts); f != FaultMode::None) {
                count([](PanelStats& s) { ++s.ready; });
                return flood(fd, f, amounts.count);
            }
            return sendFrame(fd, *m);
        }
        case wire::MsgType::ResetVision:
            if (!wire::decodeEmpty(payload)) {
                return violation();
            }
            count([](PanelStats& s) { ++s.resets; });
            return true;
        case wire::MsgType::SetNetwork: {
            auto m = wire::decodeSetNetwork(payload);
            if (!m) {
                return violation();
            }
            // The settings are only stored for lastNetworkSettings; the listening sockets stay as
            // they are.
            std::lock_guard lock(stateMutex);
            lastNetwork = std::move(*m);
            ++stats.setnetwork;
            return true;
        }
        case wire::MsgType::Keepalive:
            return wire::decodeEmpty(payload) || violation();
        default:
            return violation();  // a server-to-client message, or a second login
    }
}

// Answers a ready command with FrameStart, the chunks and FrameEnd, or with FrameStart and
// FrameAbort when there are no pixels. An armed frame fault breaks the sequence at a chosen place.
bool PanelServer::Impl::sendFrame(int fd, const wire::SetReadyCommand& m) {
    ReadyCommandFields ready{m.fields[0], m.fields[1], m.fields[2], m.fields[3], m.fields[4], m.fields[5]};
    FrameRequest request;
    {
        // Registers, scene, dose and index are taken together, so a setter called now affects this
        // frame entirely or not at all. The index moves on even if sending fails later, and two
        // clients never share one.
        std::lock_guard lock(stateMutex);
        ++stats.ready;
        // The conversion gets a copy, so the fields passed to frameRequestFor stay as received
        // whatever it does with its argument.
        ReadyCommandFields copy = ready;
        words.ReadyCommand = OSTREL_ChangeToReadyCommand(&copy, OSTREL_ENCODE);
        request = frameRequestFor(words, ready, scene, doseAdu, options.seed, nextFrameIndex++);
        lastRequest = request;
    }
    const auto failed = [this] {
        count([](PanelStats& s) { ++s.framesFailed; });
        return false;
    };

    // Recorded files replace exposures only; dark and pattern frames come from the builder in
    // either case.
    FrameResult frame =
        (loader && request.kind == FrameKind::Exposure) ? loader->getFrame(request) : builder.getFrame(request);
    if (!sendMessage(fd, wire::encode(wire::FrameStart{wire::kFrameBytes}))) {
        return failed();
    }
    // The client has already been told a frame is coming, so it gets an abort in place of chunks.
    // If that is sent, the connection stays open for the next command.
    if (!frame.ok() || frame.pixels.size() != kFramePixels) {
        log("frame not available: " + frame.error);
        count([](PanelStats& s) { ++s.framesFailed; });
        return sendMessage(fd, wire::encode(wire::FrameAbort{1}));
    }

    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> swapped;
    // bytes is only a view, into frame.pixels here or into swapped below, so both have to outlive
    // the sending.
    if constexpr (std::endian::native == std::endian::little) {
        bytes = std::span(reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), kRawFrameBytes);
    } else {
        swapped.resize(kRawFrameBytes);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            wire::putU16(&swapped[2 * i], frame.pixels[i]);
        }
        bytes = swapped;
    }

    FaultAmounts amounts;
    // Taken once the pixels are known to be good: a frame that could not be loaded leaves a
    // one-shot fault armed.
    const FaultMode fault = takeFault(Occasion::Frame, &amounts);
    if (fault == FaultMode::Drip) {
        return drip(fd, bytes, amounts);
    }
    const std::size_t chunk = options.chunkBytes;
    const std::size_t total = kRawFrameBytes;
    std::size_t stopAt = total;
    if (fault == FaultMode::ChunkOutsideFrame) {
        // Stops before the last chunk. The frame has 18,874,368 bytes, so with 1000-byte chunks
        // 18,874,000 are sent properly and 368 are left; when the size divides evenly, a whole
        // chunk is left.
        stopAt = total - (total % chunk == 0 ? chunk : total % chunk);
    } else if (fault != FaultMode::None) {
        // The other faults strike at the last chunk border in the first half: 9,437,000 with
        // 1000-byte chunks. A chunk larger than half the frame would round down to 0, so at least
        // one is sent.
        stopAt = std::max<std::size_t>(chunk, (total / 2) / chunk * chunk);
    }

    // One buffer, reused for each chunk, holds header, prefix and data so that they go out in a
    // single send.
    std::vector<std::uint8_t> message(wire::kHeaderSize + wire::kChunkPrefixSize + chunk);
    Pacer pacer;
    for (std::size_t offset = 0; offset < stopAt;) {
        const std::size_t len = std::min(chunk, total - offset);
        const auto prefix =
            wire::encodeChunkPrefix(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(len));
        std::memcpy(message.data(), prefix.data(), prefix.size());
        std::memcpy(message.data() + prefix.size(), bytes.data() + offset, len);
        // Only the filled part is sent, as the last chunk can be shorter than the buffer.
        if (net::sendAll(fd, std::span(message.data(), prefix.size() + len), kSendMs) != net::IoResult::Ok) {
            return failed();
        }
        offset += len;
        // The rate is read again for each chunk, so setPacing takes effect in mid-frame. Header
        // and prefix bytes count towards it too.
        if (!pacer.sent(prefix.size() + len, currentPacing(), stopping)) {
            return failed();
        }
    }

    switch (fault) {
        case FaultMode::None:
            if (!sendMessage(fd, wire::encodeEmpty(wire::MsgType::FrameEnd))) {
                return failed();
            }
            count([](PanelStats& s) { ++s.framesSent; });
            return true;
        case FaultMode::DropMidFrame:
            log("fault: connection dropped in mid-frame");
            return failed();
        case FaultMode::StallMidFrame:
            log("fault: frame stalled");
            // The socket stays open and silent, so the client has to find out by its own timeout
            // that the frame is not coming.
            waitForHangup(fd, stopping, options.stallLimit);
            return failed();
        case FaultMode::Malformed: {
            log("fault: malformed message sent");
            auto junk = wire::encode(wire::FrameAbort{0});
            // XOR with 0xFF flips all eight bits, so the byte is wrong whatever it was before.
            junk[0] ^= 0xFF;  // breaks the magic
            net::sendAll(fd, junk, kSendMs);
            waitForHangup(fd, stopping, kLingerLimit);
            return failed();
        }
        case FaultMode::Oversized: {
            log("fault: oversized message sent");
            // The length announced is one more than the largest payload allowed, the smallest
            // value a client has to turn down.
            const auto header =
                wire::encodeHeader(wire::MsgType::FrameChunk, static_cast<std::uint32_t>(wire::kMaxPayload + 1));
            std::vector<std::uint8_t> out(header.begin(), header.end());
            // The filler is 64 KiB whatever length the header announces.
            out.resize(out.size() + 64 * 1024, 0xA5);
            net::sendAll(fd, out, kSendMs);
            waitForHangup(fd, stopping, kLingerLimit);
            return failed();
        }
        case FaultMode::ChunkOutsideFrame: {
            log("fault: chunk past the frame's end sent");
            // The right offset, but twice the bytes the frame has left: a client that trusted it would write
            // past the frame and past a 19,000,000-byte buffer.
            const std::size_t len = std::min<std::size_t>(2 * (total - stopAt), wire::kMaxChunkData);
            // The filler differs from the bytes sent before it only by being constant; its length
            // is what matters. With 368 bytes left, 736 are announced and sent.
            std::vector<std::uint8_t> data(len, 0x5A);
            net::sendAll(fd, wire::encodeChunk(static_cast<std::uint32_t>(stopAt), data), kSendMs);
            waitForHangup(fd, stopping, kLingerLimit);
            return failed();
        }
        default:
            break;
    }
    return failed();
}

// Sends the same bytes over and over in place of a frame. True means the flood ran to its end and
// the client may go on sending commands.
bool PanelServer::Impl::flood(int fd, FaultMode mode, std::uint64_t total) {
    std::vector<std::uint8_t> one;
    switch (mode) {
        case FaultMode::FloodAborts:
            // One unit here is a FrameStart with its FrameAbort, so a count of 100 puts 200
            // messages on the wire but adds 100 to floodMessages.
            one = wire::encode(wire::FrameStart{wire::kFrameBytes});
            {
                const auto abort = wire::encode(wire::FrameAbort{2});
                one.insert(one.end(), abort.begin(), abort.end());
            }
            break;
        case FaultMode::FloodReports: {
            wire::ConfigReport report;
            {
                // Copied once, so all reports of a flood are alike even if the registers change
                // meanwhile.
                std::lock_guard lock(stateMutex);
                report.words = words.reportOrder();
            }
            one = wire::encode(report);
            break;
        }
        default:
            one = wire::encodeEmpty(wire::MsgType::Keepalive);
            break;
    }
    log("fault " + std::string(faultName(mode)) + ": " + std::to_string(total) + " messages");
    // Sent in batches, so the count stays exact and a client that stops reading ends the flood.
    constexpr std::uint64_t kBatch = 256;
    std::vector<std::uint8_t> batch;
    for (std::uint64_t sent = 0; sent < total && !stopping.load();) {
        // A total of 600 goes out as 256, 256 and 88.
        const std::uint64_t n = std::min(kBatch, total - sent);
        batch.clear();
        for (std::uint64_t i = 0; i < n; ++i) {
            batch.insert(batch.end(), one.begin(), one.end());
        }
        if (net::sendAll(fd, batch, kSendMs) != net::IoResult::Ok) {
            return false;
        }
        sent += n;
        // Added after each batch is sent, so a flood cut short counts only its full batches.
        count([n](PanelStats& s) { s.floodMessages += n; });
    }
    return !stopping.load();
}

// Sends a frame as small, valid chunks at a very low rate, until it is complete or the time is up.
// The client keeps getting data, so a timeout on silence alone need not end the wait.
bool PanelServer::Impl::drip(int fd, std::span<const std::uint8_t> frame, const FaultAmounts& amounts) {
    log("fault drip: " + std::to_string(amounts.bytesPerSecond) + " bytes/s for at most " +
        std::to_string(amounts.seconds) + " s");
    // Ten drips a second, or one byte at a time when the rate is lower.
    const std::size_t step = std::clamp<std::size_t>(amounts.bytesPerSecond / 10, 1, options.chunkBytes);
    // The interval follows from the step actually used, which keeps the rate right when the step
    // was clamped. 1000 bytes/s gives 100 bytes each 0.1 s; 5 bytes/s gives 1 byte each 0.2 s.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(step) / static_cast<double>(amounts.bytesPerSecond)));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(amounts.seconds);
    std::size_t offset = 0;
    // Due times are counted from the start and not from the last send, so a late drip is followed
    // by quicker ones until the schedule is met.
    for (auto due = start; offset < frame.size(); due += interval) {
        while (Clock::now() < due) {
            if (stopping.load()) {
                return false;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), 50ms));
        }
        // Tested after the wait, so no drip goes out once the time is up.
        if (Clock::now() >= end) {
            break;
        }
        const std::size_t len = std::min(step, frame.size() - offset);
        if (!sendMessage(fd, wire::encodeChunk(static_cast<std::uint32_t>(offset), frame.subspan(offset, len)))) {
            count([](PanelStats& s) { ++s.framesFailed; });
            return false;
        }
        offset += len;
    }
    if (offset == frame.size() && sendMessage(fd, wire::encodeEmpty(wire::MsgType::FrameEnd))) {
        count([](PanelStats& s) { ++s.framesSent; });
        return true;
    }
    // The frame is incomplete or its end could not be sent. The line stays open without data until
    // the client leaves or stallLimit runs out.
    waitForHangup(fd, stopping, options.stallLimit);
    count([](PanelStats& s) { ++s.framesFailed; });
    return false;
}

// Runs text commands from one control client and answers them in order. The splitter outlives the
// single read, because a read may bring several lines or only part of one.
void PanelServer::Impl::controlSession(int fd, PanelServer& target) {
    LineSplitter splitter;
    char buf[1024];
    for (;;) {
        if (waitReadable(fd, stopping, std::chrono::hours(24 * 365)) != Wait::Ready) {
            return;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return;
        }
        for (const auto& line : splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
            // An overlong line gets an error instead of being run, and the connection stays open.
            const ControlAnswer answer =
                line.overlong ? ControlAnswer{"ERR line too long\n", false} : runControlCommand(target, line.text);
            const auto* p = reinterpret_cast<const std::uint8_t*>(answer.text.data());
            if (net::sendAll(fd, std::span(p, answer.text.size()), kSendMs) != net::IoResult::Ok) {
                return;
            }
            if (answer.close) {
                return;
            }
        }
    }
}

// -------------------------------------------------------------------------------------------------------

PanelServer::PanelServer(PanelServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // A plain pointer back to the server, so the server must stay at this address while its
    // threads run.
    impl_->owner = this;
}

// The threads use Impl, and destroying a std::thread that was not joined ends the program, so
// everything is stopped before the members go.
PanelServer::~PanelServer() {
    stop();
}

// Opens the sockets first and starts threads only when that has worked, so a false return leaves
// no thread and no open port behind. Calling it on a running server does nothing and returns true.
bool PanelServer::start(std::string* error) {
    Impl& d = *impl_;
    if (d.started.load()) {
        return true;
    }
    d.panelListen = net::listenLoopback(d.options.port, d.panelPort, 8);
    if (!d.panelListen.valid()) {
        if (error) {
            *error = "cannot listen on 127.0.0.1:" + std::to_string(d.options.port) + ": " + std::strerror(errno);
        }
        return false;
    }
    if (d.options.controlChannel) {
        d.controlListen = net::listenLoopback(d.options.controlPort, d.controlPort, 4);
        if (!d.controlListen.valid()) {
            if (error) {
                *error =
                    "cannot listen on 127.0.0.1:" + std::to_string(d.options.controlPort) + ": " + std::strerror(errno);
            }
            // Gives the panel port back. The message is built before this, since closing a socket
            // may change errno.
            d.panelListen.reset();
            return false;
        }
    }
    // Cleared before the threads start: left over from an earlier stop, a set flag would end both
    // accept loops at once.
    d.stopping.store(false);
    d.started.store(true);
    // Building the maps in the background lets start return at once; a first frame may still have
    // to wait for them.
    d.warmUp = std::thread([&d] { d.builder.prepare(d.options.seed); });
    d.panelAccept =
        std::thread([&d] { d.acceptLoop(d.panelListen.get(), d.panelConnections, d.options.maxClients, false); });
    if (d.controlListen.valid()) {
        d.controlAccept = std::thread(
            [&d] { d.acceptLoop(d.controlListen.get(), d.controlConnections, d.options.maxControlClients, true); });
    }
    return true;
}

// Shuts down in a fixed order: accept loops, warm-up, sessions, listening sockets. It must not be
// called from a session's own thread, which would then join itself.
void PanelServer::stop() {
    Impl& d = *impl_;
    // Only the first caller does the work. A second one returns at once, perhaps before the first
    // has finished.
    if (!d.started.exchange(false)) {
        return;
    }
    d.stopping.store(true);
    if (d.panelAccept.joinable()) {
        d.panelAccept.join();
    }
    if (d.controlAccept.joinable()) {
        d.controlAccept.join();
    }
    // Building the maps does not look at the stop flag, so stopping right after a start waits
    // until they are done.
    if (d.warmUp.joinable()) {
        d.warmUp.join();
    }
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(d.connectionsMutex);
        // With the accept loops gone nothing else changes the lists. Moving the entries to a local
        // list lets the joins below run without the mutex.
        all.splice(all.end(), d.panelConnections);
        all.splice(all.end(), d.controlConnections);
        for (auto& c : all) {
            ::shutdown(c->fd.get(), SHUT_RDWR);
        }
    }
    // The shutdown above wakes sessions blocked in poll or in a send. Their descriptors are closed
    // when the local list goes out of scope, after the joins.
    for (auto& c : all) {
        c->thread.join();
    }
    d.panelListen.reset();
    d.controlListen.reset();
}

bool PanelServer::running() const {
    return impl_->started.load();
}
// Keeps the last port after stop, while controlPort goes back to 0.
std::uint16_t PanelServer::port() const {
    return impl_->panelPort;
}
std::uint16_t PanelServer::controlPort() const {
    return impl_->controlListen.valid() ? impl_->controlPort : 0;
}
std::uint64_t PanelServer::seed() const {
    return impl_->options.seed;
}

// Takes effect with the next ready command; a frame already under way keeps the scene it was asked
// for with.
void PanelServer::setScene(Scene scene) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->scene = scene;
}
Scene PanelServer::scene() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->scene;
}
void PanelServer::setDose(double adu) {
    std::lock_guard lock(impl_->stateMutex);
    // std::clamp would let a NaN through, as all comparisons with it are false, so a value that is
    // not finite gives the default dose.
    impl_->doseAdu = std::isfinite(adu) ? std::clamp(adu, 0.0, kMaxDoseAdu) : kDefaultDoseAdu;
}
double PanelServer::dose() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->doseAdu;
}
void PanelServer::setPacing(double mbps) {
    std::lock_guard lock(impl_->stateMutex);
    // Zero, negative and non-finite rates all become 0, which Pacer takes as no limit.
    impl_->pacingMbps = (std::isfinite(mbps) && mbps > 0.0) ? std::min(mbps, kMaxPacingMbps) : 0.0;
}
double PanelServer::pacing() const {
    return impl_->currentPacing();
}
// Replaces whatever fault was armed, and None disarms it. A fault that is not sticky reads back as
// None once a session has taken it.
void PanelServer::setFault(FaultMode mode, bool sticky) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->fault = mode;
    impl_->faultSticky = sticky && mode != FaultMode::None;
}
// The amounts stay set from one fault to the next. A fault copies them when it is taken, so a
// change does not reach one already playing.
void PanelServer::setFaultAmounts(FaultAmounts amounts) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faultAmounts = amounts;
}
FaultAmounts PanelServer::faultAmounts() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->faultAmounts;
}
FaultMode PanelServer::fault() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->fault;
}
bool PanelServer::faultSticky() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->faultSticky;
}
PanelWords PanelServer::words() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->words;
}
PanelStats PanelServer::stats() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->stats;
}
// Runs a command in the caller's thread through the same function the control channel uses, so it
// works without a control connection.
ControlAnswer PanelServer::control(std::string_view line) {
    return runControlCommand(*this, line);
}
// Empty until a ready command leads to a frame; one answered by a flood does not set it.
std::optional<FrameRequest> PanelServer::lastFrameRequest() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->lastRequest;
}
std::optional<wire::SetNetwork> PanelServer::lastNetworkSettings() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->lastNetwork;
}
// Handed out without stateMutex because the builder does its own locking. The reference is good
// only as long as the server exists.
FrameBuilder& PanelServer::builder() {
    return impl_->builder;
}

}  // namespace ostrel::sim
