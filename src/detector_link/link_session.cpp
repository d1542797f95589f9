/*
 * Turns the panel's byte stream into login steps and events for the sink, without touching a
 * socket. The caller asks readTarget() where the next bytes go, puts them there and reports the
 * count to commit(); a part that is full is checked and decides which part comes next. A message
 * is a header and a payload, but a FrameChunk has its offset read first so that its pixels can
 * land directly in the image buffer. start() must come before any bytes, and finish() sends the
 * closing events. After a failure no more bytes are taken.
 */
#include "link_session.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "ostrel_module.h"

namespace ostrel::detector_link {
namespace {

constexpr std::size_t kDiscardBytes = 64 * 1024;

// The message types a panel may send; onHeader ends the session on the rest, including those only
// this side sends.
bool serverToClient(wire::MsgType t) {
    switch (t) {
        case wire::MsgType::ServerProof:
        case wire::MsgType::LoginResult:
        case wire::MsgType::ConfigReport:
        case wire::MsgType::GateModeReport:
        case wire::MsgType::FrameStart:
        case wire::MsgType::FrameChunk:
        case wire::MsgType::FrameEnd:
        case wire::MsgType::FrameAbort:
        case wire::MsgType::Keepalive:
            return true;
        default:
            return false;
    }
}

// Timeouts and lost connections during the login fall to the default and are told as a protocol
// error.
std::int32_t connectStatus(EndReason reason) {
    switch (reason) {
        case EndReason::ConnectFailed:
            return kConnectFailed;
        case EndReason::LoginRefused:
            return kConnectLoginRefused;
        case EndReason::PanelUnproven:
            return kConnectPanelUnproven;
        case EndReason::Cancelled:
            return kConnectCancelled;
        default:
            return kConnectProtocolError;
    }
}

}  // namespace

LinkSession::LinkSession(SessionSink& sink, std::string user, std::string password)
    : sink_(sink), user_(std::move(user)), password_(std::move(password)) {}

LinkSession::~LinkSession() {
    forgetPassword();
}

// clear() alone would leave the characters in memory; sodium_memzero is a wipe the compiler may
// not optimise away.
void LinkSession::forgetPassword() {
    if (!password_.empty()) {
        sodium_memzero(password_.data(), password_.size());
    }
    password_.clear();
}

bool LinkSession::start() {
    if (phase_ != Phase::NotStarted || failed()) {
        return false;
    }
    const auto nonce = wire::randomNonce();
    if (!nonce) {
        return fail(EndReason::Violation);
    }
    clientNonce_ = *nonce;
    const auto bytes = wire::encode(wire::ClientHello{user_, clientNonce_});
    if (bytes.empty()) {
        return fail(EndReason::Violation);  // a user name the protocol cannot carry
    }
    phase_ = Phase::AwaitServerProof;
    sink_.send(bytes);
    return true;
}

// Call it for a command before its bytes can go out. Two RequestConfig sent let two ConfigReports
// through; a third is dropped and counted.
void LinkSession::noteSent(wire::MsgType type) {
    if (type == wire::MsgType::RequestConfig) {
        ++configRequests_;
    }
    if (type == wire::MsgType::SetConfig) {
        ++gateModeCredits_;
    }
}

// A header with 3 bytes in already counts as owed data, so a panel that stops there runs into the
// silence limit.
bool LinkSession::awaitingData() const {
    return phase_ != Phase::Ended && (frameOpen_ || have_ > 0 || part_ != Part::Header);
}

void LinkSession::startPart(Part part, std::size_t need) {
    part_ = part;
    need_ = need;
    have_ = 0;
}

std::span<std::uint8_t> LinkSession::readTarget() {
    if (phase_ == Phase::Ended || failed()) {
        return {};
    }
    const std::size_t left = need_ - have_;
    switch (part_) {
        case Part::Header:
            return std::span(header_).subspan(have_, left);
        case Part::ChunkOffset:
            return std::span(chunkPrefix_).subspan(have_, left);
        case Part::Payload:
            return std::span(payload_).subspan(have_, left);
        case Part::ChunkData:
            if (discarding_) {
                // A dropped chunk larger than 65536 bytes is read in several rounds over the same
                // scratch memory.
                return std::span(discard_).first(std::min(left, discard_.size()));
            }
            // With chunkOffset_ 4096 and 1000 bytes of the chunk in, the next byte goes to 5096.
            // onChunkOffset has checked that the whole chunk fits.
            return frameBuffer_.subspan(std::size_t{chunkOffset_} + have_, left);
    }
    return {};
}

// Returns false so that callers can return it directly. The first reason stays, and later ones do
// not replace it.
bool LinkSession::fail(EndReason reason) {
    if (endReason_ == EndReason::None) {
        endReason_ = reason;
    }
    return false;
}

bool LinkSession::commit(std::size_t n) {
    if (phase_ == Phase::Ended || failed()) {
        return false;
    }
    have_ += std::min(n, need_ - have_);
    if (have_ < need_) {
        return true;
    }
    switch (part_) {
        case Part::Header:
            return onHeader();
        case Part::Payload:
            return onPayload();
        case Part::ChunkOffset:
            return onChunkOffset();
        case Part::ChunkData:
            return onChunkData();
    }
    return true;
}

// For bytes already in memory: splits them along the parts, since a block may end inside a header
// or hold several messages.
bool LinkSession::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto target = readTarget();
        if (target.empty()) {
            return false;
        }
        const std::size_t n = std::min(target.size(), bytes.size());
        std::memcpy(target.data(), bytes.data(), n);
        bytes = bytes.subspan(n);
        if (!commit(n)) {
            return false;
        }
    }
    return !failed() && phase_ != Phase::Ended;
}

