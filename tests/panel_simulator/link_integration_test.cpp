// The simulated panel against the real link client, over 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frame_geometry.h"
#include "link_client.h"
#include "link_event_recorder.h"
#include "ostrel_module.h"
#include "panel_server.h"
#include "register_words.h"
#include "simulator_process.h"
#include "socket_io.h"

namespace ostrel::sim {
namespace {

using namespace std::chrono_literals;

using Event = test::LinkEvent;
using Recorder = test::LinkEventRecorder;

// The tests use kind 0 for the connect result, 1 for Disconnected, 3 for the status report, 4 for
// the gate mode report and 11 for image events.
bool isKind(const Event& e, int kind) {
    return e.kind == kind;
}

// Extra bytes behind the frame buffer that the link is not told about. A write past the end
// changes the pattern, which guardIntact() then sees.
constexpr std::size_t kGuard = 64 * 1024;
constexpr std::uint8_t kGuardByte = 0xCD;

class LinkIntegrationTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the timeouts, the network and the callback belong to the
    // library and not to one test. The timeouts are set before any connection is made, and a test
    // that changes them has to put them back.
    static void SetUpTestSuite() {
        detector_link::Timeouts t = detector_link::currentTimeouts();
        t.silence = 1000ms;  // a stalled frame is given up quickly
        detector_link::setTimeouts(t);
        OSTREL_Init_Network();
        OSTREL_NetworkCallback(&Recorder::handler);
    }
    static void TearDownTestSuite() { OSTREL_Close_Network(); }

    // The recorder is shared by all tests, so events left from the previous one are cleared before
    // anything connects. Each test gets its own server and a buffer filled with the guard byte.
    void SetUp() override {
        Recorder::instance().clear();
        PanelServerOptions o;
        // The frame test expects this seed in the panel's frame request.
        o.seed = 77;
        o.pacingMbps = 0.0;
        o.stallLimit = 5s;
        server_ = std::make_unique<PanelServer>(o);
        std::string error;
        // If this fails, the test body is skipped but TearDown still runs; server_ is already set
        // by then, so the stop() there has an object to work on.
        ASSERT_TRUE(server_->start(&error)) << error;
        buffer_.assign(kFrameBufferBytes + kGuard, kGuardByte);
    }
    // All units are asked to disconnect first and then awaited one by one, so the hang-ups
    // overlap. The wait comes before the server stops and before buffer_ is freed, because until
    // Disconnected the link may still write into that buffer. A unit that went down earlier in the
    // test is in the list too.
    void TearDown() override {
        for (int unit : units_) {
            OSTREL_Disconnect(unit);
        }
        for (int unit : units_) {
            Recorder::instance().waitFor(
                unit, [](const Event& e) { return isKind(e, 1); }, 5s);
        }
        server_->stop();
    }

