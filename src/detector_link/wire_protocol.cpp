/*
 * Turns the link's message structs into byte vectors and back, and computes the keyed proofs used
 * at login. Encoders build a 12-byte header plus payload in one buffer, and return an empty vector
 * for values that cannot be sent. On the receiving side decodeHeader comes first, since it bounds
 * the payload length by type through payloadRange; the payload bytes then go to the decoder for
 * that type. Variable layouts are read with Reader, fixed word arrays with decodeWords. Multi-byte
 * integers go through the little-endian helpers, so host byte order does not matter.
 */
#include "wire_protocol.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

namespace ostrel::detector_link::wire {
namespace {

// A length byte, a user name of at least one byte, then the nonce: 1 + 1 + 32 = 34 bytes. The
// longest name gives 1 + 255 + 32 = 288.
constexpr std::uint32_t kClientHelloMin = 1 + 1 + kNonceSize;
constexpr std::uint32_t kClientHelloMax = 1 + kMaxString + kNonceSize;
// Four strings that may each be empty, so only their length bytes are certain, plus a two-byte
// port: 6 bytes at least and 4 * 256 + 2 = 1026 at most.
constexpr std::uint32_t kNetworkMin = 4 * 1 + 2;
constexpr std::uint32_t kNetworkMax = 4 * (1 + kMaxString) + 2;

// Allocates the whole message at its final size, with the payload zeroed. Callers write from
// kHeaderSize onwards and must fill exactly payloadLength bytes, because the header already states
// that length.
std::vector<std::uint8_t> withHeader(MsgType type, std::size_t payloadLength) {
    std::vector<std::uint8_t> out(kHeaderSize + payloadLength);
    const auto header = encodeHeader(type, static_cast<std::uint32_t>(payloadLength));
    std::memcpy(out.data(), header.data(), header.size());
    return out;
}

// The length travels in one byte, hence the 255-byte limit, counted in bytes and not characters.
// NUL is refused because Reader::str refuses it on the other end. An empty string passes; encoders
// that need text check for that themselves.
bool validString(const std::string& s) {
    return s.size() <= kMaxString && s.find('\0') == std::string::npos;
}

// Writes the length byte and the characters, leaving p just past them for the next field. The
// string must have passed validString: a size of 256 would be stored as 0 while 256 bytes were
// still copied.
void putString(std::uint8_t*& p, const std::string& s) {
    *p++ = static_cast<std::uint8_t>(s.size());
    std::memcpy(p, s.data(), s.size());
    p += s.size();
}

// Reads the payload front to back; any read past the end makes the whole decode fail.
class Reader {
public:
    // Keeps a view and no copy, so the payload must outlive the reader.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool u32(std::uint32_t& v) {
        if (!has(4)) {
            return fail();
        }
        v = getU32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    // Reads the same four bytes as u32 and reinterprets them as two's complement, so FF FF FF FF
    // becomes -1.
    bool i32(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!u32(u)) {
            return false;
        }
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (!has(2)) {
            return fail();
        }
        v = getU16(bytes_.data() + pos_);
        pos_ += 2;
        return true;
    }
    // Checks twice, once for the length byte and once for the characters it announces. With a
    // length byte of 10 and only 6 bytes left, the second check fails before anything is copied.
    bool str(std::string& s) {
        if (!has(1)) {
            return fail();
        }
        const std::size_t n = bytes_[pos_++];
        if (!has(n)) {
            return fail();
        }
        s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        if (s.find('\0') != std::string::npos) {
            return fail();
        }
        return true;
    }
    template <std::size_t N>
    bool bytes(std::array<std::uint8_t, N>& a) {
        if (!has(N)) {
            return fail();
        }
        std::memcpy(a.data(), bytes_.data() + pos_, N);
        pos_ += N;
        return true;
    }
    // Decoders call this last so that leftover bytes are refused too: a payload must be used up
    // exactly, not just be long enough.
    bool done() const { return ok_ && pos_ == bytes_.size(); }

private:
    // pos_ never passes the end, because it only advances after this check, so the unsigned
    // subtraction cannot wrap. Comparing the remainder also avoids an overflow that pos_ + n could
    // have.
    bool has(std::size_t n) const { return ok_ && bytes_.size() - pos_ >= n; }
    // Failure is sticky: once ok_ is false, has() and done() stay false, so no later read can
    // succeed on a broken payload.
    bool fail() {
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Writes N consecutive 32-bit words, signed or unsigned, in array order. The array size alone
// fixes the payload length and must match payloadRange: the 11 fields of GateModeReport give 44
// bytes.
template <typename T, std::size_t N>
std::vector<std::uint8_t> encodeWords(MsgType type, const std::array<T, N>& words) {
    auto out = withHeader(type, N * 4);
    for (std::size_t i = 0; i < N; ++i) {
        putU32(out.data() + kHeaderSize + i * 4, static_cast<std::uint32_t>(words[i]));
    }
    return out;
}

// The exact size test comes first, so the loop needs no bounds checks and words stays untouched on
// failure.
template <typename T, std::size_t N>
bool decodeWords(std::span<const std::uint8_t> payload, std::array<T, N>& words) {
    if (payload.size() != N * 4) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        words[i] = static_cast<T>(getU32(payload.data() + i * 4));
    }
    return true;
}

}  // namespace

// The raw number may match no enumerator. The cast is still well defined because MsgType has a
// fixed underlying type, and such values fall past the switch to nullopt. A new message type needs
// a case here, or decodeHeader rejects it as unknown.
std::optional<PayloadRange> payloadRange(std::uint16_t type) {
    switch (static_cast<MsgType>(type)) {
        case MsgType::LoginResult:
            return PayloadRange{4, 4};
        case MsgType::ClientHello:
            return PayloadRange{kClientHelloMin, kClientHelloMax};
        case MsgType::ServerProof:
            return PayloadRange{kNonceSize + kMacSize, kNonceSize + kMacSize};
        case MsgType::ClientProof:
            return PayloadRange{kMacSize, kMacSize};
        case MsgType::SetConfig:
            return PayloadRange{32, 32};
        case MsgType::RequestConfig:
            return PayloadRange{0, 0};
        case MsgType::SetReadyCommand:
            return PayloadRange{24, 24};
        case MsgType::ResetVision:
            return PayloadRange{0, 0};
        case MsgType::SetNetwork:
            return PayloadRange{kNetworkMin, kNetworkMax};
        case MsgType::ConfigReport:
            return PayloadRange{36, 36};
        case MsgType::GateModeReport:
            return PayloadRange{44, 44};
        case MsgType::FrameStart:
            return PayloadRange{4, 4};
        case MsgType::FrameChunk:
            // At least one data byte must follow the offset, so the range is 5 to 1048580 bytes.
            return PayloadRange{kChunkPrefixSize + 1, kMaxPayload};
        case MsgType::FrameEnd:
            return PayloadRange{0, 0};
        case MsgType::FrameAbort:
            return PayloadRange{4, 4};
        case MsgType::Keepalive:
            return PayloadRange{0, 0};
    }
    return std::nullopt;
}

// Layout by byte offset: magic at 0, version at 4, type at 6, payload length at 8. The length
// excludes these 12 bytes, and nothing is checked against payloadRange here.
std::array<std::uint8_t, kHeaderSize> encodeHeader(MsgType type, std::uint32_t payloadLength) {
    std::array<std::uint8_t, kHeaderSize> h{};
    putU32(h.data(), kMagic);
    putU16(h.data() + 4, kVersion);
    putU16(h.data() + 6, static_cast<std::uint16_t>(type));
    putU32(h.data() + 8, payloadLength);
    return h;
}

// Checks run from the most basic to the most specific: the type and length fields mean something
// only once magic and version match. Because the length is limited here, a reader can size its
// payload buffer from it; even a chunk stays just above 1 MiB.
HeaderError decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes, Header& out) {
    if (getU32(bytes.data()) != kMagic) {
        return HeaderError::BadMagic;
    }
    if (getU16(bytes.data() + 4) != kVersion) {
        return HeaderError::BadVersion;
    }
    const std::uint16_t type = getU16(bytes.data() + 6);
    const auto range = payloadRange(type);
    if (!range) {
        return HeaderError::UnknownType;
    }
    const std::uint32_t length = getU32(bytes.data() + 8);
    if (length < range->min || length > range->max) {
        return HeaderError::BadLength;
    }
    out.type = static_cast<MsgType>(type);
    out.length = length;
    return HeaderError::None;
}

