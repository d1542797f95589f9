// Fuzz entry for the client's handling of panel bytes. Input: byte 0 = flags (bit 0: an image buffer is
// registered, bit 1: a valid login precedes the bytes), byte 1 = how the stream is split into reads,
// then the bytes the panel sends. Aborts if anything is written past the buffer or an event breaks the
// library's promises.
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
    if (!condition)
        std::abort();
}

class FuzzSink : public ostrel::detector_link::SessionSink {
public:
    explicit FuzzSink(std::size_t registered) : registered_(registered) {}

    void deliver(int kind, void* record) override {
        require(!closed_);
        if (kind == OSTREL_EVENT_DISCONNECTED)
            closed_ = true;
        if (kind == OSTREL_EVENT_IMAGE) {
            const auto* r = static_cast<const ImageEventRecord*>(record);
            require(r->Total == static_cast<std::int32_t>(ostrel::detector_link::wire::kFrameBytes));
            require(r->Received >= 0 && r->Received <= r->Total);
            require(r->Offset >= 0 && r->Length >= 0 && r->Offset + r->Length <= r->Received);
        }
    }
    void send(std::span<const std::uint8_t>) override {}
    std::span<std::uint8_t> imageBuffer() override { return std::span(memory()).first(registered_); }
    bool closed() const { return closed_; }

    // One frame-sized buffer for the whole run, with a guard region behind it.
    static std::vector<std::uint8_t>& memory() {
        static std::vector<std::uint8_t> m(ostrel::detector_link::wire::kFrameBytes + kGuardBytes, 0);
        return m;
    }

private:
    std::size_t registered_;
    bool closed_ = false;
};

std::vector<std::uint8_t> handshake() {
    std::vector<std::uint8_t> s = ostrel::detector_link::wire::encode(ostrel::detector_link::wire::Hello{});
    const auto result = ostrel::detector_link::wire::encode(ostrel::detector_link::wire::LoginResult{0});
    s.insert(s.end(), result.begin(), result.end());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    auto& memory = FuzzSink::memory();
    const std::size_t frame = ostrel::detector_link::wire::kFrameBytes;
    std::memset(memory.data() + frame, kGuard, kGuardBytes);

    FuzzSink sink((data[0] & 1) ? frame : 0);
    ostrel::detector_link::LinkSession session(sink, "ostrel", "9974");
    std::vector<std::uint8_t> stream;
    if (data[0] & 2)
        stream = handshake();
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
    for (std::size_t i = 0; i < kGuardBytes; ++i) require(memory[frame + i] == kGuard);
    return 0;
}