    // Connects and waits for the outcome; returns the unit and the ConnectResult status.
    std::pair<int, std::int32_t> connect(const char* password = "9974", std::uint16_t port = 0) {
        // Port 0 stands for the port of this test's own server.
        const int unit = OSTREL_Connect("127.0.0.1", port ? port : server_->port(), "ostrel", password, 0);
        EXPECT_GE(unit, 0);
        // -100 is this helper's own mark for an attempt that gave no status, either because there
        // was no unit or because no ConnectResult came.
        if (unit < 0) {
            return {unit, -100};
        }
        // Noted before the wait, so that TearDown disconnects the unit even when its result never
        // arrives.
        units_.push_back(unit);
        const auto e = Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 0); });
        EXPECT_TRUE(e.has_value()) << "no ConnectResult";
        return {unit, e ? e->connect : -100};
    }
    // Logs in with the right password and hands over the image buffer, which has to happen before
    // a ready command starts a frame. The size passed leaves out the guard area.
    int loggedIn() {
        const auto [unit, status] = connect();
        EXPECT_EQ(status, 0);
        OSTREL_SetImageBuffer(unit, buffer_.data(), kFrameBufferBytes);
        return unit;
    }
    // Sends the factory words unchanged, so the option is the one thing a caller varies. Among the
    // frame cases, option 0x40 gives a dark frame.
    static void sendDefaults(int unit, std::uint32_t option) {
        const auto& d = kFactoryRegisterWords;
        OSTREL_SetConfig(unit, d.GateMode, d.GateTimingValue, d.GateTiming, d.ReadyTiming, d.ELTiming, d.ChargeTiming,
                         d.IRCustom, option);
    }
    bool guardIntact() const {
        return std::all_of(buffer_.begin() + kFrameBufferBytes, buffer_.end(),
                           [](std::uint8_t b) { return b == kGuardByte; });
    }
    // The simulator counts a frame once its last message is on its way, which may be just after the client
    // raised its events: a test waits until the counters have caught up, then checks them exactly.
    bool statsReach(const std::function<bool(const PanelStats&)>& done, std::chrono::milliseconds limit = 10s) {
        // Polls every 5 ms. The counters are looked at before the clock, so a condition that
        // already holds succeeds at once whatever the limit. The steady clock keeps the limit
        // independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done(server_->stats())) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Keeps the order in which the events were recorded; the frame test relies on it when it adds
    // up offsets.
    std::vector<ImageEventRecord> imageEvents(int unit) {
        std::vector<ImageEventRecord> out;
        for (const Event& e : Recorder::instance().eventsOf(unit)) {
            if (e.kind == OSTREL_EVENT_IMAGE) {
                out.push_back(e.image);
            }
        }
        return out;
    }

    std::unique_ptr<PanelServer> server_;
    // The link writes here after OSTREL_SetImageBuffer, so the vector must not be resized or
    // reassigned while a unit is connected. Refilling it in place is fine between frames.
    std::vector<std::uint8_t> buffer_;
    // Every unit this test opened, including those already disconnected; entries are not removed.
    std::vector<int> units_;
};

TEST_F(LinkIntegrationTest, LoginIsAcceptedOnlyWithTheRightPasswordAndNoLoginFault) {
    struct Case {
        const char* password;
        const char* fault;
        std::int32_t status;
    };
    // Another password fails at the panel's proof (-5): the console stops and the panel sees it hang up.
    const Case cases[] = {
        {"9974", "none", OSTREL_CONNECT_OK},
        {"9975", "none", OSTREL_CONNECT_PANEL_UNPROVEN},
        {"", "none", OSTREL_CONNECT_PANEL_UNPROVEN},
        {"9974", "refuse-login", OSTREL_CONNECT_LOGIN_REFUSED},
        {"9974", "impostor", OSTREL_CONNECT_PANEL_UNPROVEN},
        {"9974", "none", OSTREL_CONNECT_OK},  // the faults were one-shot
    };
    for (const Case& c : cases) {
        // Sent for "none" as well, so each case sets its own fault state before connecting.
        ASSERT_EQ(server_->control(std::string("fault ") + c.fault).text, "OK\n");
        const auto [unit, status] = connect(c.password);
        EXPECT_EQ(status, c.status) << c.password << " " << c.fault;
        // A failed login must also end in Disconnected, and not just in a failing connect result.
        if (c.status != OSTREL_CONNECT_OK) {
            EXPECT_TRUE(Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 1); }).has_value());
        }
    }
    // Proofs the panel checked: the two good logins and the refused one. The impostor never got the
    // console's proof, nor did the panel when the console held another password. (The panel counts a
    // hang-up when it notices it, which may be just after the client's events.)
    EXPECT_TRUE(statsReach([](const PanelStats& s) { return s.abandonedLogins >= 3; }));
    // Six attempts split into 2 logins, 1 refusal and 3 hang-ups: two wrong passwords and the
    // impostor. The wait above accepts 3 or more and the exact checks here then catch a surplus.
    const PanelStats s = server_->stats();
    EXPECT_EQ(s.logins, 2u);
    EXPECT_EQ(s.refusedLogins, 1u);
    EXPECT_EQ(s.abandonedLogins, 3u);
    EXPECT_EQ(s.protocolErrors, 0u);
}