std::vector<std::uint8_t> encode(const ClientHello& m) {
    if (m.user.empty() || !validString(m.user)) {
        return {};
    }
    // A 5-byte user name gives a payload of 1 + 5 + 32 = 38 bytes and a message of 50.
    auto out = withHeader(MsgType::ClientHello, 1 + m.user.size() + kNonceSize);
    std::uint8_t* p = out.data() + kHeaderSize;
    putString(p, m.user);
    std::memcpy(p, m.nonce.data(), kNonceSize);
    return out;
}

std::vector<std::uint8_t> encode(const ServerProof& m) {
    auto out = withHeader(MsgType::ServerProof, kNonceSize + kMacSize);
    std::memcpy(out.data() + kHeaderSize, m.nonce.data(), kNonceSize);
    std::memcpy(out.data() + kHeaderSize + kNonceSize, m.mac.data(), kMacSize);
    return out;
}

std::vector<std::uint8_t> encode(const ClientProof& m) {
    auto out = withHeader(MsgType::ClientProof, kMacSize);
    std::memcpy(out.data() + kHeaderSize, m.mac.data(), kMacSize);
    return out;
}

std::vector<std::uint8_t> encode(const LoginResult& m) {
    auto out = withHeader(MsgType::LoginResult, 4);
    putU32(out.data() + kHeaderSize, static_cast<std::uint32_t>(m.status));
    return out;
}

