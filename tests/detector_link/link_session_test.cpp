// The client's message handling without sockets: the login (the panel proves itself first), the event
// sequence of a frame, and every way a panel can break the protocol, each checked against a guard region
// after the image buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link_records.h"
#include "link_session.h"
#include "ostrel_module.h"
#include "wire_protocol.h"

namespace ostrel::detector_link {
namespace {

// Registered image buffer size. Several tests feed whole frames into it, so it has to be at least
// wire::kFrameBytes; the guard region begins right after these bytes, not after the frame.
constexpr std::size_t kBufferBytes = 19'000'000;
constexpr std::size_t kGuardBytes = 4096;
// Marks memory nobody has written. The filler payloads in the violation tests use 0x11 and 0x33,
// so a stray write of those bytes cannot be mistaken for untouched memory.
constexpr std::uint8_t kFill = 0xEE;

// Copy of one delivered record, kept so that tests can look at it after the session has moved on.
// `kind` decides which of the other members was filled; the rest keep their zero defaults.
struct Event {
    int kind;
    std::int32_t connect = 0;
    ImageEventRecord image{};
    StatusRecord status{};
    GateModeFields gate{};
};

// Builds a frame whose content depends on position. Neighbouring bytes differ by 131 modulo 256,
// and each 4096-byte block is the one before it plus one: byte 0 is 0, byte 1 is 131, byte 2 is 6
// (262 modulo 256), byte 4096 is 1. Data shifted by a few bytes or by one block therefore fails
// the comparison.
std::vector<std::uint8_t> testFrame() {
    std::vector<std::uint8_t> f(wire::kFrameBytes);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>((i * 131 + (i >> 12)) & 0xFF);
    }
    return f;
}

class RecordingSink : public SessionSink {
public:
    RecordingSink() : memory(kBufferBytes + kGuardBytes, kFill) {}

    // Casts `record` according to `kind`, so both must match what the session passes. Kinds
    // without a branch here, such as the disconnect event, are stored with their kind alone.
    void deliver(int kind, void* record) override {
        Event e{kind};
        if (kind == OSTREL_EVENT_CONNECT_RESULT) {
            e.connect = *static_cast<std::int32_t*>(record);
        }
        if (kind == OSTREL_EVENT_IMAGE) {
            e.image = *static_cast<ImageEventRecord*>(record);
            // The buffer is inspected during the callback because later chunks of the same feed()
            // would already have changed it by the time the test regains control. Events with a
            // negative status are skipped here; the violation test calls checkBufferAt itself.
            if (frame && e.image.Status >= 0) {
                checkBufferAt(e.image.Received);
            }
        }
        if (kind == OSTREL_EVENT_STATUS_REPORT) {
            e.status = *static_cast<StatusRecord*>(record);
        }
        if (kind == OSTREL_EVENT_GATEMODE_REPORT) {
            e.gate = *static_cast<GateModeFields*>(record);
        }
        events.push_back(e);
    }
    // Messages are joined into one byte stream without boundaries, so tests compare whole streams
    // or cut off a known prefix such as the hello.
    void send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
    // Hands out the registered part of `memory` and leaves the guard outside the span.
    // `registered` may be 0, which gives an empty span, but must not exceed the size of `memory`.
    std::span<std::uint8_t> imageBuffer() override { return std::span(memory).first(registered); }

    // When an image event arrives, the frame's first `received` bytes are in place and nothing after them
    // has been touched.
    void checkBufferAt(std::int32_t received) {
        // `received` must be between 0 and the frame size: a negative count would turn into a huge
        // size here and memcmp would read past both buffers.
        const auto n = static_cast<std::size_t>(received);
        EXPECT_EQ(std::memcmp(memory.data(), frame->data(), n), 0) << "at " << received;
        // Looks at no more than 64 KiB past the received bytes, to avoid scanning some 19 MB at
        // each image event. With 1,000 bytes received it checks offsets 1,000 to 66,535. Near the
        // end of `memory` the range is cut to fit.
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
        for (const auto& e : events) {
            k.push_back(e.kind);
        }
        return k;
    }