// A client that speaks the protocol by hand, to try what the link library never sends.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        auto c = detector_link::net::connectTo("127.0.0.1", port, 3000);
        fd_ = std::move(c.fd);
    }
    bool send(const std::vector<std::uint8_t>& bytes) {
        return detector_link::net::sendAll(fd_.get(), bytes, 3000) == detector_link::net::IoResult::Ok;
    }
    // A closed connection, a timeout and a malformed message all give nullopt. A test that must
    // tell a close from the others uses closedByServer().
    std::optional<std::pair<wire::Header, std::vector<std::uint8_t>>> read() {
        wire::Header h;
        std::vector<std::uint8_t> payload;
        if (detector_link::net::readMessage(fd_.get(), h, payload, 3000) != detector_link::net::ReadMessageResult::Ok) {
            return std::nullopt;
        }
        return std::make_pair(h, payload);
    }
    // True when the server closed the connection (no further message).
    bool closedByServer() {
        // Asks for one more byte. Receiving it means there was another message, and a timeout
        // means the connection is still open; both give false.
        std::uint8_t b = 0;
        return detector_link::net::readExactly(fd_.get(), std::span(&b, 1), 3000) ==
               detector_link::net::IoResult::Closed;
    }

private:
    detector_link::net::Fd fd_;
};

TEST_F(LinkIntegrationTest, PanelRefusesReflectedProofsUnknownUsersAndTheOldLogin) {
    // A fixed nonce lets the test compute the proof it expects from the panel.
    wire::Nonce clientNonce{};
    clientNonce.fill(0x33);
    {
        // The panel's own proof sent back as the console's: the direction labels make it worthless.
        RawClient client(server_->port());
        // The handshake runs hello, panel proof, console proof, result. Each answer is checked for
        // its type before its payload is decoded.
        ASSERT_TRUE(client.send(wire::encode(wire::ClientHello{"ostrel", clientNonce})));
        const auto answer = client.read();
        ASSERT_TRUE(answer && answer->first.type == wire::MsgType::ServerProof);
        const auto proof = wire::decodeServerProof(answer->second);
        ASSERT_TRUE(proof);
        // Recomputed from the side label, the password, the user name and both nonces, so the
        // panel must have used every one of them.
        EXPECT_EQ(proof->mac, *wire::loginProof(wire::ProofSide::Panel, "9974", "ostrel", clientNonce, proof->nonce));
        // The panel has to bring a nonce of its own; echoing the client's would leave its share of
        // the exchange to the client.
        EXPECT_NE(proof->nonce, clientNonce);
        ASSERT_TRUE(client.send(wire::encode(wire::ClientProof{proof->mac})));
        const auto result = client.read();
        ASSERT_TRUE(result && result->first.type == wire::MsgType::LoginResult);
        // Status -1 is the refusal, and the panel closes the connection after sending it.
        EXPECT_EQ(wire::decodeLoginResult(result->second)->status, -1);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // Another user is refused before the panel proves anything.
        RawClient client(server_->port());
        ASSERT_TRUE(client.send(wire::encode(wire::ClientHello{"admin", clientNonce})));
        // The first answer is already the LoginResult, so an unknown user receives no proof
        // computed from the password.
        const auto answer = client.read();
        ASSERT_TRUE(answer && answer->first.type == wire::MsgType::LoginResult);
        EXPECT_EQ(wire::decodeLoginResult(answer->second)->status, -1);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // A version 1 client waits for a hello that never comes, and its login is a stranger to the panel.
        RawClient client(server_->port());
        auto login =
            std::vector<std::uint8_t>{'O', 'S', 'T', 'L', 1, 0, 2, 0, 39, 0, 0, 0, 6, 'o', 's', 't', 'r', 'e', 'l'};
        login.resize(login.size() + wire::kMacSize, 0);
        ASSERT_TRUE(client.send(login));
        // This is true only if not a single byte arrives before the close, so an answer of any
        // kind fails the test.
        EXPECT_TRUE(client.closedByServer());
    }
    const PanelStats s = server_->stats();
    // The reflected proof and the unknown user count as the two refusals, while the old login
    // counts as a protocol error because it does not get as far as a login attempt.
    EXPECT_EQ(s.logins, 0u);
    EXPECT_EQ(s.refusedLogins, 2u);
    EXPECT_EQ(s.protocolErrors, 1u);
}

