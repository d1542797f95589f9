#pragma once
// Messages of the panel link (docs/protocol.md), shared by the client and the simulated panel.
// Pure functions: no sockets, no allocation beyond the returned vectors. Every decode checks every length
// and returns std::nullopt for anything malformed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_geometry.h"

namespace ostrel::detector_link::wire {

inline constexpr std::uint32_t kMagic = 0x4C54534Fu;  // "OSTL" on the wire
inline constexpr std::uint16_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kNonceSize = 32;
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kMaxString = 255;
inline constexpr std::size_t kMaxChunkData = 1u << 20;
inline constexpr std::size_t kChunkPrefixSize = 4;  // the offset in front of a chunk's data
inline constexpr std::size_t kMaxPayload = kChunkPrefixSize + kMaxChunkData;
// Written out as the protocol document gives them; the console's frame sizes must agree.
inline constexpr std::uint32_t kFrameBytes = 18'874'368;
inline constexpr std::uint32_t kBandBytes = 512u * 3072u * 2u;
static_assert(kFrameBytes == ostrel::kRawFrameBytes);
static_assert(kBandBytes == std::size_t{ostrel::kBandRows} * ostrel::kFrameWidth * 2);

// 0x0001 and 0x0002 carried the version 1 login (the panel spoke first); they are unknown types now.
enum class MsgType : std::uint16_t {
    LoginResult = 0x0003,
    ClientHello = 0x0004,
    ServerProof = 0x0005,
    ClientProof = 0x0006,
    SetConfig = 0x0010,
    RequestConfig = 0x0011,
    SetReadyCommand = 0x0012,
    ResetVision = 0x0013,
    SetNetwork = 0x0014,
    ConfigReport = 0x0020,
    GateModeReport = 0x0021,
    FrameStart = 0x0030,
    FrameChunk = 0x0031,
    FrameEnd = 0x0032,
    FrameAbort = 0x0033,
    Keepalive = 0x007F,
};

enum class HeaderError { None, BadMagic, BadVersion, UnknownType, BadLength };

struct Header {
    MsgType type = MsgType::Keepalive;
    std::uint32_t length = 0;  // payload bytes
};

struct PayloadRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

// Allowed payload lengths of a known type; nullopt for an unknown type value.
std::optional<PayloadRange> payloadRange(std::uint16_t type);

std::array<std::uint8_t, kHeaderSize> encodeHeader(MsgType type, std::uint32_t payloadLength);
// Checks magic, version, type and the payload length for that type. `out` is set only on success.
HeaderError decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes, Header& out);

// --- message bodies --------------------------------------------------------------------------------------

using Nonce = std::array<std::uint8_t, kNonceSize>;
using Mac = std::array<std::uint8_t, kMacSize>;

struct ClientHello {
    std::string user;
    Nonce nonce{};  // the client's, fresh for every connection
    bool operator==(const ClientHello&) const = default;
};
struct ServerProof {
    Nonce nonce{};  // the server's, fresh for every connection
    Mac mac{};      // loginProof(ProofSide::Panel, ...)
    bool operator==(const ServerProof&) const = default;
};
struct ClientProof {
    Mac mac{};  // loginProof(ProofSide::Console, ...)
    bool operator==(const ClientProof&) const = default;
};
struct LoginResult {
    std::int32_t status = 0;  // 0 accepted, -1 refused
    bool operator==(const LoginResult&) const = default;
};
struct SetConfig {
    std::array<std::uint32_t, 8> words{};  // GateMode ... IRCustom, Option
    bool operator==(const SetConfig&) const = default;
};
struct SetReadyCommand {
    std::array<std::int32_t, 6> fields{};  // LED_RSV1, LED_RSV0, CaptureMemoryTest, ACT, HSM, ReadyToStart
    bool operator==(const SetReadyCommand&) const = default;
};
struct SetNetwork {
    std::string address, subnetMask, gateway, dnsServer;
    std::uint16_t port = 0;
    bool operator==(const SetNetwork&) const = default;
};
struct ConfigReport {
    std::array<std::uint32_t, 9> words{};  // report order, ReadyCommand before IRCustom
    bool operator==(const ConfigReport&) const = default;
};
struct GateModeReport {
    std::array<std::int32_t, 11> fields{};  // GateModeFields order
    bool operator==(const GateModeReport&) const = default;
};
struct FrameStart {
    std::uint32_t total = 0;
    bool operator==(const FrameStart&) const = default;
};
struct FrameAbort {
    std::int32_t reason = 0;
    bool operator==(const FrameAbort&) const = default;
};
// A received chunk: a view into the caller's payload bytes.
struct FrameChunkView {
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> data;
};

