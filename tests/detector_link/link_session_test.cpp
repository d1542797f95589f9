// The client's message handling without sockets: login, the event sequence of a frame, and every way a
// panel can break the protocol, each checked against a guard region after the image buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link_records.h"
#include "link_session.h"
#include "ostrel_module.h"
#include "wire_protocol.h"

namespace ostrel::detector_link {
namespace {

constexpr std::size_t kBufferBytes = 19'000'000;
constexpr std::size_t kGuardBytes = 4096;
constexpr std::uint8_t kFill = 0xEE;

struct Event {
    int kind;
    std::int32_t connect = 0;
    ImageEventRecord image{};
    StatusRecord status{};
    GateModeFields gate{};
};

std::vector<std::uint8_t> testFrame() {
    std::vector<std::uint8_t> f(wire::kFrameBytes);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>((i * 131 + (i >> 12)) & 0xFF);
    return f;
}

class RecordingSink : public SessionSink {
public:
    RecordingSink() : memory(kBufferBytes + kGuardBytes, kFill) {}

    void deliver(int kind, void* record) override {
        Event e{kind};
        if (kind == OSTREL_EVENT_CONNECT_RESULT)
            e.connect = *static_cast<std::int32_t*>(record);
        if (kind == OSTREL_EVENT_IMAGE) {
            e.image = *static_cast<ImageEventRecord*>(record);
            if (frame && e.image.Status >= 0)
                checkBufferAt(e.image.Received);
        }
        if (kind == OSTREL_EVENT_STATUS_REPORT)
            e.status = *static_cast<StatusRecord*>(record);
        if (kind == OSTREL_EVENT_GATEMODE_REPORT)
            e.gate = *static_cast<GateModeFields*>(record);
        events.push_back(e);
    }
    void send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
    std::span<std::uint8_t> imageBuffer() override { return std::span(memory).first(registered); }

    // When an image event arrives, the frame's first `received` bytes are in place and nothing after them
    // has been touched.
    void checkBufferAt(std::int32_t received) {
        const auto n = static_cast<std::size_t>(received);
        EXPECT_EQ(std::memcmp(memory.data(), frame->data(), n), 0) << "at " << received;
        const std::size_t probe = std::min<std::size_t>(memory.size(), n + 65536);
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(n),
                                memory.begin() + static_cast<std::ptrdiff_t>(probe),
                                [](std::uint8_t b) { return b == kFill; }))
            << "written ahead of the event at " << received;
    }
    bool guardIntact() const {
        return std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(kBufferBytes), memory.end(),
                           [](std::uint8_t b) { return b == kFill; });
    }
    std::vector<int> kinds() const {
        std::vector<int> k;
        for (const auto& e : events) k.push_back(e.kind);
        return k;
    }

    std::vector<std::uint8_t> memory;
    std::size_t registered = kBufferBytes;
    const std::vector<std::uint8_t>* frame = nullptr;
    std::vector<Event> events;
    std::vector<std::uint8_t> sent;
};

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> handshake(std::int32_t result = 0) {
    std::vector<std::uint8_t> s;
    wire::Hello hello;
    hello.nonce.fill(0x42);
    append(s, wire::encode(hello));
    append(s, wire::encode(wire::LoginResult{result}));
    return s;
}

// Frame bytes [from, to) in chunks of `chunk`.
void appendChunks(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& frame, std::size_t from,
                  std::size_t to, std::size_t chunk) {
    for (std::size_t off = from; off < to; off += chunk) {
        const std::size_t n = std::min(chunk, to - off);
        append(s, wire::encodeChunk(static_cast<std::uint32_t>(off), std::span(frame).subspan(off, n)));
    }
}

class LinkSessionTest : public ::testing::Test {
protected:
    RecordingSink sink;
    LinkSession session{sink, "ostrel", "9974"};
    const std::vector<std::uint8_t> frame = testFrame();

