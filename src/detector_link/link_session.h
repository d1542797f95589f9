#pragma once
// The client side of one panel connection, without sockets: it takes the bytes the panel sent, checks them
// and turns them into events and image data. The connection thread owns one session and is the only
// caller, so the session needs no lock.
//
// Reading: readTarget() names where the next bytes belong (frame data goes straight into the image buffer);
// the caller fills some of it and calls commit(n). feed() does the same from a byte array (tests, fuzzing).
// Nothing outside the image buffer's span is ever written, and frame data is written only between events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ostrel_module.h"
#include "wire_protocol.h"

namespace ostrel::detector_link {

class SessionSink {
public:
    virtual ~SessionSink() = default;
    // One event for the console's handler; the record is valid during the call only.
    virtual void deliver(int kind, void* record) = 0;
    // Bytes for the panel (the login messages).
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    // The buffer registered now; asked once at the start of each frame. Empty: none.
    virtual std::span<std::uint8_t> imageBuffer() = 0;
};

enum class EndReason {
    None,
    ConnectFailed,  // refused, unreachable or connect timeout
    LoginRefused,   // the panel answered LoginResult != 0
    PanelUnproven,  // the panel's proof did not match: it does not know our password
    Violation,      // the panel broke the protocol
    Timeout,        // the panel fell silent when an answer or data was due
    PeerClosed,     // the panel closed the connection or the socket failed
    Cancelled,      // Disconnect / Close_Network
};

// Event 0 status values for a connection that did not come up.
inline constexpr std::int32_t kConnectOk = OSTREL_CONNECT_OK;
inline constexpr std::int32_t kConnectFailed = OSTREL_CONNECT_FAILED;
inline constexpr std::int32_t kConnectLoginRefused = OSTREL_CONNECT_LOGIN_REFUSED;
inline constexpr std::int32_t kConnectProtocolError = OSTREL_CONNECT_PROTOCOL_ERROR;
inline constexpr std::int32_t kConnectCancelled = OSTREL_CONNECT_CANCELLED;
inline constexpr std::int32_t kConnectPanelUnproven = OSTREL_CONNECT_PANEL_UNPROVEN;

class LinkSession {
public:
    // The login, as the client sees it: ClientHello sent -> the panel's proof checked -> our proof sent ->
    // LoginResult. Our proof is computed and sent only after the panel's proof matched.
    enum class Phase { NotStarted, AwaitServerProof, AwaitLoginResult, Ready, Ended };

    LinkSession(SessionSink& sink, std::string user, std::string password);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Sends the ClientHello with a fresh nonce; call once, when connected. False when no random source.
    bool start();

    std::span<std::uint8_t> readTarget();
    // n bytes of readTarget() were filled. Returns false once the session must end (see endReason()).
    bool commit(std::size_t n);
    // Runs bytes through readTarget()/commit(); stops at the first violation. Returns false when ended.
    bool feed(std::span<const std::uint8_t> bytes);

    // Ends the session and delivers its closing events exactly once: a failed event 0 if the login had not
    // completed, a failed image event for a frame in flight, then event 1. `reason` is used unless the
    // session already failed on its own.
    void finish(EndReason reason);

    Phase phase() const { return phase_; }
    EndReason endReason() const { return endReason_; }
    bool failed() const { return endReason_ != EndReason::None; }
    // True while the panel owes us bytes: a frame is open or a message is half received.
    bool awaitingData() const;

    // A command left for the panel. A report is delivered only in answer to one: RequestConfig earns one
    // ConfigReport, SetConfig one GateModeReport. Anything else the panel volunteers is dropped and counted,
    // so a misbehaving panel cannot flood the console with boxes.
    void noteSent(wire::MsgType type);
    // Messages dropped because nothing asked for them or they were out of place (not violations: the
    // connection stays up).
    std::uint64_t protocolErrors() const { return protocolErrors_; }
    // Counts FrameStarts; the connection thread times each frame from the moment this changes.
    std::uint64_t framesStarted() const { return framesStarted_; }
    bool frameOpen() const { return frameOpen_; }

private:
    enum class Part { Header, Payload, ChunkOffset, ChunkData };

    bool fail(EndReason reason);
    bool onHeader();
    bool onPayload();
    bool onServerProof(std::span<const std::uint8_t> payload);
    void forgetPassword();
    bool onChunkOffset();
    bool onChunkData();
    void startPart(Part part, std::size_t need);
    void emitImage(std::int32_t status, std::uint32_t offset, std::uint32_t length);
    void endFrame();

    SessionSink& sink_;
    std::string user_;
    std::string password_;
    Phase phase_ = Phase::NotStarted;
    wire::Nonce clientNonce_{};
    EndReason endReason_ = EndReason::None;
    bool closed_ = false;
    std::uint64_t configRequests_ = 0;   // RequestConfigs not yet answered
    std::uint64_t gateModeCredits_ = 0;  // SetConfigs not yet answered by a GateModeReport
    std::uint64_t protocolErrors_ = 0;
    std::uint64_t framesStarted_ = 0;

    // Parser.
    Part part_ = Part::Header;
    std::size_t need_ = wire::kHeaderSize;
    std::size_t have_ = 0;
    std::array<std::uint8_t, wire::kHeaderSize> header_{};
    std::array<std::uint8_t, wire::kChunkPrefixSize> chunkPrefix_{};
    std::vector<std::uint8_t> payload_;
    std::vector<std::uint8_t> discard_;
    wire::Header current_{};

    // Frame in progress.
    bool frameOpen_ = false;      // FrameStart seen, FrameEnd/FrameAbort not yet
    bool frameComplete_ = false;  // every byte received
    bool discarding_ = false;     // no usable buffer: data is read and dropped
    std::span<std::uint8_t> frameBuffer_;
    std::uint32_t total_ = 0;
    std::uint32_t received_ = 0;
    std::uint32_t chunkOffset_ = 0;
    std::uint32_t chunkLength_ = 0;
    std::uint32_t nextBandEnd_ = 0;
};

}  // namespace ostrel::detector_link