std::vector<std::uint8_t> encode(const SetConfig& m) {
    return encodeWords(MsgType::SetConfig, m.words);
}
std::vector<std::uint8_t> encode(const SetReadyCommand& m) {
    return encodeWords(MsgType::SetReadyCommand, m.fields);
}
std::vector<std::uint8_t> encode(const ConfigReport& m) {
    return encodeWords(MsgType::ConfigReport, m.words);
}
std::vector<std::uint8_t> encode(const GateModeReport& m) {
    return encodeWords(MsgType::GateModeReport, m.fields);
}

// Only string length, NUL bytes and a zero port are checked; the text is not parsed as addresses,
// and empty strings are sent as such.
std::vector<std::uint8_t> encode(const SetNetwork& m) {
    if (!validString(m.address) || !validString(m.subnetMask) || !validString(m.gateway) || !validString(m.dnsServer) ||
        m.port == 0) {
        return {};
    }
    // The 4 counts one length byte per string and the 2 is the port. This sum must match the
    // writes below, which do no bounds checks of their own.
    const std::size_t len = 4 + m.address.size() + m.subnetMask.size() + m.gateway.size() + m.dnsServer.size() + 2;
    auto out = withHeader(MsgType::SetNetwork, len);
    std::uint8_t* p = out.data() + kHeaderSize;
    putString(p, m.address);
    putString(p, m.subnetMask);
    putString(p, m.gateway);
    putString(p, m.dnsServer);
    putU16(p, m.port);
    return out;
}

std::vector<std::uint8_t> encode(const FrameStart& m) {
    auto out = withHeader(MsgType::FrameStart, 4);
    putU32(out.data() + kHeaderSize, m.total);
    return out;
}