// encode(...) returns the whole message, header included. Strings longer than kMaxString, an empty user
// name, a NUL inside a string or a port of 0 give an empty vector (nothing valid to send).
std::vector<std::uint8_t> encode(const ClientHello& m);
std::vector<std::uint8_t> encode(const ServerProof& m);
std::vector<std::uint8_t> encode(const ClientProof& m);
std::vector<std::uint8_t> encode(const LoginResult& m);
std::vector<std::uint8_t> encode(const SetConfig& m);
std::vector<std::uint8_t> encode(const SetReadyCommand& m);
std::vector<std::uint8_t> encode(const SetNetwork& m);
std::vector<std::uint8_t> encode(const ConfigReport& m);
std::vector<std::uint8_t> encode(const GateModeReport& m);
std::vector<std::uint8_t> encode(const FrameStart& m);
std::vector<std::uint8_t> encode(const FrameAbort& m);
// Messages without a payload: RequestConfig, ResetVision, FrameEnd, Keepalive.
std::vector<std::uint8_t> encodeEmpty(MsgType type);
// Header and offset of a chunk, so a sender can write the data from its own buffer without a copy.
// dataLength must be 1..kMaxChunkData.
std::array<std::uint8_t, kHeaderSize + kChunkPrefixSize> encodeChunkPrefix(std::uint32_t offset,
                                                                           std::uint32_t dataLength);
// Whole chunk message in one vector (tests, small senders).
std::vector<std::uint8_t> encodeChunk(std::uint32_t offset, std::span<const std::uint8_t> data);

// Decoders take the payload only (the bytes after the header).
std::optional<ClientHello> decodeClientHello(std::span<const std::uint8_t> payload);
std::optional<ServerProof> decodeServerProof(std::span<const std::uint8_t> payload);
std::optional<ClientProof> decodeClientProof(std::span<const std::uint8_t> payload);
std::optional<LoginResult> decodeLoginResult(std::span<const std::uint8_t> payload);
std::optional<SetConfig> decodeSetConfig(std::span<const std::uint8_t> payload);
std::optional<SetReadyCommand> decodeSetReadyCommand(std::span<const std::uint8_t> payload);
std::optional<SetNetwork> decodeSetNetwork(std::span<const std::uint8_t> payload);
std::optional<ConfigReport> decodeConfigReport(std::span<const std::uint8_t> payload);
std::optional<GateModeReport> decodeGateModeReport(std::span<const std::uint8_t> payload);
std::optional<FrameStart> decodeFrameStart(std::span<const std::uint8_t> payload);
std::optional<FrameAbort> decodeFrameAbort(std::span<const std::uint8_t> payload);
std::optional<FrameChunkView> decodeFrameChunk(std::span<const std::uint8_t> payload);
// For the payload-less types: true when the payload is empty.
bool decodeEmpty(std::span<const std::uint8_t> payload);

// Who proves knowledge of the password. Each side has its own label in the MAC input, so a proof made by
// one side is never valid as the other's (a proof cannot be reflected back).
enum class ProofSide { Panel, Console };

// HMAC-SHA-256 keyed with the password bytes over: the side's label, the user name as a string (length
// byte first), the client's nonce, the server's nonce. nullopt only when libsodium cannot start.
std::optional<Mac> loginProof(ProofSide side, const std::string& password, const std::string& user,
                              std::span<const std::uint8_t, kNonceSize> clientNonce,
                              std::span<const std::uint8_t, kNonceSize> serverNonce);
// Constant-time comparison; every received proof is checked with it.
bool macEqual(std::span<const std::uint8_t, kMacSize> a, std::span<const std::uint8_t, kMacSize> b);
// A fresh nonce from libsodium's random source; nullopt when it cannot start (then no login is possible).
std::optional<Nonce> randomNonce();

// Little-endian helpers.
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace ostrel::detector_link::wire
