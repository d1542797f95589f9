// Message encoding: every message survives encode/decode, headers and payloads that break the rules are
// refused, and the login proofs are real HMACs over both nonces, different for each side.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "wire_protocol.h"

namespace ostrel::detector_link::wire {
namespace {

// Returns a view, not a copy, so the message must outlive it. The message must hold at least
// kHeaderSize bytes, or subspan is undefined.
std::span<const std::uint8_t> payloadOf(const std::vector<std::uint8_t>& message) {
    return std::span(message).subspan(kHeaderSize);
}

// The fixed-size span also needs a full header in the message. The check is non-fatal, so a header
// is returned even when decoding fails.
Header headerOf(const std::vector<std::uint8_t>& message) {
    Header h;
    EXPECT_EQ(decodeHeader(std::span<const std::uint8_t, kHeaderSize>(message.data(), kHeaderSize), h),
              HeaderError::None);
    return h;
}

template <typename Message, typename Decode>
void expectRoundTrip(const Message& m, MsgType type, Decode decode) {
    const auto bytes = encode(m);
    // encode reports a refused message with an empty vector. This stops the test before headerOf
    // and payloadOf would reach past its end.
    ASSERT_GE(bytes.size(), kHeaderSize);
    const Header h = headerOf(bytes);
    EXPECT_EQ(h.type, type);
    // The length field counts the payload alone, without the header.
    EXPECT_EQ(h.length, bytes.size() - kHeaderSize);
    const auto back = decode(payloadOf(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
}

TEST(WireProtocol, MessagesRoundTrip) {
    ClientHello hello{"ostrel", {}};
    for (std::size_t i = 0; i < kNonceSize; ++i) {
        // Gives each position a different value, from 1 up to 31 * 7 + 1 = 218, so shifted or
        // reordered bytes cannot compare equal.
        hello.nonce[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    expectRoundTrip(hello, MsgType::ClientHello, decodeClientHello);
    // 255 characters is the longest name accepted; 256 is refused in MalformedPayloadsAreRefused.
    expectRoundTrip(ClientHello{std::string(255, 'u'), {}}, MsgType::ClientHello, decodeClientHello);
    ServerProof proof;
    for (std::size_t i = 0; i < kNonceSize; ++i) {
        proof.nonce[i] = static_cast<std::uint8_t>(i);
    }
    proof.mac.fill(0xAB);  // nonce and mac must not trade places
    expectRoundTrip(proof, MsgType::ServerProof, decodeServerProof);
    ClientProof answer;
    answer.mac.fill(0x5C);
    // Makes the last byte differ from the fill, so a copy that ends early or repeats a byte is
    // noticed.
    answer.mac[31] = 0x01;
    expectRoundTrip(answer, MsgType::ClientProof, decodeClientProof);
    expectRoundTrip(LoginResult{-1}, MsgType::LoginResult, decodeLoginResult);
    expectRoundTrip(SetConfig{{0x50000067u, 2, 3, 4, 5, 6, 0xFFFFFFFEu, 0x40}}, MsgType::SetConfig, decodeSetConfig);
    expectRoundTrip(SetReadyCommand{{1, 0, 1, -1, 0, 1}}, MsgType::SetReadyCommand, decodeSetReadyCommand);
    // Unlike the user name in ClientHello, a text here may be empty. The row also takes the
    // longest text tried and the highest port.
    expectRoundTrip(SetNetwork{"127.0.0.1", "255.255.255.0", "", std::string(255, 'd'), 65535}, MsgType::SetNetwork,
                    decodeSetNetwork);
    expectRoundTrip(ConfigReport{{1, 2, 3, 4, 5, 6, 7, 8, 0x80000000u}}, MsgType::ConfigReport, decodeConfigReport);
    expectRoundTrip(GateModeReport{{0, 1, 2, 0, 1, 1, 0, 0, 0, -1, 7}}, MsgType::GateModeReport, decodeGateModeReport);
    expectRoundTrip(FrameStart{kFrameBytes}, MsgType::FrameStart, decodeFrameStart);
    expectRoundTrip(FrameAbort{-7}, MsgType::FrameAbort, decodeFrameAbort);
}

// Round trips pass with any byte order as long as both directions agree, so this test pins the
// actual bytes. The header is four magic bytes, a two-byte version, a two-byte type and a
// four-byte length, here 8 words * 4 = 32.
TEST(WireProtocol, IntegersAreLittleEndianOnTheWire) {
    const auto bytes = encode(SetConfig{{0x11223344u, 0, 0, 0, 0, 0, 0, 0}});
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + kHeaderSize);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{'O', 'S', 'T', 'L', 2, 0, 0x10, 0, 32, 0, 0, 0}));
    EXPECT_EQ(bytes[kHeaderSize], 0x44);
    EXPECT_EQ(bytes[kHeaderSize + 3], 0x11);
}

TEST(WireProtocol, ChunkCarriesOffsetAndData) {
    const std::vector<std::uint8_t> data{9, 8, 7};
    const auto bytes = encodeChunk(0x01020304u, data);
    // Four offset bytes plus three data bytes.
    EXPECT_EQ(headerOf(bytes).length, 7u);
    const auto view = decodeFrameChunk(payloadOf(bytes));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->offset, 0x01020304u);
    EXPECT_EQ(std::vector<std::uint8_t>(view->data.begin(), view->data.end()), data);
    // An empty chunk and one that is a byte too long are both reported by an empty vector, while
    // exactly kMaxChunkData bytes still encode.
    EXPECT_TRUE(encodeChunk(0, {}).empty());
    EXPECT_TRUE(encodeChunk(0, std::vector<std::uint8_t>(kMaxChunkData + 1)).empty());
    EXPECT_FALSE(encodeChunk(0, std::vector<std::uint8_t>(kMaxChunkData)).empty());
}

TEST(WireProtocol, HeadersThatBreakTheRulesAreRefused) {
    const auto valid = encodeHeader(MsgType::FrameChunk, 100);
    const struct {
        const char* what;
        // Byte offset in the header where the replacement starts: 0 for magic, 4 for version, 6
        // for type, 8 for length. The length bytes are little-endian, so 05 00 10 00 means
        // 0x00100005 = 1048581.
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        HeaderError expected;
    } cases[] = {
        {"magic", 0, {'X'}, HeaderError::BadMagic},
        {"version 1 (the panel spoke first)", 4, {1, 0}, HeaderError::BadVersion},
        {"version 3", 4, {3, 0}, HeaderError::BadVersion},
        {"version 0", 4, {0, 0}, HeaderError::BadVersion},
        {"unknown type", 6, {0x99, 0}, HeaderError::UnknownType},
        {"type 0", 6, {0, 0}, HeaderError::UnknownType},
        {"version 1 Hello", 6, {1, 0}, HeaderError::UnknownType},
        {"version 1 Login", 6, {2, 0}, HeaderError::UnknownType},
        {"chunk too large", 8, {0x05, 0x00, 0x10, 0x00}, HeaderError::BadLength},
        {"chunk length 4 (no data)", 8, {4, 0, 0, 0}, HeaderError::BadLength},
        {"huge length", 8, {0xFF, 0xFF, 0xFF, 0xFF}, HeaderError::BadLength},
    };
    for (const auto& c : cases) {
        // Starts from a fresh valid header for each case, so only one rule is broken at a time and
        // the expected error is unambiguous.
        auto bytes = valid;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
        // Preset to a length that occurs in none of the cases, so a decoder that writes the header
        // before it has checked everything is caught.
        Header h{MsgType::Keepalive, 12345};
        EXPECT_EQ(decodeHeader(bytes, h), c.expected) << c.what;
        EXPECT_EQ(h.length, 12345u) << c.what << ": header must stay untouched on failure";
    }
    Header h;
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::FrameChunk, kMaxPayload), h), HeaderError::None);
    // encodeHeader does not reject a wrong length itself, which lets the test build such headers.
    // A ConfigReport holds nine 32-bit words, 36 bytes, so 35 is one short; a Keepalive has no
    // payload.
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::ConfigReport, 35), h), HeaderError::BadLength);
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::Keepalive, 1), h), HeaderError::BadLength);
    const struct {
        MsgType type;
        std::uint32_t length;
        HeaderError expected;
    } handshake[] = {
        {MsgType::ClientHello, 33, HeaderError::BadLength},  // empty user name
        {MsgType::ClientHello, 34, HeaderError::None},       {MsgType::ClientHello, 288, HeaderError::None},
        {MsgType::ClientHello, 289, HeaderError::BadLength}, {MsgType::ServerProof, 63, HeaderError::BadLength},
        {MsgType::ServerProof, 64, HeaderError::None},       {MsgType::ServerProof, 65, HeaderError::BadLength},
        {MsgType::ClientProof, 31, HeaderError::BadLength},  {MsgType::ClientProof, 32, HeaderError::None},
        {MsgType::ClientProof, 33, HeaderError::BadLength},
    };
    for (const auto& c : handshake) {
        EXPECT_EQ(decodeHeader(encodeHeader(c.type, c.length), h), c.expected)
            << static_cast<int>(c.type) << " length " << c.length;
    }
}

