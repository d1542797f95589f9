// The link library over real sockets on 127.0.0.1 against a panel scripted in the test: login, an impostor
// that does not know the password, commands, a frame, faults, and the ends of a connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link_client.h"
#include "link_session.h"
#include "ostrel_module.h"
#include "socket_io.h"
#include "wait_until.h"
#include "wire_protocol.h"

namespace ostrel::detector_link {
namespace {

using namespace std::chrono_literals;

// Runs the link client against a panel scripted on its own thread, over loopback sockets, and
// judges it by the events its callback delivers. The fixture shortens the timeouts, initialises
// the network and registers handler, which copies each record and passes it through gRecorder to
// the Recorder. A test gives ScriptedPanel a script, connects to its port and waits on the
// recorder by unit and kind. Frame bytes land in memory_, which the tests register as image buffer
// from inside the connect event. Three threads thus meet: the test's, the panel's and the link's.
constexpr std::size_t kBufferBytes = 19'000'000;
// Extra bytes behind the registered buffer. They hold kFill from the start, so a write past
// kBufferBytes shows in guardIntact instead of going unnoticed.
constexpr std::size_t kGuardBytes = 4096;
constexpr std::uint8_t kFill = 0xEE;
constexpr auto kWait = 5s;
constexpr auto kFrameWait = 30s;  // a whole frame over loopback, on a loaded machine under a sanitizer

// A copy of one callback. Only the record that belongs to kind is filled in; the others keep their
// initial values and carry no information.
struct Event {
    int unit;
    int kind;
    std::int32_t connect = 0;
    ImageEventRecord image{};
    StatusRecord status{};
};

// Collects events from the library's thread; a test waits for the ones it expects.
class Recorder {
public:
    std::function<void(const Event&)> onEvent;  // runs inside the handler, no recorder lock held