    std::vector<std::uint8_t> memory;
    // Lowered by the tests that want a missing or too small buffer; set it before feeding the
    // session.
    std::size_t registered = kBufferBytes;
    // Expected content, not owned. Null switches off the check in deliver(); checkBufferAt
    // dereferences it without asking, so set it before calling that directly.
    const std::vector<std::uint8_t>* frame = nullptr;
    std::vector<Event> events;
    std::vector<std::uint8_t> sent;
};

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The ClientHello a started session sent first.
wire::ClientHello sentHello(const RecordingSink& sink) {
    wire::Header h;
    // EXPECT with an explicit return, because gtest's ASSERT macros work only in functions
    // returning void. Without the early return the header span below would read past a short
    // `sent`.
    EXPECT_GE(sink.sent.size(), wire::kHeaderSize);
    if (sink.sent.size() < wire::kHeaderSize) {
        return {};
    }
    const std::span<const std::uint8_t, wire::kHeaderSize> header(sink.sent.data(), wire::kHeaderSize);
    EXPECT_EQ(wire::decodeHeader(header, h), wire::HeaderError::None);
    EXPECT_EQ(h.type, wire::MsgType::ClientHello);
    // Takes just the first message, cut out by the length in its header, so bytes sent after the
    // hello do not disturb the decoding.
    const auto hello = wire::decodeClientHello(std::span(sink.sent).subspan(wire::kHeaderSize, h.length));
    EXPECT_TRUE(hello.has_value());
    return hello.value_or(wire::ClientHello{});
}

// A constant panel nonce lets a test recompute both sides' proofs; the client's nonce, which
// differs per session, is read back from its hello.
wire::Nonce serverNonce() {
    wire::Nonce n{};
    n.fill(0x42);
    return n;
}

// The panel's answer to a ClientHello: its nonce and its proof keyed with `password`.
std::vector<std::uint8_t> serverProof(const wire::Nonce& clientNonce, const std::string& password = "9974") {
    // The proof covers the label of the side, the password, the user and both nonces. Changing any
    // one of them gives a proof the session must reject, which the failed-login table goes through
    // one by one.
    const auto mac = wire::loginProof(wire::ProofSide::Panel, password, "ostrel", clientNonce, serverNonce());
    return wire::encode(wire::ServerProof{serverNonce(), *mac});
}

// Starts the session and returns what a panel that knows the password sends: its proof, then LoginResult.
std::vector<std::uint8_t> handshake(LinkSession& link, const RecordingSink& sink, std::int32_t result = 0) {
    // Starting comes first because the panel's proof depends on the nonce in the hello. `link`
    // must therefore be unstarted and must write to this same `sink`. Nothing is fed here: the
    // caller appends further messages to the returned bytes and feeds them together.
    EXPECT_TRUE(link.start());
    auto s = serverProof(sentHello(sink).nonce);
    append(s, wire::encode(wire::LoginResult{result}));
    return s;
}

// Frame bytes [from, to) in chunks of `chunk`.
void appendChunks(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& frame, std::size_t from,
                  std::size_t to, std::size_t chunk) {
    for (std::size_t off = from; off < to; off += chunk) {
        // The last chunk is shortened to end exactly at `to`. From 0 to 2,000,000 in chunks of
        // 1,048,576 this gives one full chunk and one of 951,424 bytes.
        const std::size_t n = std::min(chunk, to - off);
        append(s, wire::encodeChunk(static_cast<std::uint32_t>(off), std::span(frame).subspan(off, n)));
    }
}

class LinkSessionTest : public ::testing::Test {
protected:
    // Declared before `session_`, which is constructed with a reference to it; members are
    // initialised in declaration order and destroyed in reverse, so the sink outlives the session.
    RecordingSink sink_;
    LinkSession session_{sink_, "ostrel", "9974"};
    const std::vector<std::uint8_t> frame_ = testFrame();