TEST_F(LinkIntegrationTest, SetConfigIsHeldAndReportedBackWithTheGateModeReport) {
    const int unit = loggedIn();
    const auto& d = kFactoryRegisterWords;
    GateModeFields gm{};
    OSTREL_ChangeToGateMode(&gm, d.GateMode);
    // Picks a mode that surely differs from the factory one: 2 becomes 0 and anything else becomes
    // 2. Without a change the panel would send no gate mode report, and the wait below would time
    // out.
    gm.OperationMode = gm.OperationMode == 2 ? 0 : 2;
    const std::uint32_t gateMode = OSTREL_ChangeToGateMode(&gm, OSTREL_ENCODE);
    ASSERT_NE(gateMode, d.GateMode);

    OSTREL_SetConfig(unit, gateMode, d.GateTimingValue, d.GateTiming, d.ReadyTiming, d.ELTiming, d.ChargeTiming,
                     d.IRCustom, 0x41);
    // This report comes without a request; the changed gate mode triggers it.
    const auto report = Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 4); });
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->gateMode.OperationMode, gm.OperationMode);
    EXPECT_EQ(report->gateMode.AG, gm.AG);

    // The words come back only on request, so what is compared below is what the panel holds and
    // not an echo of the command.
    OSTREL_RequestConfig(unit);
    const auto status = Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 3); });
    ASSERT_TRUE(status.has_value());
    const StatusRecord& s = status->status;
    EXPECT_EQ(s.GateMode, gateMode);
    EXPECT_EQ(s.GateTimingValue, d.GateTimingValue);
    EXPECT_EQ(s.GateTiming, d.GateTiming);
    EXPECT_EQ(s.ReadyTiming, d.ReadyTiming);
    EXPECT_EQ(s.ELTiming, d.ELTiming);
    EXPECT_EQ(s.ChargeTiming, d.ChargeTiming);
    // OSTREL_SetConfig does not carry this word, so it must still have its factory value.
    EXPECT_EQ(s.ReadyCommand, d.ReadyCommand);
    EXPECT_EQ(s.IRCustom, d.IRCustom);
    EXPECT_EQ(s.Option, 0x41u);

    // The same words once more: no gate mode change, so no second report.
    OSTREL_SetConfig(unit, gateMode, d.GateTimingValue, d.GateTiming, d.ReadyTiming, d.ELTiming, d.ChargeTiming,
                     d.IRCustom, 0x41);
    OSTREL_ResetVision(unit);
    OSTREL_SetNetwork(unit, "127.0.0.2", "255.0.0.0", "0.0.0.0", "0.0.0.0", 7001);
    OSTREL_RequestConfig(unit);
    // The recorder still holds the first status report, so the predicate counts to the second.
    // That report answers the last command sent on this connection, which means the panel has
    // dealt with the commands before it and the counters below are final. The lambda is mutable
    // because it changes its own n.
    ASSERT_TRUE(Recorder::instance()
                    .waitFor(unit, [n = 0](const Event& e) mutable { return isKind(e, 3) && ++n == 2; })
                    .has_value());
    const PanelStats st = server_->stats();
    EXPECT_EQ(st.setconfig, 2u);
    // Still one report after two configurations, since the second one brought no new gate mode.
    EXPECT_EQ(st.gatemodeReports, 1u);
    EXPECT_EQ(st.requestconfig, 2u);
    EXPECT_EQ(st.resets, 1u);
    EXPECT_EQ(st.setnetwork, 1u);
    ASSERT_TRUE(server_->lastNetworkSettings().has_value());
    // The panel records the new settings while the current connection goes on working, as the
    // report after them shows.
    EXPECT_EQ(server_->lastNetworkSettings()->port, 7001);
    // The answer begins with the gate mode word: "0x" and 8 hex digits make the 10 characters
    // compared. With its terminator the string needs 11 bytes of buf.
    EXPECT_EQ(server_->control("words").text.substr(0, 10), [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", gateMode);
        return std::string(buf);
    }());
}