std::vector<std::uint8_t> encode(const FrameAbort& m) {
    auto out = withHeader(MsgType::FrameAbort, 4);
    putU32(out.data() + kHeaderSize, static_cast<std::uint32_t>(m.reason));
    return out;
}

// A minimum of 0 identifies the payload-less types, since every range that starts at 0 also ends
// there. Any other type, such as LoginResult with its minimum of 4, yields an empty vector.
std::vector<std::uint8_t> encodeEmpty(MsgType type) {
    const auto range = payloadRange(static_cast<std::uint16_t>(type));
    if (!range || range->min != 0) {
        return {};
    }
    return withHeader(type, 0);
}

// The header's length covers the offset and the data, although the data is not in the returned 16
// bytes. For dataLength 1000 it says 1004, and the sender must follow with exactly 1000 bytes or
// the receiver loses its place in the stream.
std::array<std::uint8_t, kHeaderSize + kChunkPrefixSize> encodeChunkPrefix(std::uint32_t offset,
                                                                           std::uint32_t dataLength) {
    std::array<std::uint8_t, kHeaderSize + kChunkPrefixSize> out{};
    const auto header = encodeHeader(MsgType::FrameChunk, static_cast<std::uint32_t>(kChunkPrefixSize + dataLength));
    std::memcpy(out.data(), header.data(), kHeaderSize);
    putU32(out.data() + kHeaderSize, offset);
    return out;
}