bool LinkSession::onHeader() {
    if (wire::decodeHeader(header_, current_) != wire::HeaderError::None) {
        return fail(EndReason::Violation);
    }
    if (!serverToClient(current_.type)) {
        return fail(EndReason::Violation);
    }
    // Before the login completes only the handshake may arrive; a refusal may come before the proof.
    const bool handshake = current_.type == wire::MsgType::ServerProof || current_.type == wire::MsgType::LoginResult;
    if (phase_ == Phase::NotStarted) {
        return fail(EndReason::Violation);
    }
    if (phase_ == Phase::AwaitServerProof && !handshake) {
        return fail(EndReason::Violation);
    }
    if (phase_ == Phase::AwaitLoginResult && current_.type != wire::MsgType::LoginResult) {
        return fail(EndReason::Violation);
    }
    if (phase_ == Phase::Ready && handshake) {
        return fail(EndReason::Violation);
    }
    if (current_.type == wire::MsgType::FrameChunk) {
        startPart(Part::ChunkOffset, wire::kChunkPrefixSize);
        return true;
    }
    // An empty payload is handled at once: as a part of length 0 it would make readTarget return
    // an empty span, which the reader takes for the end of the session.
    if (current_.length == 0) {
        payload_.clear();
        return onPayload();
    }
    payload_.resize(current_.length);  // at most 44 bytes for the types a client accepts
    startPart(Part::Payload, current_.length);
    return true;
}

void LinkSession::emitImage(std::int32_t status, std::uint32_t offset, std::uint32_t length) {
    ImageEventRecord r{status,
                       static_cast<std::int32_t>(total_),
                       static_cast<std::int32_t>(offset),
                       static_cast<std::int32_t>(length),
                       static_cast<std::int32_t>(received_),
                       0};
    sink_.deliver(OSTREL_EVENT_IMAGE, &r);
}

void LinkSession::endFrame() {
    frameOpen_ = false;
    frameComplete_ = false;
    discarding_ = false;
    frameBuffer_ = {};
    discard_ = {};
}