    void add(const Event& e) {
        // Runs before the event is stored, so a test that has seen an event knows its callback has
        // returned. It is read without the lock, so tests change it only while no connection is
        // running.
        if (onEvent) {
            onEvent(e);
        }
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    // Waits until an event of `kind` for `unit` has arrived; returns it.
    std::optional<Event> waitFor(int unit, int kind, std::chrono::milliseconds timeout = kWait) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        // The predicate searches everything recorded so far, so an event that came before the call
        // counts too. The first match wins and nothing is removed: to await a second event of the
        // same unit and kind, use waitForEvents. A timeout leaves the result empty.
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_) {
                if (e.unit == unit && e.kind == kind) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Waits until done(every event so far) holds; returns whether it did.
    bool waitForEvents(const std::function<bool(const std::vector<Event>&)>& done,
                       std::chrono::milliseconds timeout = kWait) {
        std::unique_lock lock(mutex_);
        // The predicate runs with mutex_ held, so it must work on the vector it is given; calling
        // events() from it would lock the same mutex twice and hang.
        return changed_.wait_for(lock, timeout, [&] { return done(events_); });
    }
    std::vector<Event> events() {
        // Hands out a copy, so callers can loop over it while the link's thread goes on adding
        // events.
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// The callback has no context argument, so the current recorder is reached through this pointer.
// It must outlive the link's thread.
Recorder* gRecorder = nullptr;

int handler(int unit, int kind, void* record, int, int, int) {
    Event e{unit, kind};
    // The type behind the record pointer depends on kind, so each cast stands under its own test.
    // The values are copied because they are read long after the callback has returned.
    if (kind == OSTREL_EVENT_CONNECT_RESULT) {
        e.connect = *static_cast<std::int32_t*>(record);
    }
    if (kind == OSTREL_EVENT_IMAGE) {
        e.image = *static_cast<ImageEventRecord*>(record);
    }
    if (kind == OSTREL_EVENT_STATUS_REPORT) {
        e.status = *static_cast<StatusRecord*>(record);
    }
    if (gRecorder) {
        gRecorder->add(e);
    }
    return 0;
}

// A one-connection panel on 127.0.0.1 that runs a script on its own thread.
class ScriptedPanel {
public:
    using Script = std::function<void(ScriptedPanel&, int fd)>;

    explicit ScriptedPanel(Script script) {
        // The listener is opened before the thread starts, so port() is valid and a client can
        // connect as soon as the constructor returns.
        listener_ = net::listenLoopback(0, port_);
        thread_ = std::thread([this, script] {
            // If no client connects within 5 s the script does not run and the thread ends, so the
            // destructor cannot wait forever.
            net::Fd fd = net::acceptWithTimeout(listener_.get(), 5000);
            if (!fd.valid()) {
                return;
            }
            script(*this, fd.get());
            // Keep the connection until the client closes it, so the client sees its own ending.
            std::uint8_t sink[4096];
            // Drops incoming bytes one at a time. The loop ends when the client closes, on an
            // error, or after 5 s without a byte.
            while (net::readExactly(fd.get(), std::span(sink, 1), 5000) == net::IoResult::Ok) {
            }
        });
    }
    // Joining means leaving the scope waits for the script. Variables a script captures by
    // reference must be declared before the panel, and the client should have disconnected by
    // then, or the drain loop delays the test.
    ~ScriptedPanel() { thread_.join(); }

    std::uint16_t port() const { return port_; }

    // The panel's side of the login: ClientHello, our proof, the client's proof checked, LoginResult.
    // Returns whether the login was accepted.
    static bool login(int fd, const std::string& password) {
        const auto first = read(fd);
        if (!first || first->first.type != wire::MsgType::ClientHello) {
            return false;
        }
        const auto hello = wire::decodeClientHello(first->second);
        if (!hello) {
            return false;
        }
        const auto nonce = *wire::randomNonce();
        // The panel proves itself first. Its proof covers the user name and both nonces and is
        // made for the Panel side, so it differs from the Console proof expected in return.
        const auto proof = wire::loginProof(wire::ProofSide::Panel, password, hello->user, hello->nonce, nonce);
        if (!send(fd, wire::encode(wire::ServerProof{nonce, *proof}))) {
            return false;
        }
        // A console that rejects the panel's proof closes the connection here. The read then fails
        // and login returns false without sending a LoginResult.
        const auto second = read(fd);
        if (!second || second->first.type != wire::MsgType::ClientProof) {
            return false;
        }
        const auto answer = wire::decodeClientProof(second->second);
        const auto expected = wire::loginProof(wire::ProofSide::Console, password, hello->user, hello->nonce, nonce);
        // answer is tested first, because a malformed proof decodes to nothing and must not be
        // dereferenced. A wrong proof still gets a LoginResult, with -1.
        const bool ok = answer && hello->user == "ostrel" && wire::macEqual(answer->mac, *expected);
        send(fd, wire::encode(wire::LoginResult{ok ? 0 : -1}));
        return ok;
    }
    // Every byte the client sends until it closes the connection (bounded by timeoutMs).
    static std::vector<std::uint8_t> readUntilClosed(int fd, int timeoutMs) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Polls in steps of 50 ms so that the deadline is checked even when nothing arrives. A
            // receive result of 0 means the client closed, a negative one an error; both end the
            // collection with what was read so far.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            std::uint8_t buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    static bool send(int fd, const std::vector<std::uint8_t>& bytes) {
        return net::sendAll(fd, bytes, 5000) == net::IoResult::Ok;
    }
    static std::optional<std::pair<wire::Header, std::vector<std::uint8_t>>> read(int fd) {
        wire::Header h;
        std::vector<std::uint8_t> payload;
        if (net::readMessage(fd, h, payload, 5000) != net::ReadMessageResult::Ok) {
            return std::nullopt;
        }
        return std::make_pair(h, payload);
    }

private:
    net::Fd listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

std::vector<std::uint8_t> testFrame() {
    std::vector<std::uint8_t> f(wire::kFrameBytes);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The first term repeats every 256 bytes; the second shifts the pattern by one for every
        // 64 KiB. So f[0] is 0, f[65536] is 1 and the byte at 1 MiB is 16: a chunk stored one
        // place off fails the comparison.
        f[i] = static_cast<std::uint8_t>((i * 7 + (i >> 16)) & 0xFF);
    }
    return f;
}

void sendFrameStart(int fd) {
    ScriptedPanel::send(fd, wire::encode(wire::FrameStart{wire::kFrameBytes}));
}
// Sends the bytes from `from` up to but not including `to`. Offsets count from the start of the
// frame, so a later call can go on where an earlier one stopped. When both are equal nothing is
// sent, and the last chunk may be shorter.
void sendChunks(int fd, const std::vector<std::uint8_t>& frame, std::size_t from, std::size_t to) {
    for (std::size_t off = from; off < to; off += wire::kMaxChunkData) {
        const std::size_t n = std::min(wire::kMaxChunkData, to - off);
        ScriptedPanel::send(fd, wire::encodeChunk(static_cast<std::uint32_t>(off), std::span(frame).subspan(off, n)));
    }
}

class LinkClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRecorder = &recorder_;
        // Short limits keep the failure tests quick. Scripts that play a dead panel must sleep
        // longer than these, and tests that need other limits set them before they connect.
        setTimeouts({.connect = 3000ms, .serverProof = 500ms, .loginResult = 500ms, .silence = 300ms});
        ASSERT_EQ(OSTREL_Init_Network(), 0);
        ASSERT_EQ(OSTREL_NetworkCallback(&handler), 0);
    }
    void TearDown() override {
        // Closing comes first: it ends the link's thread, after which no callback can use
        // gRecorder or the recorder. Then the default timeouts are put back for whatever test runs
        // next.
        OSTREL_Close_Network();
        gRecorder = nullptr;
        setTimeouts({});
    }
    // The console registers its buffer from inside the connect event, as the handler does.
    void registerBufferOnConnect() {
        // Cleared for each connection, so in a loop the next panel waits for its own registration
        // and not for the previous one's.
        bufferRegistered_ = false;
        recorder_.onEvent = [this](const Event& e) {
            if (e.kind == OSTREL_EVENT_CONNECT_RESULT && e.connect >= 0) {
                // Only kBufferBytes are announced, not the guard bytes that follow. The handler
                // calls back into the library from within its own event.
                EXPECT_EQ(OSTREL_SetImageBuffer(e.unit, memory_.data(), kBufferBytes), 0);
                bufferRegistered_ = true;
            }
        };
    }
    // A scripted panel sends its frame only once the console has its buffer in place.
    void awaitBufferRegistered() {
        // Runs on the panel's thread. login returns once LoginResult is sent, which can be before
        // the console's handler has run, so a frame sent at once might find no buffer.
        EXPECT_TRUE(ostrel::test::waitUntil([this] { return bufferRegistered_.load(); }));
    }
    bool guardIntact() const {
        return std::all_of(memory_.begin() + kBufferBytes, memory_.end(), [](std::uint8_t b) { return b == kFill; });
    }
    // A result of zero or more is a unit number and says only that the attempt has begun; success
    // or failure follows as a connect event.
    int connect(std::uint16_t port, const char* password = "9974") {
        return OSTREL_Connect("127.0.0.1", port, "ostrel", password, 0);
    }