// The payload decoders are called without a header here, so they must check sizes themselves and
// not rely on decodeHeader having done it.
TEST(WireProtocol, MalformedPayloadsAreRefused) {
    const std::vector<std::uint8_t> hello = encode(ClientHello{"ostrel", {}});
    const std::vector<std::uint8_t> helloPayload(hello.begin() + kHeaderSize, hello.end());
    auto longUser = helloPayload;
    // The first byte is the name length, 6 for this user, followed by the name and 32 nonce bytes.
    longUser[0] = 7;  // the name runs into the nonce and leaves it one byte short
    auto shortUser = helloPayload;
    shortUser[0] = 5;  // one byte left over after the nonce
    auto nulUser = helloPayload;
    // Index 3 is the third character of the name, as index 0 holds the length. A NUL inside the
    // name is refused.
    nulUser[3] = 0;
    const auto emptyUser = std::vector<std::uint8_t>(1 + kNonceSize, 0);
    auto trailingHello = helloPayload;
    trailingHello.push_back(0);
    for (const auto& bad : {longUser, shortUser, nulUser, emptyUser, trailingHello}) {
        EXPECT_FALSE(decodeClientHello(bad));
    }
    // The unmodified payload is accepted, which shows that the refusals above come from the single
    // change in each copy.
    EXPECT_TRUE(decodeClientHello(helloPayload));

    // With 32-byte nonce and MAC the sizes are 0, 32, 63 and 65, around the only valid one, 64.
    for (const std::size_t size : {std::size_t{0}, kNonceSize, kNonceSize + kMacSize - 1, kNonceSize + kMacSize + 1}) {
        EXPECT_FALSE(decodeServerProof(std::vector<std::uint8_t>(size))) << size;
    }
    for (const std::size_t size : {std::size_t{0}, kMacSize - 1, kMacSize + 1, kNonceSize + kMacSize}) {
        EXPECT_FALSE(decodeClientProof(std::vector<std::uint8_t>(size))) << size;
    }

    const auto net = encode(SetNetwork{"a", "b", "c", "d", 7000});
    std::vector<std::uint8_t> netPayload(net.begin() + kHeaderSize, net.end());
    auto portZero = netPayload;
    // The port is the last two bytes of the payload. Zeroing both gives port 0, which is refused
    // although the size is right.
    portZero[portZero.size() - 2] = 0;
    portZero[portZero.size() - 1] = 0;
    auto trailing = netPayload;
    trailing.push_back(0);
    auto truncated = netPayload;
    truncated.pop_back();
    EXPECT_FALSE(decodeSetNetwork(portZero));
    EXPECT_FALSE(decodeSetNetwork(trailing));
    EXPECT_FALSE(decodeSetNetwork(truncated));
    EXPECT_TRUE(decodeSetNetwork(netPayload));

    EXPECT_FALSE(decodeConfigReport(std::vector<std::uint8_t>(35)));
    EXPECT_FALSE(decodeFrameStart(std::vector<std::uint8_t>(5)));
    EXPECT_FALSE(decodeFrameChunk(std::vector<std::uint8_t>(4)));
    EXPECT_FALSE(decodeEmpty(std::vector<std::uint8_t>(1)));

    // The encoders apply the same rules as the decoders, so a message the other side would refuse
    // is never built; the empty vector is the error signal.
    EXPECT_TRUE(encode(ClientHello{"", {}}).empty());
    EXPECT_TRUE(encode(ClientHello{std::string(256, 'u'), {}}).empty());
    // The explicit length is needed: built from the literal alone, the string would end at the NUL
    // and become the valid name "os".
    EXPECT_TRUE(encode(ClientHello{std::string("os\0trel", 7), {}}).empty());
    EXPECT_TRUE(encode(SetNetwork{"a", "b", "c", "d", 0}).empty());
    EXPECT_TRUE(encode(SetNetwork{std::string("a\0b", 3), "b", "c", "d", 1}).empty());
}