    void SetUp() override { sink.frame = &frame; }
    std::vector<Event> imageEvents() const {
        std::vector<Event> out;
        for (const auto& e : sink.events)
            if (e.kind == OSTREL_EVENT_IMAGE)
                out.push_back(e);
        return out;
    }
};

TEST_F(LinkSessionTest, LoginAnswersWithHmacOfTheNonceAndReportsSuccess) {
    ASSERT_TRUE(session.feed(handshake()));
    std::array<std::uint8_t, wire::kNonceSize> nonce{};
    nonce.fill(0x42);
    const auto expected = wire::encode(wire::Login{"ostrel", *wire::loginMac(nonce, "9974")});
    EXPECT_EQ(sink.sent, expected);
    const std::string sent(sink.sent.begin(), sink.sent.end());
    EXPECT_EQ(sent.find("9974"), std::string::npos) << "the password must never be sent";
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].kind, OSTREL_EVENT_CONNECT_RESULT);
    EXPECT_EQ(sink.events[0].connect, kConnectOk);
    EXPECT_EQ(session.phase(), LinkSession::Phase::Ready);
}

TEST_F(LinkSessionTest, FailedLoginsReportNegativeConnectResultThenDisconnect) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t status;
    } cases[] = {
        {"refused", handshake(-1), kConnectLoginRefused},
        {"report before hello", wire::encode(wire::ConfigReport{}), kConnectProtocolError},
        {"chunk before login", wire::encodeChunk(0, std::vector<std::uint8_t>(8)), kConnectProtocolError},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        LinkSession failing(s, "ostrel", "9974");
        EXPECT_FALSE(failing.feed(c.bytes)) << c.what;
        failing.finish(EndReason::PeerClosed);
        failing.finish(EndReason::PeerClosed);  // closing events come once
        ASSERT_EQ(s.kinds(), (std::vector<int>{OSTREL_EVENT_CONNECT_RESULT, OSTREL_EVENT_DISCONNECTED})) << c.what;
        EXPECT_EQ(s.events[0].connect, c.status) << c.what;
        EXPECT_TRUE(s.guardIntact());
    }
}

TEST_F(LinkSessionTest, ReportsBecomeStatusAndGateModeEvents) {
    auto s = handshake();
    append(s, wire::encode(wire::ConfigReport{{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    append(s, wire::encode(wire::GateModeReport{{0, 1, 2, 0, 1, 1, 0, 0, 0, -1, 7}}));
    append(s, wire::encodeEmpty(wire::MsgType::Keepalive));
    ASSERT_TRUE(session.feed(s));
    ASSERT_EQ(sink.kinds(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(sink.events[1].status.GateMode, 1u);
    EXPECT_EQ(sink.events[1].status.ReadyCommand, 7u);
    EXPECT_EQ(sink.events[1].status.IRCustom, 8u);
    EXPECT_EQ(sink.events[1].status.Option, 9u);
    EXPECT_EQ(sink.events[2].gate.OperationMode, 2);
    EXPECT_EQ(sink.events[2].gate.FCTRL, -1);
    EXPECT_EQ(sink.events[2].gate.AG, 7);
}

// Independent statement of the event sequence for in-order chunks of one size.
std::vector<ImageEventRecord> expectedSequence(std::size_t chunk) {
    std::vector<ImageEventRecord> out;
    const std::int32_t total = static_cast<std::int32_t>(wire::kFrameBytes);
    std::int64_t bandEnd = wire::kBandBytes;
    for (std::size_t off = 0; off < wire::kFrameBytes; off += chunk) {
        const auto len = static_cast<std::int32_t>(std::min(chunk, wire::kFrameBytes - off));
        const auto o = static_cast<std::int32_t>(off);
        const auto event = [&](std::int32_t status, std::int32_t received) {
            return ImageEventRecord{
                .Status = status, .Total = total, .Offset = o, .Length = len, .Received = received, .EndFlag = 0};
        };
        out.push_back(event(OSTREL_IMAGE_PROGRESS, o + len));
        while (bandEnd <= o + len) {
            out.push_back(event(OSTREL_IMAGE_BAND, o + len));
            bandEnd += wire::kBandBytes;
        }
        if (o + len == total)
            out.push_back(event(OSTREL_IMAGE_DATA, total));
    }
    return out;
}

TEST_F(LinkSessionTest, FrameArrivesWithProgressBandAndDataEvents) {
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{999'983}}) {
        RecordingSink s;
        s.frame = &frame;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake();
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame, 0, frame.size(), chunk);
        append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
        ASSERT_TRUE(link.feed(bytes));
        std::vector<ImageEventRecord> got;
        for (const auto& e : s.events)
            if (e.kind == OSTREL_EVENT_IMAGE)
                got.push_back(e.image);
        const auto expected = expectedSequence(chunk);
        ASSERT_EQ(got.size(), expected.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], expected[i]) << "event " << i;
        }
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& r) { return r.Status == 2; }), 6);
        EXPECT_EQ(std::memcmp(s.memory.data(), frame.data(), frame.size()), 0);
        EXPECT_TRUE(s.guardIntact());
        EXPECT_FALSE(link.awaitingData());
    }
}