    Recorder recorder_;
    std::atomic<bool> bufferRegistered_{false};
    std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(kBufferBytes + kGuardBytes, kFill);
};

// Bad arguments are answered by the return value alone, and no event follows. Ports 0 and 65536
// are the nearest values outside the valid range, and 12345 is a unit that was not handed out.
TEST_F(LinkClientTest, RefusedArgumentsReturnNegativeAtOnce) {
    EXPECT_LT(OSTREL_Connect(nullptr, 7000, "ostrel", "9974", 0), 0);
    EXPECT_LT(OSTREL_Connect("", 7000, "ostrel", "9974", 0), 0);
    EXPECT_LT(OSTREL_Connect("127.0.0.1", 0, "ostrel", "9974", 0), 0);
    EXPECT_LT(OSTREL_Connect("127.0.0.1", 65536, "ostrel", "9974", 0), 0);
    EXPECT_LT(OSTREL_Connect("127.0.0.1", 7000, nullptr, "9974", 0), 0);
    EXPECT_LT(OSTREL_Connect("127.0.0.1", 7000, "ostrel", nullptr, 0), 0);
    EXPECT_LT(OSTREL_SetConfig(12345, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_LT(OSTREL_Disconnect(12345), 0);
    EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(LinkClientTest, LoginAcceptedOnlyWhenBothSidesHoldThePassword) {
    // With another password the panel's proof does not match, so the console stops before its own proof.
    const struct {
        const char* password;
        std::int32_t status;
    } cases[] = {{"9974", kConnectOk}, {"0000", kConnectPanelUnproven}};
    for (const auto& c : cases) {
        ScriptedPanel panel([](ScriptedPanel&, int fd) { ScriptedPanel::login(fd, "9974"); });
        const int unit = connect(panel.port(), c.password);
        ASSERT_GE(unit, 0);
        const auto result = recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT);
        ASSERT_TRUE(result) << c.password;
        EXPECT_EQ(result->connect, c.status) << c.password;
        // Only the accepted connection has to be closed by the test. The refused one ends by
        // itself, and both finish with a disconnect event.
        if (c.status == kConnectOk) {
            EXPECT_EQ(OSTREL_Disconnect(unit), 0);
        }
        EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED)) << c.password;
    }
}

// A host at the panel's address that does not know the password gets the hello and nothing else: no value
// computed from the password ever reaches it, whatever it answers.
TEST_F(LinkClientTest, ImpostorWithoutThePasswordNeverReceivesTheConsoleProof) {
    wire::Nonce stale{};
    stale.fill(0x17);
    const struct {
        const char* what;
        std::function<void(int fd, const wire::ClientHello& hello)> answer;
        // A well-formed proof that does not match gives kConnectPanelUnproven. A message of the
        // wrong type, or none within the 500 ms allowed for the proof, gives
        // kConnectProtocolError.
        std::int32_t status;
    } cases[] = {
        {"proof keyed with a guessed password",
         [](int fd, const wire::ClientHello& h) {
             const auto ns = *wire::randomNonce();
             const auto mac = *wire::loginProof(wire::ProofSide::Panel, "0000", h.user, h.nonce, ns);
             ScriptedPanel::send(fd, wire::encode(wire::ServerProof{ns, mac}));
         },
         kConnectPanelUnproven},
        {"all-zero proof",
         [](int fd, const wire::ClientHello&) { ScriptedPanel::send(fd, wire::encode(wire::ServerProof{})); },
         kConnectPanelUnproven},
        {"genuine proof recorded from another connection",
         [&](int fd, const wire::ClientHello& h) {
             const auto ns = *wire::randomNonce();
             // The password is right, but the proof is computed over the stale console nonce. This
             // login sent a fresh one, so the proof does not match.
             const auto mac = *wire::loginProof(wire::ProofSide::Panel, "9974", h.user, stale, ns);
             ScriptedPanel::send(fd, wire::encode(wire::ServerProof{ns, mac}));
         },
         kConnectPanelUnproven},
        {"claims the login succeeded",
         [](int fd, const wire::ClientHello&) { ScriptedPanel::send(fd, wire::encode(wire::LoginResult{0})); },
         kConnectProtocolError},
        {"sends the hello back", [](int fd, const wire::ClientHello& h) { ScriptedPanel::send(fd, wire::encode(h)); },
         kConnectProtocolError},
        {"says nothing", [](int, const wire::ClientHello&) {}, kConnectProtocolError},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> received;
        int unit = -1;
        {
            // The inner scope joins the panel's thread at its end, so `received` is complete
            // before it is examined. If the script returns early it stays empty and the size check
            // fails.
            ScriptedPanel impostor([&](ScriptedPanel&, int fd) {
                const auto first = ScriptedPanel::read(fd);
                if (!first || first->first.type != wire::MsgType::ClientHello) {
                    return;
                }
                const auto hello = wire::decodeClientHello(first->second);
                if (!hello) {
                    return;
                }
                // Reading the hello took it off the socket, so it is encoded again and put in
                // front of whatever the client sends afterwards.
                auto bytes = wire::encode(*hello);
                c.answer(fd, *hello);
                const auto rest = ScriptedPanel::readUntilClosed(fd, 5000);
                bytes.insert(bytes.end(), rest.begin(), rest.end());
                received = std::move(bytes);
            });
            unit = connect(impostor.port());
            ASSERT_GE(unit, 0);
            const auto result = recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT);
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(result->connect, c.status) << c.what;
            EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED)) << c.what;
        }
        // Exactly one ClientHello: the header, the user name and the nonce; not one byte after it.
        ASSERT_EQ(received.size(), wire::kHeaderSize + 1 + 6 + wire::kNonceSize) << c.what;
        wire::Header h;
        ASSERT_EQ(
            wire::decodeHeader(std::span<const std::uint8_t, wire::kHeaderSize>(received.data(), wire::kHeaderSize), h),
            wire::HeaderError::None);
        EXPECT_EQ(h.type, wire::MsgType::ClientHello) << c.what;
        const auto hello = wire::decodeClientHello(std::span(received).subspan(wire::kHeaderSize));
        ASSERT_TRUE(hello) << c.what;
        EXPECT_EQ(hello->user, "ostrel");
    }
}