TEST_F(LinkIntegrationTest, FramesArriveByteForByteWithProgressBandsAndCompletion) {
    const int unit = loggedIn();
    struct Case {
        std::uint32_t option;
        std::int32_t captureMemoryTest;
        FrameKind kind;
    };
    // Each row reaches another frame kind: option 0x40 selects a dark frame, the capture memory
    // test selects the pattern, and neither gives an exposure.
    const Case cases[] = {
        {0x00, 0, FrameKind::Exposure},
        {0x40, 0, FrameKind::Dark},
        {0x00, 1, FrameKind::Pattern},
    };
    server_->setScene(Scene::Phantom);
    int completed = 0;
    for (const Case& c : cases) {
        // The end event of the previous frame would otherwise satisfy the wait below at once, and
        // its chunks would be added to the sums.
        Recorder::instance().clear();
        sendDefaults(unit, c.option);
        OSTREL_SetReadyCommand(unit, 1, 0, c.captureMemoryTest, 0, 0, 1);
        // Waits for any status other than chunk (0) and band (2), so a failed frame ends the wait
        // at once and shows up in the status check instead of running into the 20 s limit.
        const auto done = Recorder::instance().waitFor(
            unit, [](const Event& e) { return isKind(e, 11) && e.image.Status != 0 && e.image.Status != 2; }, 20s);
        ASSERT_TRUE(done.has_value()) << "no end of frame";
        ASSERT_EQ(done->image.Status, 1);
        ++completed;

        // The panel remembers what it was asked to build. A frame is fully determined by its
        // request, so building it again here gives the exact pixels that must have arrived.
        const auto request = server_->lastFrameRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->seed, 77u);
        const std::vector<std::uint16_t> expected = server_->builder().buildFrame(*request);
        ASSERT_EQ(std::memcmp(buffer_.data(), expected.data(), kRawFrameBytes), 0) << "frame differs";
        EXPECT_TRUE(guardIntact());

        // Status 0 per chunk in order, Status 2 as each 512-row band completes, Status 1 last.
        const auto events = imageEvents(unit);
        std::int32_t received = 0;
        int bands = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const ImageEventRecord& e = events[i];
            EXPECT_EQ(e.Total, static_cast<std::int32_t>(kRawFrameBytes));
            if (e.Status == 0) {
                // Each chunk must start where the previous one ended, which rules out gaps,
                // overlaps and reordering.
                EXPECT_EQ(e.Offset, received);
                received += e.Length;
                EXPECT_EQ(e.Received, received);
            } else if (e.Status == 2) {
                ++bands;
                // A band may be announced only once its bytes are in: 512 rows of 3072 two-byte
                // pixels are 3145728 bytes, so band 2 needs at least 6291456. Received may be
                // larger because a chunk can reach past the end of a band.
                EXPECT_GE(e.Received, bands * static_cast<std::int32_t>(kRawFrameBytes / kBandCount));
            } else {
                // Any other status is allowed only as the last event, so nothing may follow
                // completion.
                EXPECT_EQ(i, events.size() - 1);
                EXPECT_EQ(e.Status, 1);
                EXPECT_EQ(e.Received, e.Total);
                EXPECT_EQ(e.EndFlag, 0);
            }
        }
        EXPECT_EQ(bands, kBandCount);
        EXPECT_EQ(received, static_cast<std::int32_t>(kRawFrameBytes));
    }
    // The wait uses >= so that a surplus frame does not hang it; the equality after it then
    // reports the surplus.
    EXPECT_TRUE(statsReach([&](const PanelStats& s) { return s.framesSent >= static_cast<std::uint64_t>(completed); }));
    EXPECT_EQ(server_->stats().framesSent, static_cast<std::uint64_t>(completed));
    EXPECT_EQ(server_->stats().ready, static_cast<std::uint64_t>(completed));
}