// Builds consecutive byte values from first, so 0x20 gives 0x20 to 0x3F. The cast wraps values
// above 255.
Nonce countingNonce(std::uint8_t first) {
    Nonce n{};
    for (std::size_t i = 0; i < kNonceSize; ++i) {
        n[i] = static_cast<std::uint8_t>(first + i);
    }
    return n;
}

TEST(WireProtocol, LoginProofsAreHmacSha256OverLabelUserAndBothNonces) {
    // Reference values computed independently (Python hmac) for key "9974", user "ostrel",
    // client nonce 00 01 .. 1f and server nonce 20 21 .. 3f.
    const Nonce client = countingNonce(0x00);
    const Nonce server = countingNonce(0x20);
    const Mac panel{0xec, 0x9a, 0xcc, 0xd1, 0xc0, 0xa1, 0x37, 0xe2, 0xa9, 0xc7, 0xd2, 0x78, 0x47, 0x54, 0x22, 0x75,
                    0xf5, 0x1a, 0xb7, 0xe0, 0x58, 0xe0, 0xd5, 0x9a, 0x48, 0x9a, 0x36, 0xe7, 0x17, 0x31, 0x67, 0x1d};
    const Mac console{0xf4, 0x64, 0x54, 0x00, 0x43, 0x60, 0xb3, 0x5d, 0x2e, 0xfe, 0x7b, 0xcc, 0x54, 0x38, 0x16, 0xc6,
                      0x1d, 0x62, 0xf6, 0x4c, 0xcc, 0x37, 0x86, 0x3c, 0x60, 0x4e, 0xca, 0x79, 0x12, 0x1e, 0x27, 0x28};
    // The two calls differ only in the side, yet must give different proofs, so one side's proof
    // cannot be returned as the other's.
    EXPECT_EQ(loginProof(ProofSide::Panel, "9974", "ostrel", client, server), panel);
    EXPECT_EQ(loginProof(ProofSide::Console, "9974", "ostrel", client, server), console);
    EXPECT_TRUE(macEqual(panel, panel));
    EXPECT_FALSE(macEqual(panel, console));

    // Every input counts: a change to any of them gives another proof.
    const struct {
        const char* what;
        const char* password;
        const char* user;
        Nonce client;
        Nonce server;
    } changes[] = {
        {"password", "9975", "ostrel", client, server},
        {"user", "9974", "ostrek", client, server},
        {"client nonce", "9974", "ostrel", countingNonce(0x01), server},
        {"server nonce", "9974", "ostrel", client, countingNonce(0x21)},
        {"nonces swapped", "9974", "ostrel", server, client},
    };
    for (const auto& c : changes) {
        EXPECT_NE(loginProof(ProofSide::Panel, c.password, c.user, c.client, c.server), panel) << c.what;
        EXPECT_NE(loginProof(ProofSide::Console, c.password, c.user, c.client, c.server), console) << c.what;
    }

    const auto n1 = randomNonce();
    const auto n2 = randomNonce();
    // Both results are optional and must be present before they are dereferenced. Two equal
    // 32-byte random nonces are too improbable to make the comparison flaky.
    ASSERT_TRUE(n1 && n2);
    EXPECT_NE(*n1, *n2);
}

}  // namespace
}  // namespace ostrel::detector_link::wire