TEST_F(LinkClientTest, UnreachableOrSilentPanelGivesNegativeResultThenDisconnect) {
    // The probe gets a free port from the system and gives it up at once, so the connection
    // attempt below is refused.
    std::uint16_t closedPort = 0;
    { net::Fd probe = net::listenLoopback(0, closedPort); }  // closed again: nobody listens there
    const int refused = connect(closedPort);
    // Even with nobody listening the call hands out a unit; the failure arrives as a connect
    // event.
    ASSERT_GE(refused, 0);
    const auto r1 = recorder_.waitFor(refused, OSTREL_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->connect, kConnectFailed);
    EXPECT_TRUE(recorder_.waitFor(refused, OSTREL_EVENT_DISCONNECTED));

    // Accepts but never proves itself: the login times out.
    ScriptedPanel mute([](ScriptedPanel&, int) { std::this_thread::sleep_for(1500ms); });
    // The panel sleeps for 1500 ms and the proof is due within 500 ms, so the client gives up well
    // before the panel closes.
    const int silent = connect(mute.port());
    const auto r2 = recorder_.waitFor(silent, OSTREL_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->connect, kConnectProtocolError);
    EXPECT_TRUE(recorder_.waitFor(silent, OSTREL_EVENT_DISCONNECTED));
}