TEST_F(LinkIntegrationTest, EveryFrameFaultFailsTheFrameThenDisconnectsWithoutStrayWrites) {
    const char* faults[] = {"drop-mid-frame", "stall-mid-frame", "malformed", "oversized", "chunk-outside-frame"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // Restores the fill in place, guard area included, so damage from one fault cannot be
        // blamed on the next.
        std::fill(buffer_.begin(), buffer_.end(), kGuardByte);
        // Each fault ends its connection, so every round logs in again. The fault is armed after
        // the login and before the ready command, so it meets the frame.
        const int unit = loggedIn();
        ASSERT_EQ(server_->control(std::string("fault ") + fault).text, "OK\n");
        sendDefaults(unit, 0);
        OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        // The slowest way to fail is silence, which the link gives up after the 1000 ms set for
        // the suite; 15 s leaves ample room.
        const auto gone = Recorder::instance().waitFor(
            unit, [](const Event& e) { return isKind(e, 1); }, 15s);
        ASSERT_TRUE(gone.has_value()) << "no Disconnected";

        const auto events = Recorder::instance().eventsOf(unit);
        std::vector<ImageEventRecord> failures;
        for (const Event& e : events) {
            if (e.kind == 11 && e.image.Status < 0) {
                failures.push_back(e.image);
            }
            if (e.kind == 11) {
                EXPECT_NE(e.image.Status, 1) << "a broken frame must never look complete";
            }
        }
        // Exactly one failure per frame: the handler must neither miss it nor be told twice, once
        // for the frame and again for the lost link.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Status, -1);
        EXPECT_LT(failures[0].Received, failures[0].Total);
        // A handler may therefore treat Disconnected as final, with the frame's failure already
        // delivered.
        EXPECT_EQ(events.back().kind, 1) << "Disconnected comes last";
        EXPECT_TRUE(guardIntact());
        EXPECT_EQ(server_->fault(), FaultMode::None) << "faults are one-shot";
    }
    // The panel keeps working after all of that.
    const int unit = loggedIn();
    sendDefaults(unit, 0);
    OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
    const auto done = Recorder::instance().waitFor(
        unit, [](const Event& e) { return isKind(e, 11) && e.image.Status == 1; }, 20s);
    EXPECT_TRUE(done.has_value());
    EXPECT_TRUE(statsReach([](const PanelStats& s) { return s.framesFailed >= 5 && s.framesSent >= 1; }));
    // One failure for each of the five faults; the good frame at the end adds none.
    EXPECT_EQ(server_->stats().framesFailed, 5u);
}