bool LinkSession::onPayload() {
    const std::span<const std::uint8_t> p(payload_);
    // The next header is set up before this message is handled, so a message that is accepted
    // leaves the session ready to read on. p still views payload_, which stays as it is until that
    // header is in.
    startPart(Part::Header, wire::kHeaderSize);
    switch (current_.type) {
        case wire::MsgType::ServerProof:
            return onServerProof(p);
        case wire::MsgType::LoginResult: {
            const auto result = wire::decodeLoginResult(p);
            if (!result) {
                return fail(EndReason::Violation);
            }
            // Refusal is looked at before the phase: it counts even before the proof, while an
            // acceptance at that point is a violation.
            if (result->status != 0) {
                return fail(EndReason::LoginRefused);
            }
            if (phase_ != Phase::AwaitLoginResult) {
                return fail(EndReason::Violation);  // "accepted" from a panel that has not proved itself
            }
            phase_ = Phase::Ready;
            std::int32_t status = kConnectOk;
            sink_.deliver(OSTREL_EVENT_CONNECT_RESULT, &status);
            return true;
        }
        case wire::MsgType::ConfigReport: {
            const auto report = wire::decodeConfigReport(p);
            if (!report) {
                return fail(EndReason::Violation);
            }
            // A well-formed report that nothing asked for costs only a count; a malformed one has
            // already ended the session above.
            if (configRequests_ == 0) {
                ++protocolErrors_;
                return true;
            }
            --configRequests_;
            const auto& w = report->words;
            StatusRecord r{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
            sink_.deliver(OSTREL_EVENT_STATUS_REPORT, &r);
            return true;
        }
        case wire::MsgType::GateModeReport: {
            const auto report = wire::decodeGateModeReport(p);
            if (!report) {
                return fail(EndReason::Violation);
            }
            if (gateModeCredits_ == 0) {
                ++protocolErrors_;
                return true;
            }
            --gateModeCredits_;
            const auto& f = report->fields;
            GateModeFields r{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
            sink_.deliver(OSTREL_EVENT_GATEMODE_REPORT, &r);
            return true;
        }
        case wire::MsgType::FrameStart: {
            const auto start = wire::decodeFrameStart(p);
            if (!start || frameOpen_ || start->total != wire::kFrameBytes) {
                return fail(EndReason::Violation);
            }
            frameOpen_ = true;
            ++framesStarted_;
            frameComplete_ = false;
            total_ = start->total;
            received_ = 0;
            nextBandEnd_ = wire::kBandBytes;
            // The buffer is fetched once per frame. If it is missing or too small, the frame is
            // reported aborted now but still read to its end, since the next header can only be
            // found after its bytes.
            frameBuffer_ = sink_.imageBuffer();
            discarding_ = frameBuffer_.size() < total_;
            if (discarding_) {
                frameBuffer_ = {};
                discard_.resize(kDiscardBytes);
                emitImage(OSTREL_IMAGE_ABORTED, 0, 0);
            }
            return true;
        }
        case wire::MsgType::FrameEnd:
            if (!wire::decodeEmpty(p) || !frameOpen_ || !frameComplete_) {
                return fail(EndReason::Violation);
            }
            // No event is due: the last chunk has told the outcome, or FrameStart has if the frame
            // is being discarded.
            endFrame();
            return true;
        case wire::MsgType::FrameAbort: {
            const auto abort = wire::decodeFrameAbort(p);
            if (!abort) {
                return fail(EndReason::Violation);
            }
            if (!frameOpen_) {
                ++protocolErrors_;  // nothing to abort
            }
            // A complete frame has had its OSTREL_IMAGE_DATA and a discarded one its abort, so
            // neither gets a second ending.
            if (frameOpen_ && !frameComplete_ && !discarding_) {
                emitImage(OSTREL_IMAGE_ABORTED, received_, 0);
            }
            endFrame();
            return true;
        }
        case wire::MsgType::Keepalive:
            return wire::decodeEmpty(p) ? true : fail(EndReason::Violation);
        default:
            return fail(EndReason::Violation);
    }
}

bool LinkSession::onServerProof(std::span<const std::uint8_t> payload) {
    const auto proof = wire::decodeServerProof(payload);
    if (!proof) {
        return fail(EndReason::Violation);
    }
    auto expected = wire::loginProof(wire::ProofSide::Panel, password_, user_, clientNonce_, proof->nonce);
    if (!expected) {
        forgetPassword();
        return fail(EndReason::Violation);
    }
    const bool proven = wire::macEqual(proof->mac, *expected);
    sodium_memzero(expected->data(), expected->size());
    if (!proven) {
        // Nothing computed from the password leaves for a peer that could not prove it knows it.
        forgetPassword();
        return fail(EndReason::PanelUnproven);
    }
    const auto mine = wire::loginProof(wire::ProofSide::Console, password_, user_, clientNonce_, proof->nonce);
    // The last use of the password is over, so it is wiped before the outcome of the login is
    // known.
    forgetPassword();
    if (!mine) {
        return fail(EndReason::Violation);
    }
    phase_ = Phase::AwaitLoginResult;
    sink_.send(wire::encode(wire::ClientProof{*mine}));
    return true;
}

bool LinkSession::onChunkOffset() {
    chunkOffset_ = wire::getU32(chunkPrefix_.data());
    chunkLength_ = current_.length - static_cast<std::uint32_t>(wire::kChunkPrefixSize);
    // Chunks must follow without gap or overlap: with 8192 bytes received, only offset 8192 is
    // accepted. So received_ also tells how far the buffer is filled from its start.
    if (!frameOpen_ || frameComplete_ || chunkOffset_ != received_) {
        return fail(EndReason::Violation);
    }
    // Added in 64 bits, because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look small.
    const std::uint64_t end = std::uint64_t{chunkOffset_} + chunkLength_;
    if (end > total_) {
        return fail(EndReason::Violation);
    }
    if (!discarding_ && end > frameBuffer_.size()) {
        return fail(EndReason::Violation);
    }
    startPart(Part::ChunkData, chunkLength_);
    return true;
}

bool LinkSession::onChunkData() {
    startPart(Part::Header, wire::kHeaderSize);
    received_ += chunkLength_;
    // Equality is enough, since onChunkOffset has refused chunks that run past total_.
    if (received_ == total_) {
        frameComplete_ = true;
    }
    if (discarding_) {
        return true;
    }
    emitImage(OSTREL_IMAGE_PROGRESS, chunkOffset_, chunkLength_);
    // One chunk can finish several bands. If a band were 100 bytes, going from 90 to 250 would
    // emit two BAND events and leave nextBandEnd_ at 300.
    while (nextBandEnd_ <= received_ && nextBandEnd_ <= total_) {
        emitImage(OSTREL_IMAGE_BAND, chunkOffset_, chunkLength_);
        nextBandEnd_ += wire::kBandBytes;
    }
    if (frameComplete_) {
        emitImage(OSTREL_IMAGE_DATA, chunkOffset_, chunkLength_);
    }
    return true;
}

// Sends the closing events once, with OSTREL_EVENT_DISCONNECTED last. A session that never reached
// Ready gets its one connect result here, since onPayload delivers that only on success.
void LinkSession::finish(EndReason reason) {
    if (closed_) {
        return;
    }
    closed_ = true;
    // A failure the session found itself outranks the caller's reason.
    const EndReason why = endReason_ != EndReason::None ? endReason_ : reason;
    if (phase_ != Phase::Ready) {
        std::int32_t status = connectStatus(why);
        sink_.deliver(OSTREL_EVENT_CONNECT_RESULT, &status);
    } else if (frameOpen_ && !frameComplete_ && !discarding_) {
        // A stop from this side in mid-frame reads as aborted, any other end as failed; received_
        // tells how much had arrived.
        emitImage(why == EndReason::Cancelled ? OSTREL_IMAGE_ABORTED : OSTREL_IMAGE_FAILED, received_, 0);
    }
    endFrame();
    phase_ = Phase::Ended;
    sink_.deliver(OSTREL_EVENT_DISCONNECTED, nullptr);
}

}  // namespace ostrel::detector_link