TEST_F(LinkClientTest, CommandsReachThePanelInOrderAndConfigIsReported) {
    std::vector<std::pair<wire::MsgType, std::vector<std::uint8_t>>> seen;
    ScriptedPanel panel([&](ScriptedPanel&, int fd) {
        if (!ScriptedPanel::login(fd, "9974")) {
            return;
        }
        // Five messages are expected from six calls: SetConfig, SetReadyCommand, ResetVision, one
        // SetNetwork and RequestConfig.
        for (int i = 0; i < 5; ++i) {
            auto m = ScriptedPanel::read(fd);
            if (!m) {
                return;
            }
            seen.emplace_back(m->first.type, m->second);
            if (m->first.type == wire::MsgType::RequestConfig) {
                ScriptedPanel::send(
                    fd, wire::encode(wire::ConfigReport{{0x50000067u, 2, 3, 4, 5, 6, 0x80000000u, 8, 0x40}}));
            }
        }
    });
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    // Sent before the login completes: held back and delivered after it, as the console's start-up does.
    EXPECT_EQ(OSTREL_SetConfig(unit, 0x50000067u, 2, 3, 4, 5, 6, 7, 0x40), 0);
    const auto connected = recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->connect, kConnectOk);
    EXPECT_EQ(OSTREL_SetReadyCommand(unit, 1, 0, 1, 0, 1, 1), 0);
    EXPECT_EQ(OSTREL_ResetVision(unit), 0);
    EXPECT_EQ(OSTREL_SetNetwork(unit, "127.0.0.2", "255.0.0.0", "127.0.0.1", "127.0.0.1", 7001), 0);
    // Port 0 is refused on the console's side, so this call must leave no trace among the messages
    // the panel sees.
    EXPECT_LT(OSTREL_SetNetwork(unit, "127.0.0.2", "255.0.0.0", "127.0.0.1", "127.0.0.1", 0), 0);
    EXPECT_EQ(OSTREL_RequestConfig(unit), 0);
    const auto report = recorder_.waitFor(unit, OSTREL_EVENT_STATUS_REPORT);
    ASSERT_TRUE(report);
    // Words 0, 6 and 8 of the nine in the report appear as GateMode, ReadyCommand and Option. The
    // value 0x80000000 checks that the top bit survives the trip.
    EXPECT_EQ(report->status.GateMode, 0x50000067u);
    EXPECT_EQ(report->status.ReadyCommand, 0x80000000u);
    EXPECT_EQ(report->status.Option, 0x40u);
    OSTREL_Disconnect(unit);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED));

    // The panel stores each message before it answers, and the request is the fifth, so the list
    // is final once the report has arrived.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, wire::MsgType::SetConfig);
    EXPECT_EQ(wire::decodeSetConfig(seen[0].second)->words,
              (std::array<std::uint32_t, 8>{0x50000067u, 2, 3, 4, 5, 6, 7, 0x40}));
    EXPECT_EQ(wire::decodeSetReadyCommand(seen[1].second)->fields, (std::array<std::int32_t, 6>{1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(seen[2].first, wire::MsgType::ResetVision);
    const auto net = wire::decodeSetNetwork(seen[3].second);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->address, "127.0.0.2");
    EXPECT_EQ(net->port, 7001);
    EXPECT_EQ(seen[4].first, wire::MsgType::RequestConfig);
}

TEST_F(LinkClientTest, FrameArrivesIntoTheBufferWithTheEventSequence) {
    const auto frame = testFrame();
    registerBufferOnConnect();
    ScriptedPanel panel([&](ScriptedPanel&, int fd) {
        if (!ScriptedPanel::login(fd, "9974")) {
            return;
        }
        awaitBufferRegistered();
        sendFrameStart(fd);
        sendChunks(fd, frame, 0, frame.size());
        ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::FrameEnd));
    });
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT));
    ASSERT_TRUE(recorder_.waitForEvents(
        [](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [](const Event& e) {
                return e.kind == OSTREL_EVENT_IMAGE && e.image.Status == OSTREL_IMAGE_DATA;
            });
        },
        kFrameWait));
    std::vector<ImageEventRecord> images;
    for (const auto& e : recorder_.events()) {
        if (e.kind == OSTREL_EVENT_IMAGE) {
            images.push_back(e.image);
        }
    }
    // 18 chunks of 1 MiB: 18 progress events, a band after every third, the data event last.
    ASSERT_EQ(images.size(), 18u + 6u + 1u);
    std::int32_t expectedReceived = 0;
    std::size_t i = 0;
    // The running total must grow by one full chunk each time: 1048576 after the first, 3145728
    // after the third, which is where the first band event follows. After 18 chunks it is
    // 18874368, the whole frame, which fits into the 19000000-byte buffer.
    for (int chunk = 0; chunk < 18; ++chunk) {
        expectedReceived += static_cast<std::int32_t>(wire::kMaxChunkData);
        EXPECT_EQ(images[i].Status, 0);
        EXPECT_EQ(images[i].Received, expectedReceived);
        // Each chunk ends exactly at the total received, which shows that the chunks lie in order
        // without gaps.
        EXPECT_EQ(images[i].Offset + images[i].Length, expectedReceived);
        EXPECT_EQ(images[i].Total, static_cast<std::int32_t>(wire::kFrameBytes));
        ++i;
        if (chunk % 3 == 2) {
            EXPECT_EQ(images[i++].Status, 2);
        }
    }
    EXPECT_EQ(images[i].Status, 1);
    EXPECT_EQ(images[i].Received, images[i].Total);
    EXPECT_EQ(images[i].EndFlag, 0);
    EXPECT_EQ(std::memcmp(memory_.data(), frame.data(), frame.size()), 0);
    EXPECT_TRUE(guardIntact());
    OSTREL_Disconnect(unit);
    EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED));
}

TEST_F(LinkClientTest, FaultsMidFrameEndWithFailedFrameThenDisconnect) {
    const auto frame = testFrame();
    // Four full chunks, 4194304 bytes, arrive before the fault. The failed event must report
    // exactly this many.
    const std::size_t before = 4 * wire::kMaxChunkData;
    const struct {
        const char* what;
        std::function<void(int fd)> fault;
    } cases[] = {
        {"malformed header",
         [](int fd) {
             auto m = wire::encodeEmpty(wire::MsgType::Keepalive);
             m[1] = 'X';
             ScriptedPanel::send(fd, m);
         }},
        {"oversized message",
         [](int fd) {
             // Only a header is sent, announcing a payload of 67108864 bytes, more than three
             // times a whole frame.
             const auto h = wire::encodeHeader(wire::MsgType::FrameChunk, 64u << 20);
             ScriptedPanel::send(fd, std::vector<std::uint8_t>(h.begin(), h.end()));
         }},
        {"chunk outside the frame",
         [](int fd) {
             // The offset is the first one past the frame. Its 4096 bytes would end at 18878464
             // and still fit the registered buffer, so the frame's size has to be the limit; the
             // fill check below would show the write.
             ScriptedPanel::send(fd, wire::encodeChunk(wire::kFrameBytes, std::vector<std::uint8_t>(4096, 1)));
         }},
        {"stall", [](int) { std::this_thread::sleep_for(1500ms); }},
        {"drop", [](int fd) { ::shutdown(fd, SHUT_RDWR); }},
    };
    for (const auto& c : cases) {
        // Wipes the bytes left by the previous case, since the checks below look for the untouched
        // fill pattern.
        std::fill(memory_.begin(), memory_.end(), kFill);
        registerBufferOnConnect();
        ScriptedPanel panel([&](ScriptedPanel&, int fd) {
            if (!ScriptedPanel::login(fd, "9974")) {
                return;
            }
            awaitBufferRegistered();
            sendFrameStart(fd);
            sendChunks(fd, frame, 0, before);
            c.fault(fd);
        });
        const int unit = connect(panel.port());
        ASSERT_GE(unit, 0);
        // The disconnect event is the last one of a unit, so waiting for it makes that unit's list
        // complete.
        ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED)) << c.what;
        std::vector<Event> mine;
        for (const auto& e : recorder_.events()) {
            if (e.unit == unit) {
                mine.push_back(e);
            }
        }
        ASSERT_GE(mine.size(), 3u) << c.what;
        // The last two events are the failed frame and the disconnect, in this order. The connect
        // event comes before them, hence at least three.
        const Event& failed = mine[mine.size() - 2];
        EXPECT_EQ(failed.kind, OSTREL_EVENT_IMAGE) << c.what;
        EXPECT_EQ(failed.image.Status, OSTREL_IMAGE_FAILED) << c.what;
        EXPECT_EQ(failed.image.Received, static_cast<std::int32_t>(before)) << c.what;
        EXPECT_EQ(mine.back().kind, OSTREL_EVENT_DISCONNECTED) << c.what;
        EXPECT_TRUE(guardIntact()) << c.what;
        // Everything behind the four good chunks must be untouched: a failed frame is neither
        // padded nor partly overwritten.
        EXPECT_TRUE(std::all_of(memory_.begin() + before, memory_.begin() + kBufferBytes, [](std::uint8_t b) {
            return b == kFill;
        })) << c.what;
    }
}