// A hostile panel floods the link in place of a frame. Each flood stops by itself at its count; the link stays
// up, delivers nothing nobody asked for, and the next frame arrives.
TEST_F(LinkIntegrationTest, FloodFaultsStopAtTheirCountAndTheLinkKeepsWorking) {
    constexpr int kCount = 500;
    struct Case {
        const char* fault;
        int abortedFrames;      // Status -2 events the flood gives
        std::uint64_t dropped;  // messages the link counts as unsolicited
    };
    // Aborts answer to a ready command and reach the handler as events. Reports that were not
    // asked for are dropped and counted. Keepalives leave no trace in either number.
    const Case cases[] = {
        {"flood-aborts", kCount, 0},
        {"flood-reports", 0, kCount},
        {"flood-keepalives", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Recorder::instance().clear();
        const int unit = loggedIn();
        // The server and the link library go on counting through all three rounds, so each round
        // compares differences with the values taken here.
        const PanelStats before = server_->stats();
        const std::uint64_t errorsBefore = detector_link::protocolErrorCount();
        ASSERT_EQ(server_->control(std::string("fault ") + c.fault + " " + std::to_string(kCount)).text, "OK\n");
        // This command sets off the flood instead of a frame. The one after it gets a real frame,
        // because the fault is used up.
        OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        // The flood is over when the next ready command's frame has arrived behind it.
        OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        const auto done = Recorder::instance().waitFor(
            unit, [](const Event& e) { return isKind(e, 11) && e.image.Status == 1; }, 20s);
        ASSERT_TRUE(done.has_value()) << "no frame after the flood";
        EXPECT_TRUE(statsReach([&](const PanelStats& s) {
            return s.framesSent > before.framesSent &&
                   s.floodMessages - before.floodMessages >= static_cast<std::uint64_t>(kCount);
        })) << "the simulator never counted the frame it sent";
        EXPECT_EQ(server_->stats().floodMessages - before.floodMessages, static_cast<std::uint64_t>(kCount));
        // Two ready commands but a single frame, since the first was answered by the flood.
        EXPECT_EQ(server_->stats().framesSent - before.framesSent, 1u);
        EXPECT_EQ(detector_link::protocolErrorCount() - errorsBefore, c.dropped);
        int aborted = 0;
        // Has to run before the report is requested further down; after that a status report would
        // be legitimate.
        for (const Event& e : Recorder::instance().eventsOf(unit)) {
            EXPECT_NE(e.kind, OSTREL_EVENT_STATUS_REPORT) << "a report nobody asked for reached the handler";
            EXPECT_NE(e.kind, OSTREL_EVENT_DISCONNECTED);
            aborted += e.kind == OSTREL_EVENT_IMAGE && e.image.Status == OSTREL_IMAGE_ABORTED;
        }
        EXPECT_EQ(aborted, c.abortedFrames);
        EXPECT_EQ(server_->fault(), FaultMode::None) << "floods are one-shot";
        // An asked-for report still arrives.
        OSTREL_RequestConfig(unit);
        EXPECT_TRUE(Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 3); }).has_value());
        EXPECT_TRUE(guardIntact());
    }
}

// A frame dripped at a few bytes a second never goes silent long enough for the silence limit; the link
// fails it at its deadline, and the simulator stops dripping after the seconds it was given.
TEST_F(LinkIntegrationTest, DrippedFrameFailsAtTheLinksFrameDeadline) {
    // The shorter deadline is in force only while this unit connects and is then put back, so
    // later tests keep the suite's values. This depends on the link taking its timeouts when it
    // connects.
    const detector_link::Timeouts saved = detector_link::currentTimeouts();
    detector_link::Timeouts t = saved;
    t.frameDeadline = 1500ms;
    detector_link::setTimeouts(t);
    const int unit = loggedIn();
    detector_link::setTimeouts(saved);
    ASSERT_EQ(server_->control("fault drip 40 20").text, "OK\n");
    // Taken before the ready command, so the measured time covers the whole life of the frame.
    const auto started = std::chrono::steady_clock::now();
    OSTREL_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
    const auto gone = Recorder::instance().waitFor(
        unit, [](const Event& e) { return isKind(e, 1); }, 15s);
    ASSERT_TRUE(gone.has_value()) << "the dripped frame never failed";
    // 10 s lies well past the deadline of 1.5 s but before the drip would end by itself, so the
    // two causes cannot be confused.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "failed at the deadline, not when the drip ended";
    std::vector<ImageEventRecord> failures;
    for (const Event& e : Recorder::instance().eventsOf(unit)) {
        if (e.kind == 11 && e.image.Status < 0) {
            failures.push_back(e.image);
        }
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Status, OSTREL_IMAGE_FAILED);
    // Some bytes must have arrived, or the frame would have failed from silence; fewer than 200
    // shows that the drip was still slow when the deadline cut it off.
    EXPECT_GT(failures[0].Received, 0);
    EXPECT_LT(failures[0].Received, 200);
    EXPECT_TRUE(guardIntact());
    EXPECT_TRUE(statsReach([](const PanelStats& s) { return s.framesFailed >= 1; }));
    EXPECT_EQ(server_->stats().framesFailed, 1u);
}