// A stream that starts a frame, sends its first part, then breaks a rule.
struct Violation {
    const char* what;
    std::vector<std::uint8_t> tail;
    std::size_t sentBefore;  // frame bytes delivered before the fault
    bool frameOpen;
};

TEST_F(LinkSessionTest, ViolationsEndTheConnectionWithFailedFrameAndNoStrayWrite) {
    const std::size_t part = 5 * wire::kBandBytes + 1000;
    auto chunkAt = [&](std::uint32_t off, std::size_t n) {
        return wire::encodeChunk(off, std::vector<std::uint8_t>(n, 0x11));
    };
    auto header = [](wire::MsgType t, std::uint32_t len) {
        const auto h = wire::encodeHeader(t, len);
        return std::vector<std::uint8_t>(h.begin(), h.end());
    };
    auto badMagic = header(wire::MsgType::Keepalive, 0);
    badMagic[0] = 'X';
    const std::vector<Violation> cases = {
        {"bad magic", badMagic, part, true},
        {"gap before chunk", chunkAt(static_cast<std::uint32_t>(part + 1), 10), part, true},
        {"chunk repeats data", chunkAt(static_cast<std::uint32_t>(part - 10), 10), part, true},
        {"chunk past the frame's end", chunkAt(static_cast<std::uint32_t>(part), wire::kFrameBytes - part + 1), part,
         true},
        {"chunk far outside", chunkAt(0xFFFFFF00u, 1000), part, true},
        {"oversized chunk", header(wire::MsgType::FrameChunk, wire::kMaxPayload + 1), part, true},
        {"frame start inside a frame", wire::encode(wire::FrameStart{wire::kFrameBytes}), part, true},
        {"frame end before complete", wire::encodeEmpty(wire::MsgType::FrameEnd), part, true},
        {"client message type", wire::encode(wire::SetConfig{}), part, true},
        {"second hello", wire::encode(wire::Hello{}), part, true},
        {"report of wrong length", header(wire::MsgType::ConfigReport, 40), part, true},
        {"unknown type", header(static_cast<wire::MsgType>(0x0055), 0), part, true},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        s.frame = &frame;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake();
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame, 0, c.sentBefore, 1 << 20);
        append(bytes, c.tail);
        append(bytes, std::vector<std::uint8_t>(4096, 0x33));  // whatever follows is never looked at
        EXPECT_FALSE(link.feed(bytes)) << c.what;
        EXPECT_EQ(link.endReason(), EndReason::Violation) << c.what;
        link.finish(EndReason::PeerClosed);
        ASSERT_GE(s.events.size(), 2u);
        const Event& failed = s.events[s.events.size() - 2];
        EXPECT_EQ(failed.kind, OSTREL_EVENT_IMAGE) << c.what;
        EXPECT_EQ(failed.image.Status, OSTREL_IMAGE_FAILED) << c.what;
        EXPECT_EQ(failed.image.Received, static_cast<std::int32_t>(c.sentBefore)) << c.what;
        EXPECT_EQ(s.events.back().kind, OSTREL_EVENT_DISCONNECTED) << c.what;
        EXPECT_TRUE(s.guardIntact()) << c.what;
        s.checkBufferAt(static_cast<std::int32_t>(c.sentBefore));
    }
}