// A frame dripped slower than any panel sends, yet never silent long enough to trip the silence limit,
// fails at its deadline as a stall does.
TEST_F(LinkClientTest, DrippedFrameFailsAtItsDeadlineAsAStallDoes) {
    const auto frame = testFrame();
    registerBufferOnConnect();
    setTimeouts(
        {.connect = 3000ms, .serverProof = 500ms, .loginResult = 500ms, .silence = 300ms, .frameDeadline = 1000ms});
    ScriptedPanel panel([&](ScriptedPanel&, int fd) {
        if (!ScriptedPanel::login(fd, "9974")) {
            return;
        }
        awaitBufferRegistered();
        sendFrameStart(fd);
        // 8 bytes every 100 ms, keep-alives in between: at most 10 s, long past the deadline.
        for (std::uint32_t off = 0; off < 800; off += 8) {
            // Once the client has closed the connection a send fails, and the script stops instead
            // of dripping on for the full 10 s.
            if (!ScriptedPanel::send(fd, wire::encodeChunk(off, std::span(frame).subspan(off, 8))) ||
                !ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::Keepalive))) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED, 8s));
    const auto took = std::chrono::steady_clock::now() - started;
    // The clock starts before the connection and the deadline at FrameStart, so less than 1000 ms
    // would mean the frame was given up early.
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 6s) << "the frame must fail near its deadline, not when the panel gives up";
    std::vector<Event> mine;
    for (const auto& e : recorder_.events()) {
        if (e.unit == unit) {
            mine.push_back(e);
        }
    }
    ASSERT_GE(mine.size(), 3u);
    const Event& failed = mine[mine.size() - 2];
    EXPECT_EQ(failed.kind, OSTREL_EVENT_IMAGE);
    EXPECT_EQ(failed.image.Status, OSTREL_IMAGE_FAILED);
    // At 8 bytes every 100 ms roughly 80 bytes arrive within the deadline: more than none, far
    // fewer than the 800 the panel would send.
    EXPECT_GT(failed.image.Received, 0);
    EXPECT_LT(failed.image.Received, 800);
    EXPECT_TRUE(guardIntact());
}

// The deadline runs per frame from its FrameStart: frames sent at a normal rate, with idle time longer than
// the deadline between them, arrive complete and the connection stays up.
TEST_F(LinkClientTest, FramesWithinTheirDeadlineArriveWhateverTheIdleTimeBetween) {
    const auto frame = testFrame();
    registerBufferOnConnect();
    setTimeouts(
        {.connect = 3000ms, .serverProof = 500ms, .loginResult = 500ms, .silence = 1000ms, .frameDeadline = 1000ms});
    ScriptedPanel panel([&](ScriptedPanel&, int fd) {
        if (!ScriptedPanel::login(fd, "9974")) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // The pause is longer than the silence limit of 1000 ms as well, so the connection
            // survives only if that limit does not apply between frames.
            std::this_thread::sleep_for(1200ms);
            sendFrameStart(fd);
            sendChunks(fd, frame, 0, frame.size());
            ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::FrameEnd));
        }
    });
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT));
    // Counts data events alone; progress and band events of the same frame carry other Status
    // values.
    const auto completeFrames = [](const std::vector<Event>& events) {
        return std::count_if(events.begin(), events.end(), [](const Event& e) {
            return e.kind == OSTREL_EVENT_IMAGE && e.image.Status == OSTREL_IMAGE_DATA;
        });
    };
    EXPECT_TRUE(recorder_.waitForEvents([&](const std::vector<Event>& events) { return completeFrames(events) >= 2; },
                                        kFrameWait));
    // The wait accepts two or more, this check exactly two.
    EXPECT_EQ(completeFrames(recorder_.events()), 2);
    for (const auto& e : recorder_.events()) {
        EXPECT_NE(e.kind, OSTREL_EVENT_DISCONNECTED) << "a frame on time must not end the connection";
        if (e.kind == OSTREL_EVENT_IMAGE) {
            EXPECT_GE(e.image.Status, 0);
        }
    }
    EXPECT_EQ(std::memcmp(memory_.data(), frame.data(), frame.size()), 0);
    OSTREL_Disconnect(unit);
    EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED));
}