// The control channel over TCP: answers per line, an overlong line answered once, the connection survives.
TEST_F(LinkIntegrationTest, ControlChannelAnswersOverTcp) {
    auto c = net::connectTo("127.0.0.1", server_->controlPort(), 3000);
    ASSERT_EQ(c.result, net::IoResult::Ok);
    // Four lines sent in one go: a good command, 5000 characters without a break, a sticky fault
    // and quit. The channel has to find the line ends itself and pick up again after the overlong
    // line.
    const std::string request = "scene phantom\n" + std::string(5000, 'q') + "\nfault stall-mid-frame sticky\nquit\n";
    ASSERT_EQ(net::sendAll(c.fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()),
                           3000),
              net::IoResult::Ok);
    std::string answer;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{c.fd.get(), POLLIN, 0};
        // Nothing to read within 200 ms, or an interrupted poll, just leads back to the deadline
        // check, so the loop ends after about 5 s even if the server stays silent.
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n <= 0) {
            break;  // closed after quit
        }
        // TCP may split or join the answers in any way, so they are collected and compared as a
        // whole once the connection ends.
        answer.append(buf, static_cast<std::size_t>(n));
    }
    // One answer per line, in order. The long line gives a single error, however many reads the
    // server needed for it.
    EXPECT_EQ(answer, "OK\nERR line too long\nOK\nOK\n");
    EXPECT_EQ(server_->scene(), Scene::Phantom);
    EXPECT_EQ(server_->fault(), FaultMode::StallMidFrame);
    // Unlike the one-shot faults of the other tests, a sticky one stays armed.
    EXPECT_TRUE(server_->faultSticky());
}

// The real executable: reads its ports from its first line, accepts a login, ends cleanly on SIGTERM.
TEST(PanelSimulatorExecutable, StartsLogsInAndStopsOnSigterm) {
    const char* exe = std::getenv("OSTREL_PANEL_SIM");
    // An unset and an empty variable both skip the test, so the suite also runs where the
    // executable was not built.
    if (!exe || !*exe) {
        GTEST_SKIP() << "OSTREL_PANEL_SIM is not set (ctest sets it)";
    }

    SimulatorProcessOptions options;
    options.program = exe;
    options.seed = 3;
    options.startLimit = 10s;
    SimulatorProcess process;
    std::string error;
    // Kept in a variable and asserted only after stop(), so a failed start still goes through the
    // cleanup below.
    const bool started = process.start(options, &error);
    if (started) {
        // This test does not use the fixture, so it opens the network and sets the callback
        // itself, and closes the network again before it stops the process.
        OSTREL_Init_Network();
        OSTREL_NetworkCallback(&Recorder::handler);
        const int unit = OSTREL_Connect("127.0.0.1", process.port(), "ostrel", "9974", 0);
        ASSERT_GE(unit, 0);
        const auto e = Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 0); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->connect, 0);
        OSTREL_Disconnect(unit);
        // The link must be down before the network is closed and before the process gets its
        // signal, so the exit is judged without an open connection.
        EXPECT_TRUE(Recorder::instance().waitFor(unit, [](const Event& e) { return isKind(e, 1); }).has_value());
        OSTREL_Close_Network();
    }
    const std::optional<int> status = process.stop(5s);
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(status.has_value()) << "did not stop within 5 s of SIGTERM";
    // The status has the form waitpid gives. A process that SIGTERM simply killed would fail
    // WIFEXITED, so the simulator has to handle the signal and return 0 itself.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace ostrel::sim
