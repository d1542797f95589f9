// Fuzz entry for the client's handling of panel bytes. Input: byte 0 = flags (bit 0: an image buffer is
// registered, bit 1: a valid login precedes the bytes, bit 2: only the panel's valid proof precedes them),
// byte 1 = how the stream is split into reads, then the bytes the panel sends. Aborts if anything is
// written past the buffer, an event breaks the library's promises, or the client sends its proof to a
// panel that has not proved itself (the input cannot hold a valid proof for the session's fresh nonce).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link_session.h"
#include "ostrel_module.h"
#include "wire_protocol.h"

namespace {

constexpr std::size_t kGuardBytes = 4096;
constexpr std::uint8_t kGuard = 0xA5;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class FuzzSink : public ostrel::detector_link::SessionSink {
public:
    explicit FuzzSink(std::size_t registered) : registered_(registered) {}

    void deliver(int kind, void* record) override {
        require(!closed_);
        if (kind == OSTREL_EVENT_DISCONNECTED) {
            closed_ = true;
        }
        if (kind == OSTREL_EVENT_CONNECT_RESULT && *static_cast<const std::int32_t*>(record) == OSTREL_CONNECT_OK) {
            loggedIn = true;
        }
        if (kind == OSTREL_EVENT_IMAGE) {
            const auto* r = static_cast<const ImageEventRecord*>(record);
            require(r->Total == static_cast<std::int32_t>(ostrel::detector_link::wire::kFrameBytes));
            require(r->Received >= 0 && r->Received <= r->Total);
            require(r->Offset >= 0 && r->Length >= 0 && r->Offset + r->Length <= r->Received);
        }
    }
    void send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
    std::span<std::uint8_t> imageBuffer() override { return std::span(memory()).first(registered_); }
    bool closed() const { return closed_; }

    // One frame-sized buffer for the whole run, with a guard region behind it.
    static std::vector<std::uint8_t>& memory() {
        static std::vector<std::uint8_t> m(ostrel::detector_link::wire::kFrameBytes + kGuardBytes, 0);
        return m;
    }

    std::vector<std::uint8_t> sent;
    bool loggedIn = false;

private:
    std::size_t registered_;
    bool closed_ = false;
};

namespace wire = ostrel::detector_link::wire;

// What a panel that knows the password answers to the hello the session sent: its proof, and optionally
// LoginResult 0.
std::vector<std::uint8_t> handshake(const std::vector<std::uint8_t>& sentHello, bool withResult) {
    require(sentHello.size() > wire::kHeaderSize);
    const auto hello = wire::decodeClientHello(std::span(sentHello).subspan(wire::kHeaderSize));
    require(hello.has_value());
    wire::Nonce serverNonce{};
    serverNonce.fill(0x5A);
    const auto mac = wire::loginProof(wire::ProofSide::Panel, "9974", hello->user, hello->nonce, serverNonce);
    require(mac.has_value());
    std::vector<std::uint8_t> s = wire::encode(wire::ServerProof{serverNonce, *mac});
    if (withResult) {
        const auto result = wire::encode(wire::LoginResult{0});
        s.insert(s.end(), result.begin(), result.end());
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    auto& memory = FuzzSink::memory();
    const std::size_t frame = ostrel::detector_link::wire::kFrameBytes;
    std::memset(memory.data() + frame, kGuard, kGuardBytes);

    FuzzSink sink((data[0] & 1) ? frame : 0);
    ostrel::detector_link::LinkSession session(sink, "ostrel", "9974");
    require(session.start());
    const std::vector<std::uint8_t> hello = sink.sent;
    const bool proven = (data[0] & 6) != 0;
    std::vector<std::uint8_t> stream;
    if (proven) {
        stream = handshake(hello, (data[0] & 2) != 0);
    }
    stream.insert(stream.end(), data + 2, data + size);

    // Hand the bytes over in reads of varying size, as a socket would.
    const std::size_t step = 1 + data[1];
    std::size_t pos = 0;
    bool alive = true;
    while (alive && pos < stream.size()) {
        const std::size_t n = std::min(step + (pos % 7), stream.size() - pos);
        alive = session.feed(std::span(stream).subspan(pos, n));
        pos += n;
    }
    session.finish(ostrel::detector_link::EndReason::PeerClosed);
    require(sink.closed());
    if (!proven) {
        require(sink.sent == hello && !sink.loggedIn);
    }
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
        require(memory[frame + i] == kGuard);
    }
    return 0;
}