// The console's handler runs on the link's thread and may keep it (a box the operator has not answered yet)
// for longer than the panel's silence limit and the frame's deadline. That time is ours, not the panel's: a
// panel that sends on only after the console has come back is not silent, and the frames arrive whole.
TEST_F(LinkClientTest, TimeSpentInTheHandlerIsNotCountedAsThePanelsSilence) {
    const auto frame = testFrame();
    const struct {
        const char* name;
        std::int32_t holdAtStatus;   // the first image event with this Status is held
        std::size_t sentBeforeHold;  // frame bytes the panel sends before it waits for the console
    } cases[] = {
        {"a band in mid-frame", OSTREL_IMAGE_BAND, 3 * wire::kMaxChunkData},
        {"the frame's end, before the panel's FrameEnd", OSTREL_IMAGE_DATA, wire::kFrameBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTimeouts(
            {.connect = 3000ms, .serverProof = 500ms, .loginResult = 500ms, .silence = 300ms, .frameDeadline = 1000ms});
        constexpr auto kHeld = 1500ms;  // past the silence limit and the frame's deadline
        // Both flags are set on the link's thread; released is also read by the panel's thread,
        // hence atomic. They are new for each case.
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        recorder_.onEvent = [&](const Event& e) {
            if (e.kind == OSTREL_EVENT_CONNECT_RESULT && e.connect >= 0) {
                EXPECT_EQ(OSTREL_SetImageBuffer(e.unit, memory_.data(), kBufferBytes), 0);
            }
            // Only the first matching event is held; the second frame raises the same Status and
            // must pass without delay.
            if (e.kind == OSTREL_EVENT_IMAGE && e.image.Status == c.holdAtStatus && !held) {
                held = true;
                const auto until = std::chrono::steady_clock::now() + kHeld;
                while (std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(10ms);
                }
                released = true;
            }
        };
        ScriptedPanel panel([&](ScriptedPanel&, int fd) {
            if (!ScriptedPanel::login(fd, "9974")) {
                return;
            }
            sendFrameStart(fd);
            sendChunks(fd, frame, 0, c.sentBeforeHold);
            // The limit keeps the panel from waiting forever if the held event does not come. The
            // test then fails on released.
            const auto limit = std::chrono::steady_clock::now() + 10s;
            while (!released && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(1ms);
            }
            // In the second case the whole frame has been sent already and this sends nothing. The
            // data event therefore has to come with the last byte, not with FrameEnd, or the hold
            // would not begin.
            sendChunks(fd, frame, c.sentBeforeHold, frame.size());
            ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::FrameEnd));
            sendFrameStart(fd);
            sendChunks(fd, frame, 0, frame.size());
            ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::FrameEnd));
        });
        const int unit = connect(panel.port());
        ASSERT_GE(unit, 0);
        // A disconnect or a failed frame counts as an end too, so the wait is over soon when the
        // link gives up instead of lasting the full 30 s.
        const auto frameEnds = [&](const std::vector<Event>& events) {
            int ends = 0;
            for (const auto& e : events) {
                ends += e.unit == unit && (e.kind == OSTREL_EVENT_DISCONNECTED ||
                                           (e.kind == OSTREL_EVENT_IMAGE && e.image.Status != OSTREL_IMAGE_PROGRESS &&
                                            e.image.Status != OSTREL_IMAGE_BAND));
            }
            return ends;
        };
        recorder_.waitForEvents([&](const std::vector<Event>& events) { return frameEnds(events) >= 2; }, kFrameWait);
        EXPECT_TRUE(released.load());
        int complete = 0;
        for (const auto& e : recorder_.events()) {
            // The recorder still holds the events of the previous case, so other units are passed
            // over.
            if (e.unit != unit) {
                continue;
            }
            EXPECT_NE(e.kind, OSTREL_EVENT_DISCONNECTED) << "the link gave up while the console held its thread";
            if (e.kind == OSTREL_EVENT_IMAGE) {
                EXPECT_GE(e.image.Status, 0);
                complete += e.image.Status == OSTREL_IMAGE_DATA;
            }
        }
        EXPECT_EQ(complete, 2);
        EXPECT_EQ(std::memcmp(memory_.data(), frame.data(), frame.size()), 0);
        EXPECT_TRUE(guardIntact());
        OSTREL_Disconnect(unit);
        EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED));
        // The callback refers to variables of this loop pass. It is dropped after the disconnect
        // event, before they go out of scope.
        recorder_.onEvent = {};
    }
}