TEST_F(LinkSessionTest, ChunkOrEndOutsideAFrameEndsTheConnectionWithoutImageEvent) {
    for (const auto& tail :
         {wire::encodeChunk(0, std::vector<std::uint8_t>(16, 1)), wire::encodeEmpty(wire::MsgType::FrameEnd),
          wire::encode(wire::FrameStart{wire::kFrameBytes - 2})}) {
        RecordingSink s;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake();
        append(bytes, tail);
        EXPECT_FALSE(link.feed(bytes));
        link.finish(EndReason::PeerClosed);
        EXPECT_EQ(s.kinds(), (std::vector<int>{OSTREL_EVENT_CONNECT_RESULT, OSTREL_EVENT_DISCONNECTED}));
        EXPECT_TRUE(std::all_of(s.memory.begin(), s.memory.end(), [](std::uint8_t b) { return b == kFill; }));
    }
}

TEST_F(LinkSessionTest, WithoutUsableBufferTheFrameIsRefusedOnceAndDiscarded) {
    for (const std::size_t registered : {std::size_t{0}, std::size_t{wire::kFrameBytes - 1}}) {
        RecordingSink s;
        s.registered = registered;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake();
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame, 0, frame.size(), 1 << 20);
        append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
        append(bytes, wire::encode(wire::ConfigReport{}));
        ASSERT_TRUE(link.feed(bytes)) << registered;
        ASSERT_EQ(s.kinds(), (std::vector<int>{0, 11, 3})) << registered;
        EXPECT_EQ(s.events[1].image.Status, OSTREL_IMAGE_ABORTED);
        EXPECT_EQ(s.events[1].image.Received, 0);
        EXPECT_TRUE(std::all_of(s.memory.begin(), s.memory.end(), [](std::uint8_t b) { return b == kFill; }));
    }
}

TEST_F(LinkSessionTest, AbortedFrameIsReportedAndTheNextFrameArrives) {
    sink.frame = nullptr;  // the aborted frame's bytes stay in the buffer ahead of the next frame
    auto bytes = handshake();
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    appendChunks(bytes, frame, 0, 2'000'000, 1 << 20);
    append(bytes, wire::encode(wire::FrameAbort{3}));
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    appendChunks(bytes, frame, 0, frame.size(), 1 << 20);
    append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
    ASSERT_TRUE(session.feed(bytes));
    const auto images = imageEvents();
    ASSERT_EQ(images[2].image.Status, OSTREL_IMAGE_ABORTED);
    EXPECT_EQ(images[2].image.Received, 2'000'000);
    EXPECT_EQ(images.back().image.Status, OSTREL_IMAGE_DATA);
    EXPECT_EQ(images.back().image.Received, static_cast<std::int32_t>(wire::kFrameBytes));
    EXPECT_EQ(std::memcmp(sink.memory.data(), frame.data(), frame.size()), 0);
}

TEST_F(LinkSessionTest, CancelledMidFrameReportsAbortedThenDisconnect) {
    auto bytes = handshake();
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    appendChunks(bytes, frame, 0, 100, 100);
    ASSERT_TRUE(session.feed(bytes));
    EXPECT_TRUE(session.awaitingData());
    session.finish(EndReason::Cancelled);
    const auto k = sink.kinds();
    ASSERT_EQ(k.back(), OSTREL_EVENT_DISCONNECTED);
    EXPECT_EQ(sink.events[sink.events.size() - 2].image.Status, OSTREL_IMAGE_ABORTED);
}

}  // namespace
}  // namespace ostrel::detector_link