    // With the frame set, each image event with a non-negative status in a fixture test also
    // checks the buffer; a test that needs otherwise resets the pointer.
    void SetUp() override { sink_.frame = &frame_; }
    std::vector<Event> imageEvents() const {
        std::vector<Event> out;
        for (const auto& e : sink_.events) {
            if (e.kind == OSTREL_EVENT_IMAGE) {
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST_F(LinkSessionTest, LoginSendsHelloThenItsProofOnlyAfterThePanelProvedItself) {
    ASSERT_TRUE(session_.start());
    // Copied before anything else happens, as the baseline for showing that a second start() sends
    // nothing and that the client's proof is the sole addition later.
    const std::vector<std::uint8_t> helloBytes = sink_.sent;
    const wire::ClientHello hello = sentHello(sink_);
    EXPECT_EQ(hello.user, "ostrel");
    EXPECT_EQ(helloBytes, wire::encode(hello)) << "the hello is the only thing sent before the panel's proof";
    EXPECT_FALSE(session_.start()) << "one hello per connection";
    EXPECT_EQ(sink_.sent, helloBytes);

    // A valid panel proof makes the client answer with its own proof but raises no event yet: the
    // console hears of the login when LoginResult arrives.
    ASSERT_TRUE(session_.feed(serverProof(hello.nonce)));
    EXPECT_EQ(session_.phase(), LinkSession::Phase::AwaitLoginResult);
    EXPECT_TRUE(sink_.events.empty());
    auto expected = helloBytes;
    // Same password, user and nonces as the panel's proof, but with the Console label. The label
    // makes the two proofs differ, so a panel cannot echo one side's proof as the other's.
    const auto mine = wire::loginProof(wire::ProofSide::Console, "9974", "ostrel", hello.nonce, serverNonce());
    append(expected, wire::encode(wire::ClientProof{*mine}));
    EXPECT_EQ(sink_.sent, expected);
    const std::string sent(sink_.sent.begin(), sink_.sent.end());
    EXPECT_EQ(sent.find("9974"), std::string::npos) << "the password must never be sent";

    ASSERT_TRUE(session_.feed(wire::encode(wire::LoginResult{0})));
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].kind, OSTREL_EVENT_CONNECT_RESULT);
    EXPECT_EQ(sink_.events[0].connect, kConnectOk);
    EXPECT_EQ(session_.phase(), LinkSession::Phase::Ready);

    // Every connection has a nonce of its own.
    RecordingSink other;
    LinkSession second(other, "ostrel", "9974");
    ASSERT_TRUE(second.start());
    EXPECT_NE(sentHello(other).nonce, hello.nonce);
}

// Runs each failing login on a fresh session and checks three things: the status in the connect
// event, that exactly one disconnect follows, and whether the client's proof left the client. That
// proof may go out only after a valid one from the panel.
TEST_F(LinkSessionTest, FailedLoginsReportTheirStatusAndAnUnprovenPanelNeverGetsOurProof) {
    using Script = std::function<std::vector<std::uint8_t>(const wire::Nonce& clientNonce)>;
    const auto proofWith = [](wire::ProofSide side, const char* password, const char* user, const wire::Nonce& nc) {
        return wire::encode(
            wire::ServerProof{serverNonce(), *wire::loginProof(side, password, user, nc, serverNonce())});
    };
    // Stands for the client nonce of some other connection; a proof made over it does not fit the
    // nonce this session sent.
    wire::Nonce stale{};
    stale.fill(0x17);
    auto versionOneHello = std::vector<std::uint8_t>{'O', 'S', 'T', 'L', 1, 0, 1, 0, 32, 0, 0, 0};
    versionOneHello.resize(versionOneHello.size() + 32, 0x42);
    const struct {
        const char* what;
        // A function rather than ready bytes, because the answer may depend on the client nonce,
        // which exists only once the session has started.
        Script panel;
        std::int32_t status;
        // True in the two cases that begin with a valid panel proof, as the client has already
        // answered it by the time the failure comes.
        bool proofSent;
    } cases[] = {
        {"panel refuses our proof",
         [](const wire::Nonce& nc) {
             auto s = serverProof(nc);
             append(s, wire::encode(wire::LoginResult{-1}));
             return s;
         },
         kConnectLoginRefused, true},
        {"panel refuses before proving", [](const wire::Nonce&) { return wire::encode(wire::LoginResult{-1}); },
         kConnectLoginRefused, false},
        {"proof keyed with another password",
         [&](const wire::Nonce& nc) { return proofWith(wire::ProofSide::Panel, "0000", "ostrel", nc); },
         kConnectPanelUnproven, false},
        {"console's label in the panel's proof",
         [&](const wire::Nonce& nc) { return proofWith(wire::ProofSide::Console, "9974", "ostrel", nc); },
         kConnectPanelUnproven, false},
        {"proof replayed from another connection",
         [&](const wire::Nonce&) { return proofWith(wire::ProofSide::Panel, "9974", "ostrel", stale); },
         kConnectPanelUnproven, false},
        {"proof for another user",
         [&](const wire::Nonce& nc) { return proofWith(wire::ProofSide::Panel, "9974", "admin", nc); },
         kConnectPanelUnproven, false},
        {"all-zero proof", [](const wire::Nonce&) { return wire::encode(wire::ServerProof{}); }, kConnectPanelUnproven,
         false},
        {"accepted without a proof", [](const wire::Nonce&) { return wire::encode(wire::LoginResult{0}); },
         kConnectProtocolError, false},
        {"proof cut short",
         [](const wire::Nonce& nc) {
             auto s = serverProof(nc);
             s.pop_back();
             return s;
         },
         kConnectProtocolError, false},
        {"version 1 hello from the panel", [&](const wire::Nonce&) { return versionOneHello; }, kConnectProtocolError,
         false},
        {"report before the proof", [](const wire::Nonce&) { return wire::encode(wire::ConfigReport{}); },
         kConnectProtocolError, false},
        {"chunk before login", [](const wire::Nonce&) { return wire::encodeChunk(0, std::vector<std::uint8_t>(8)); },
         kConnectProtocolError, false},
        {"second proof instead of the result",
         [](const wire::Nonce& nc) {
             auto s = serverProof(nc);
             append(s, serverProof(nc));
             return s;
         },
         kConnectProtocolError, true},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        LinkSession failing(s, "ostrel", "9974");
        ASSERT_TRUE(failing.start()) << c.what;
        const wire::ClientHello hello = sentHello(s);
        const std::size_t helloSize = s.sent.size();
        // Either outcome is accepted: feed() may report the failure itself or return true, as long
        // as the session does not end up Ready.
        EXPECT_FALSE(failing.feed(c.panel(hello.nonce)) && failing.phase() == LinkSession::Phase::Ready) << c.what;
        failing.finish(EndReason::PeerClosed);
        failing.finish(EndReason::PeerClosed);  // closing events come once
        // Exact equality also rules out a second connect event. The reason given to finish() does
        // not replace the login status, which is checked next.
        ASSERT_EQ(s.kinds(), (std::vector<int>{OSTREL_EVENT_CONNECT_RESULT, OSTREL_EVENT_DISCONNECTED})) << c.what;
        EXPECT_EQ(s.events[0].connect, c.status) << c.what;
        // Cutting off the hello leaves what the client sent in answer to the panel, which is
        // either its proof or nothing at all.
        const std::vector<std::uint8_t> after(s.sent.begin() + static_cast<std::ptrdiff_t>(helloSize), s.sent.end());
        if (c.proofSent) {
            EXPECT_EQ(after, wire::encode(wire::ClientProof{*wire::loginProof(wire::ProofSide::Console, "9974",
                                                                              "ostrel", hello.nonce, serverNonce())}))
                << c.what;
        } else {
            EXPECT_TRUE(after.empty()) << c.what << ": " << after.size() << " bytes sent after the hello";
        }
        EXPECT_TRUE(s.guardIntact());
    }
}

TEST_F(LinkSessionTest, ReportsBecomeStatusAndGateModeEvents) {
    auto s = handshake(session_, sink_);
    // noteSent() tells the session which answers to expect: RequestConfig allows a ConfigReport,
    // SetConfig a GateModeReport. It has to come before the feed that carries the reports, or they
    // would be dropped as unrequested.
    session_.noteSent(wire::MsgType::RequestConfig);
    session_.noteSent(wire::MsgType::SetConfig);
    // Nine different values, so a swapped field shows up: the first must land in GateMode, the
    // seventh in ReadyCommand, the eighth in IRCustom and the ninth in Option.
    append(s, wire::encode(wire::ConfigReport{{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    // The -1 in tenth place must come out of FCTRL still negative, which shows that the sign
    // survives the wire format.
    append(s, wire::encode(wire::GateModeReport{{0, 1, 2, 0, 1, 1, 0, 0, 0, -1, 7}}));
    append(s, wire::encodeEmpty(wire::MsgType::Keepalive));
    ASSERT_TRUE(session_.feed(s));
    // Connect result, status report, gate mode report. The keepalive at the end of the stream
    // leaves no event.
    ASSERT_EQ(sink_.kinds(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(sink_.events[1].status.GateMode, 1u);
    EXPECT_EQ(sink_.events[1].status.ReadyCommand, 7u);
    EXPECT_EQ(sink_.events[1].status.IRCustom, 8u);
    EXPECT_EQ(sink_.events[1].status.Option, 9u);
    EXPECT_EQ(sink_.events[2].gate.OperationMode, 2);
    EXPECT_EQ(sink_.events[2].gate.FCTRL, -1);
    EXPECT_EQ(sink_.events[2].gate.AG, 7);
}

// A report reaches the console only in answer to a command it sent; whatever else the panel volunteers is
// dropped and counted, and the connection stays up.
TEST_F(LinkSessionTest, ReportsOnlyInAnswerToARequestTheRestCountedAndDropped) {
    // The marker goes into the first field and comes out as GateMode, which tells apart several
    // otherwise equal reports.
    const auto config = [](std::uint32_t marker) {
        return wire::encode(wire::ConfigReport{{marker, 2, 3, 4, 5, 6, 7, 8, 9}});
    };
    const auto gate = wire::encode(wire::GateModeReport{{0, 1, 2, 0, 1, 1, 0, 0, 0, -1, 7}});
    const auto abort = wire::encode(wire::FrameAbort{0});
    const struct {
        const char* what;
        std::vector<wire::MsgType> sent;
        std::vector<std::vector<std::uint8_t>> from;
        std::vector<int> kinds;  // after the connect event
        // Messages dropped as unrequested. One request and three reports give one event and two
        // errors, since the first report uses up the request.
        std::uint64_t errors;
    } cases[] = {
        {"report nobody asked for", {}, {config(1)}, {}, 1},
        {"one request, one report", {wire::MsgType::RequestConfig}, {config(1)}, {3}, 0},
        {"one request, three reports", {wire::MsgType::RequestConfig}, {config(1), config(2), config(3)}, {3}, 2},
        {"two requests, two reports",
         {wire::MsgType::RequestConfig, wire::MsgType::RequestConfig},
         {config(1), config(2)},
         {3, 3},
         0},
        {"ready command does not earn a report", {wire::MsgType::SetReadyCommand}, {config(1)}, {}, 1},
        {"gate mode report nobody asked for", {wire::MsgType::RequestConfig}, {gate}, {}, 1},
        {"gate mode report after SetConfig", {wire::MsgType::SetConfig}, {gate, gate}, {4}, 1},
        {"abort outside a frame", {}, {abort, abort}, {}, 2},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake(link, s);
        // The login is fed on its own, so the requests are noted on a session that is already
        // logged in.
        ASSERT_TRUE(link.feed(bytes)) << c.what;
        for (const auto type : c.sent) {
            link.noteSent(type);
        }
        bytes.clear();
        for (const auto& m : c.from) {
            append(bytes, m);
        }
        // A valid message after the stray ones: feed() must still accept it, so dropping a report
        // has to consume that report completely.
        append(bytes, wire::encodeEmpty(wire::MsgType::Keepalive));
        ASSERT_TRUE(link.feed(bytes)) << c.what << ": a stray message does not end the connection";
        auto kinds = s.kinds();
        ASSERT_FALSE(kinds.empty());
        kinds.erase(kinds.begin());
        EXPECT_EQ(kinds, c.kinds) << c.what;
        EXPECT_EQ(link.protocolErrors(), c.errors) << c.what;
        if (c.kinds == std::vector<int>{3}) {
            EXPECT_EQ(s.events[1].status.GateMode, 1u) << c.what << ": the first report answers the request";
        }
        // An unanswered request does not count as awaiting data: in the case where a gate mode
        // report meets a RequestConfig, the request is still open and this is false all the same.
        EXPECT_FALSE(link.awaitingData()) << c.what;
    }
}

// Independent statement of the event sequence for in-order chunks of one size.
std::vector<ImageEventRecord> expectedSequence(std::size_t chunk) {
    std::vector<ImageEventRecord> out;
    const std::int32_t total = static_cast<std::int32_t>(wire::kFrameBytes);
    // End of the next band not yet reported; it moves on by one band for each band event.
    std::int64_t bandEnd = wire::kBandBytes;
    for (std::size_t off = 0; off < wire::kFrameBytes; off += chunk) {
        const auto len = static_cast<std::int32_t>(std::min(chunk, wire::kFrameBytes - off));
        const auto o = static_cast<std::int32_t>(off);
        const auto event = [&](std::int32_t status, std::int32_t received) {
            return ImageEventRecord{
                .Status = status, .Total = total, .Offset = o, .Length = len, .Received = received, .EndFlag = 0};
        };
        out.push_back(event(OSTREL_IMAGE_PROGRESS, o + len));
        // A loop rather than a single test, because a chunk larger than a band can complete
        // several. Each band event carries the total received at the end of the chunk, not the
        // band's own end.
        while (bandEnd <= o + len) {
            out.push_back(event(OSTREL_IMAGE_BAND, o + len));
            bandEnd += wire::kBandBytes;
        }
        // The data event comes last, after the progress and band events of the same chunk, and
        // once per frame.
        if (o + len == total) {
            out.push_back(event(OSTREL_IMAGE_DATA, total));
        }
    }
    return out;
}

TEST_F(LinkSessionTest, FrameArrivesWithProgressBandAndDataEvents) {
    // The second size puts chunk edges at uneven places, 999,983 then 1,999,966, whereas the first
    // keeps them at multiples of 1 MiB.
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{999'983}}) {
        RecordingSink s;
        s.frame = &frame_;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake(link, s);
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame_, 0, frame_.size(), chunk);
        append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
        // Login, frame start, chunks and frame end arrive in one call, so the session has to split
        // the messages itself. The frame end adds no event; the expected sequence stops at the
        // data event.
        ASSERT_TRUE(link.feed(bytes));
        std::vector<ImageEventRecord> got;
        for (const auto& e : s.events) {
            if (e.kind == OSTREL_EVENT_IMAGE) {
                got.push_back(e.image);
            }
        }
        const auto expected = expectedSequence(chunk);
        ASSERT_EQ(got.size(), expected.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], expected[i]) << "event " << i;
        }
        // A literal count of the band events, independent of wire::kBandBytes, from which
        // expectedSequence derives its own.
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& r) { return r.Status == 2; }), 6);
        EXPECT_EQ(std::memcmp(s.memory.data(), frame_.data(), frame_.size()), 0);
        EXPECT_TRUE(s.guardIntact());
        EXPECT_FALSE(link.awaitingData());
    }
}

// A stream that starts a frame, sends its first part, then breaks a rule.
struct Violation {
    const char* what;
    // Bytes that break the rule, appended straight after the valid part of the frame.
    std::vector<std::uint8_t> tail;
    std::size_t sentBefore;  // frame bytes delivered before the fault
    bool frameOpen;
};

TEST_F(LinkSessionTest, ViolationsEndTheConnectionWithFailedFrameAndNoStrayWrite) {
    // Five whole bands and 1,000 bytes: the frame is well under way but incomplete, and the fault
    // falls inside the sixth band.
    const std::size_t part = 5 * wire::kBandBytes + 1000;
    auto chunkAt = [&](std::uint32_t off, std::size_t n) {
        return wire::encodeChunk(off, std::vector<std::uint8_t>(n, 0x11));
    };
    // A header without its payload. For the oversized chunk just 4,096 filler bytes follow, far
    // fewer than announced, so the session must refuse it from the header instead of waiting for
    // the rest.
    auto header = [](wire::MsgType t, std::uint32_t len) {
        const auto h = wire::encodeHeader(t, len);
        return std::vector<std::uint8_t>(h.begin(), h.end());
    };
    auto badMagic = header(wire::MsgType::Keepalive, 0);
    badMagic[0] = 'X';
    // The offsets sit right at the limits: one byte skipped, ten bytes ending exactly where the
    // data already ends, one byte more than the frame has left. For the chunk far outside,
    // 0xFFFFFF00 + 1000 wraps to 744 in 32 bits, so a range check on a 32-bit sum would let it
    // through.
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
        {"panel proof after login", wire::encode(wire::ServerProof{}), part, true},
        {"login result after login", wire::encode(wire::LoginResult{0}), part, true},
        {"report of wrong length", header(wire::MsgType::ConfigReport, 40), part, true},
        {"unknown type", header(static_cast<wire::MsgType>(0x0055), 0), part, true},
    };
    for (const auto& c : cases) {
        RecordingSink s;
        s.frame = &frame_;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake(link, s);
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame_, 0, c.sentBefore, 1 << 20);
        append(bytes, c.tail);
        append(bytes, std::vector<std::uint8_t>(4096, 0x33));  // whatever follows is never looked at
        EXPECT_FALSE(link.feed(bytes)) << c.what;
        EXPECT_EQ(link.endReason(), EndReason::Violation) << c.what;
        // finish() delivers the closing events. The frame still counts as failed although the
        // reason passed here is PeerClosed, because the violation was recorded first.
        link.finish(EndReason::PeerClosed);
        ASSERT_GE(s.events.size(), 2u);
        // The open frame is closed before the connection, so its failure is the event just before
        // the disconnect.
        const Event& failed = s.events[s.events.size() - 2];
        EXPECT_EQ(failed.kind, OSTREL_EVENT_IMAGE) << c.what;
        EXPECT_EQ(failed.image.Status, OSTREL_IMAGE_FAILED) << c.what;
        EXPECT_EQ(failed.image.Received, static_cast<std::int32_t>(c.sentBefore)) << c.what;
        EXPECT_EQ(s.events.back().kind, OSTREL_EVENT_DISCONNECTED) << c.what;
        EXPECT_TRUE(s.guardIntact()) << c.what;
        // Called directly because deliver() skips negative statuses. It shows that the faulty
        // chunk neither overwrote received bytes nor wrote anything just behind them.
        s.checkBufferAt(static_cast<std::int32_t>(c.sentBefore));
    }
}

// The third message announces a frame two bytes short of wire::kFrameBytes; the session treats
// this as a violation and opens no frame. With no frame open there is nothing to report as failed,
// so the connect and disconnect events stand alone.
TEST_F(LinkSessionTest, ChunkOrEndOutsideAFrameEndsTheConnectionWithoutImageEvent) {
    for (const auto& tail :
         {wire::encodeChunk(0, std::vector<std::uint8_t>(16, 1)), wire::encodeEmpty(wire::MsgType::FrameEnd),
          wire::encode(wire::FrameStart{wire::kFrameBytes - 2})}) {
        RecordingSink s;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake(link, s);
        append(bytes, tail);
        EXPECT_FALSE(link.feed(bytes));
        link.finish(EndReason::PeerClosed);
        EXPECT_EQ(s.kinds(), (std::vector<int>{OSTREL_EVENT_CONNECT_RESULT, OSTREL_EVENT_DISCONNECTED}));
        EXPECT_TRUE(std::all_of(s.memory.begin(), s.memory.end(), [](std::uint8_t b) { return b == kFill; }));
    }
}

TEST_F(LinkSessionTest, WithoutUsableBufferTheFrameIsRefusedOnceAndDiscarded) {
    // No buffer at all, and one a single byte too small for the frame.
    for (const std::size_t registered : {std::size_t{0}, std::size_t{wire::kFrameBytes - 1}}) {
        RecordingSink s;
        s.registered = registered;
        LinkSession link(s, "ostrel", "9974");
        auto bytes = handshake(link, s);
        append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
        appendChunks(bytes, frame_, 0, frame_.size(), 1 << 20);
        append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
        // This report has to come through after the discarded frame, which proves that the chunks
        // were consumed and the stream is still in step.
        append(bytes, wire::encode(wire::ConfigReport{}));
        link.noteSent(wire::MsgType::RequestConfig);
        ASSERT_TRUE(link.feed(bytes)) << registered;
        // Connect result, one image event, status report. A refusal repeated for each chunk would
        // add further 11s.
        ASSERT_EQ(s.kinds(), (std::vector<int>{0, 11, 3})) << registered;
        EXPECT_EQ(s.events[1].image.Status, OSTREL_IMAGE_ABORTED);
        EXPECT_EQ(s.events[1].image.Received, 0);
        EXPECT_TRUE(std::all_of(s.memory.begin(), s.memory.end(), [](std::uint8_t b) { return b == kFill; }));
    }
}

TEST_F(LinkSessionTest, AbortedFrameIsReportedAndTheNextFrameArrives) {
    // After the second frame's first chunk, 1,048,576 bytes are new but those up to 2,000,000 are
    // still from the aborted frame, so the check for untouched memory would fail.
    sink_.frame = nullptr;  // the aborted frame's bytes stay in the buffer ahead of the next frame
    auto bytes = handshake(session_, sink_);
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    appendChunks(bytes, frame_, 0, 2'000'000, 1 << 20);
    append(bytes, wire::encode(wire::FrameAbort{3}));
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    appendChunks(bytes, frame_, 0, frame_.size(), 1 << 20);
    append(bytes, wire::encodeEmpty(wire::MsgType::FrameEnd));
    ASSERT_TRUE(session_.feed(bytes));
    const auto images = imageEvents();
    // Index 2 follows from two chunks giving one progress event each, with no band completed in
    // the first 2,000,000 bytes. Changing the chunk size, the amount sent or the band size can
    // move the abort event.
    ASSERT_EQ(images[2].image.Status, OSTREL_IMAGE_ABORTED);
    EXPECT_EQ(images[2].image.Received, 2'000'000);
    EXPECT_EQ(images.back().image.Status, OSTREL_IMAGE_DATA);
    EXPECT_EQ(images.back().image.Received, static_cast<std::int32_t>(wire::kFrameBytes));
    // The second frame starts again at offset 0 and replaces what the aborted one left behind.
    EXPECT_EQ(std::memcmp(sink_.memory.data(), frame_.data(), frame_.size()), 0);
}

TEST_F(LinkSessionTest, CancelledMidFrameReportsAbortedThenDisconnect) {
    auto bytes = handshake(session_, sink_);
    append(bytes, wire::encode(wire::FrameStart{wire::kFrameBytes}));
    // One chunk of 100 bytes, enough to leave the frame open when the cancel comes.
    appendChunks(bytes, frame_, 0, 100, 100);
    ASSERT_TRUE(session_.feed(bytes));
    EXPECT_TRUE(session_.awaitingData());
    // Cancelling with a frame open reports it as aborted, unlike a protocol violation, which
    // reports it as failed.
    session_.finish(EndReason::Cancelled);
    const auto k = sink_.kinds();
    ASSERT_EQ(k.back(), OSTREL_EVENT_DISCONNECTED);
    EXPECT_EQ(sink_.events[sink_.events.size() - 2].image.Status, OSTREL_IMAGE_ABORTED);
}

}  // namespace
}  // namespace ostrel::detector_link