// The size limits are checked before the cast to 32 bits, so the cast cannot cut the value short.
std::vector<std::uint8_t> encodeChunk(std::uint32_t offset, std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > kMaxChunkData) {
        return {};
    }
    const auto prefix = encodeChunkPrefix(offset, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The empty-name test matters when the payload is 33 bytes, a zero length byte and a nonce, which
// would otherwise parse completely.
std::optional<ClientHello> decodeClientHello(std::span<const std::uint8_t> payload) {
    ClientHello m;
    Reader r(payload);
    if (!r.str(m.user) || !r.bytes(m.nonce) || !r.done() || m.user.empty()) {
        return std::nullopt;
    }
    return m;
}

std::optional<ServerProof> decodeServerProof(std::span<const std::uint8_t> payload) {
    ServerProof m;
    Reader r(payload);
    if (!r.bytes(m.nonce) || !r.bytes(m.mac) || !r.done()) {
        return std::nullopt;
    }
    return m;
}

std::optional<ClientProof> decodeClientProof(std::span<const std::uint8_t> payload) {
    ClientProof m;
    Reader r(payload);
    if (!r.bytes(m.mac) || !r.done()) {
        return std::nullopt;
    }
    return m;
}

// Any 32-bit status is accepted; giving it a meaning is left to the caller.
std::optional<LoginResult> decodeLoginResult(std::span<const std::uint8_t> payload) {
    LoginResult m;
    Reader r(payload);
    if (!r.i32(m.status) || !r.done()) {
        return std::nullopt;
    }
    return m;
}

std::optional<SetConfig> decodeSetConfig(std::span<const std::uint8_t> payload) {
    SetConfig m;
    if (!decodeWords(payload, m.words)) {
        return std::nullopt;
    }
    return m;
}

std::optional<SetReadyCommand> decodeSetReadyCommand(std::span<const std::uint8_t> payload) {
    SetReadyCommand m;
    if (!decodeWords(payload, m.fields)) {
        return std::nullopt;
    }
    return m;
}

// The strings must be read in the order encode writes them, since only their position tells them
// apart.
std::optional<SetNetwork> decodeSetNetwork(std::span<const std::uint8_t> payload) {
    SetNetwork m;
    Reader r(payload);
    if (!r.str(m.address) || !r.str(m.subnetMask) || !r.str(m.gateway) || !r.str(m.dnsServer) || !r.u16(m.port) ||
        !r.done() || m.port == 0) {
        return std::nullopt;
    }
    return m;
}

std::optional<ConfigReport> decodeConfigReport(std::span<const std::uint8_t> payload) {
    ConfigReport m;
    if (!decodeWords(payload, m.words)) {
        return std::nullopt;
    }
    return m;
}

std::optional<GateModeReport> decodeGateModeReport(std::span<const std::uint8_t> payload) {
    GateModeReport m;
    if (!decodeWords(payload, m.fields)) {
        return std::nullopt;
    }
    return m;
}

std::optional<FrameStart> decodeFrameStart(std::span<const std::uint8_t> payload) {
    FrameStart m;
    Reader r(payload);
    if (!r.u32(m.total) || !r.done()) {
        return std::nullopt;
    }
    return m;
}

std::optional<FrameAbort> decodeFrameAbort(std::span<const std::uint8_t> payload) {
    FrameAbort m;
    Reader r(payload);
    if (!r.i32(m.reason) || !r.done()) {
        return std::nullopt;
    }
    return m;
}

// Bounds are tested before the offset is read. The offset is passed on as received, without
// comparing it to the total from FrameStart, so that bound is the caller's to keep. The data stays
// valid only as long as the payload buffer.
std::optional<FrameChunkView> decodeFrameChunk(std::span<const std::uint8_t> payload) {
    if (payload.size() <= kChunkPrefixSize || payload.size() > kMaxPayload) {
        return std::nullopt;
    }
    return FrameChunkView{getU32(payload.data()), payload.subspan(kChunkPrefixSize)};
}

bool decodeEmpty(std::span<const std::uint8_t> payload) {
    return payload.empty();
}

// Both ends must feed the same bytes in the same order, client nonce before server nonce whichever
// side is proving, or the MACs differ. The length byte keeps the boundary between name and nonces
// unambiguous, and is why a name over 255 bytes also gives nullopt.
std::optional<Mac> loginProof(ProofSide side, const std::string& password, const std::string& user,
                              std::span<const std::uint8_t, kNonceSize> clientNonce,
                              std::span<const std::uint8_t, kNonceSize> serverNonce) {
    // The final call writes crypto_auth_hmacsha256_BYTES bytes into mac, so the array must be
    // exactly that size.
    static_assert(crypto_auth_hmacsha256_BYTES == kMacSize);
    // The labels differ in their ninth byte, so no panel proof input can equal a console proof input.
    static constexpr std::string_view kPanelLabel = "OSTL v2 panel proof";
    static constexpr std::string_view kConsoleLabel = "OSTL v2 console proof";
    // sodium_init may be called repeatedly: it returns 1 when already initialised, so only a
    // negative value is a failure.
    if (user.size() > kMaxString || sodium_init() < 0) {
        return std::nullopt;
    }
    const std::string_view label = side == ProofSide::Panel ? kPanelLabel : kConsoleLabel;
    const auto userLength = static_cast<unsigned char>(user.size());
    Mac mac{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()), label.size());
    crypto_auth_hmacsha256_update(&state, &userLength, 1);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(user.data()), user.size());
    crypto_auth_hmacsha256_update(&state, clientNonce.data(), clientNonce.size());
    crypto_auth_hmacsha256_update(&state, serverNonce.data(), serverNonce.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    // The state is derived from the password. sodium_memzero is used because a plain memset just
    // before return could be optimised away.
    sodium_memzero(&state, sizeof state);
    return mac;
}

// sodium_memcmp reports only equal (0) or different (-1), with no ordering as memcmp has.
bool macEqual(std::span<const std::uint8_t, kMacSize> a, std::span<const std::uint8_t, kMacSize> b) {
    return sodium_memcmp(a.data(), b.data(), kMacSize) == 0;
}

// libsodium has to be initialised before its random source is used, and this may run before any
// loginProof call, so it does its own check.
std::optional<Nonce> randomNonce() {
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    Nonce nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

}  // namespace ostrel::detector_link::wire