// A panel that volunteers reports: only the answer to the console's request reaches the handler; the rest
// are counted and the connection stays up.
TEST_F(LinkClientTest, UnsolicitedReportsAreCountedNotDelivered) {
    ScriptedPanel panel([](ScriptedPanel&, int fd) {
        if (!ScriptedPanel::login(fd, "9974")) {
            return;
        }
        for (int i = 0; i < 50; ++i) {
            ScriptedPanel::send(fd, wire::encode(wire::ConfigReport{{0xBADu, 0, 0, 0, 0, 0, 0, 0, 0}}));
        }
        ScriptedPanel::send(fd, wire::encode(wire::GateModeReport{}));
        ScriptedPanel::send(fd, wire::encode(wire::FrameAbort{0}));
        const auto request = ScriptedPanel::read(fd);
        if (!request || request->first.type != wire::MsgType::RequestConfig) {
            return;
        }
        // The answer, then one more nobody asked for.
        ScriptedPanel::send(fd, wire::encode(wire::ConfigReport{{0x1Eu, 2, 3, 4, 5, 6, 7, 8, 9}}));
        ScriptedPanel::send(fd, wire::encode(wire::ConfigReport{{0xBADu, 0, 0, 0, 0, 0, 0, 0, 0}}));
        ScriptedPanel::send(fd, wire::encodeEmpty(wire::MsgType::Keepalive));
    });
    // The counter runs on across connections, so the test compares against its value at the start.
    const std::uint64_t before = protocolErrorCount();
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT));
    // The volunteered reports arrive and are dropped.
    EXPECT_TRUE(ostrel::test::waitUntil([&] { return protocolErrorCount() - before >= 52u; }));
    // 50 config reports, one gate mode report and one frame abort make 52. The wait above accepts
    // more, this check does not.
    EXPECT_EQ(protocolErrorCount() - before, 52u);
    // Asked only after all 52 have been dropped, so none of them can be taken for the answer. The
    // answer itself is not counted; the extra report after it makes 53.
    EXPECT_EQ(OSTREL_RequestConfig(unit), 0);
    const auto report = recorder_.waitFor(unit, OSTREL_EVENT_STATUS_REPORT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status.GateMode, 0x1Eu);
    EXPECT_TRUE(ostrel::test::waitUntil([&] { return protocolErrorCount() - before >= 53u; }));
    EXPECT_EQ(protocolErrorCount() - before, 53u);
    int reports = 0;
    for (const auto& e : recorder_.events()) {
        reports += e.kind == OSTREL_EVENT_STATUS_REPORT || e.kind == OSTREL_EVENT_GATEMODE_REPORT;
        EXPECT_NE(e.kind, OSTREL_EVENT_DISCONNECTED);
    }
    EXPECT_EQ(reports, 1);
    OSTREL_Disconnect(unit);
    EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED));
}

TEST_F(LinkClientTest, DisconnectWhileConnectingReportsCancelledThenDisconnect) {
    std::atomic<bool> accepted{false};
    ScriptedPanel mute([&](ScriptedPanel&, int) {
        accepted = true;
        std::this_thread::sleep_for(300ms);
    });
    // The panel's proof may take 3 s here, yet the events are awaited for 1 s only, so the
    // cancelled result must come from the disconnect and not from a timeout.
    setTimeouts({.connect = 3000ms, .serverProof = 3000ms, .loginResult = 3000ms, .silence = 300ms});
    const int unit = connect(mute.port());
    ASSERT_GE(unit, 0);
    // Connected and waiting for the panel's proof.
    ASSERT_TRUE(ostrel::test::waitUntil([&] { return accepted.load(); }));
    EXPECT_EQ(OSTREL_Disconnect(unit), 0);
    const auto result = recorder_.waitFor(unit, OSTREL_EVENT_CONNECT_RESULT, 1000ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->connect, kConnectCancelled);
    EXPECT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_DISCONNECTED, 1000ms));
}

TEST_F(LinkClientTest, CloseNetworkJoinsAndNothingFollowsIt) {
    const auto frame = testFrame();
    registerBufferOnConnect();
    // The panel streams slowly, so Close_Network lands in mid-frame.
    std::atomic<bool> panelStopped{false};
    ScriptedPanel panel([&](ScriptedPanel&, int fd) {
        // The streaming is wrapped in a lambda so that panelStopped is set after each way out of
        // it, including a failed login or send.
        const auto stream = [&] {
            if (!ScriptedPanel::login(fd, "9974")) {
                return;
            }
            awaitBufferRegistered();
            sendFrameStart(fd);
            // 288 pieces of 64 KiB with 5 ms between them take at least 1.4 s, so closing after
            // the first image event falls within the frame.
            for (std::size_t off = 0; off < frame.size(); off += 65536) {
                if (!ScriptedPanel::send(
                        fd, wire::encodeChunk(static_cast<std::uint32_t>(off), std::span(frame).subspan(off, 65536)))) {
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        };
        stream();
        panelStopped = true;
    });
    setTimeouts({.connect = 3000ms, .serverProof = 3000ms, .loginResult = 3000ms, .silence = 3000ms});
    const int unit = connect(panel.port());
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(recorder_.waitFor(unit, OSTREL_EVENT_IMAGE));
    OSTREL_Close_Network();
    // Taken straight after the close: the link's thread has ended, so this number must still hold
    // when the panel has stopped.
    const auto count = recorder_.events().size();
    const auto events = recorder_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().kind, OSTREL_EVENT_DISCONNECTED);
    // A frame cut off by the console's own close is reported as aborted, not as failed like the
    // panel's faults.
    EXPECT_EQ(events[events.size() - 2].image.Status, OSTREL_IMAGE_ABORTED);
    // Whatever the panel sent after the close reached no handler: the panel has stopped (its sends fail once the
    // link has closed the connection, or the frame is all sent).
    EXPECT_TRUE(ostrel::test::waitUntil([&] { return panelStopped.load(); }));
    EXPECT_EQ(recorder_.events().size(), count);
    EXPECT_TRUE(guardIntact());
    EXPECT_LT(OSTREL_Connect("127.0.0.1", panel.port(), "ostrel", "9974", 0), 0) << "closed until initialised again";
}

}  // namespace
}  // namespace ostrel::detector_link
