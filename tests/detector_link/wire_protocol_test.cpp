// Message encoding: every message survives encode/decode, headers and payloads that break the rules are
// refused, and the login MAC is a real HMAC of the nonce.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "wire_protocol.h"

namespace ostrel::detector_link::wire {
namespace {

std::span<const std::uint8_t> payloadOf(const std::vector<std::uint8_t>& message) {
    return std::span(message).subspan(kHeaderSize);
}

Header headerOf(const std::vector<std::uint8_t>& message) {
    Header h;
    EXPECT_EQ(decodeHeader(std::span<const std::uint8_t, kHeaderSize>(message.data(), kHeaderSize), h),
              HeaderError::None);
    return h;
}

template <typename Message, typename Decode>
void expectRoundTrip(const Message& m, MsgType type, Decode decode) {
    const auto bytes = encode(m);
    ASSERT_GE(bytes.size(), kHeaderSize);
    const Header h = headerOf(bytes);
    EXPECT_EQ(h.type, type);
    EXPECT_EQ(h.length, bytes.size() - kHeaderSize);
    const auto back = decode(payloadOf(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
}

TEST(WireProtocol, MessagesRoundTrip) {
    Hello hello;
    for (std::size_t i = 0; i < kNonceSize; ++i) hello.nonce[i] = static_cast<std::uint8_t>(i * 7 + 1);
    expectRoundTrip(hello, MsgType::Hello, decodeHello);
    Login login{"ostrel", {}};
    login.mac.fill(0xAB);
    expectRoundTrip(login, MsgType::Login, decodeLogin);
    expectRoundTrip(Login{std::string(255, 'u'), {}}, MsgType::Login, decodeLogin);
    expectRoundTrip(LoginResult{-1}, MsgType::LoginResult, decodeLoginResult);
    expectRoundTrip(SetConfig{{0x50000067u, 2, 3, 4, 5, 6, 0xFFFFFFFEu, 0x40}}, MsgType::SetConfig, decodeSetConfig);
    expectRoundTrip(SetReadyCommand{{1, 0, 1, -1, 0, 1}}, MsgType::SetReadyCommand, decodeSetReadyCommand);
    expectRoundTrip(SetNetwork{"127.0.0.1", "255.255.255.0", "", std::string(255, 'd'), 65535}, MsgType::SetNetwork,
                    decodeSetNetwork);
    expectRoundTrip(ConfigReport{{1, 2, 3, 4, 5, 6, 7, 8, 0x80000000u}}, MsgType::ConfigReport, decodeConfigReport);
    expectRoundTrip(GateModeReport{{0, 1, 2, 0, 1, 1, 0, 0, 0, -1, 7}}, MsgType::GateModeReport, decodeGateModeReport);
    expectRoundTrip(FrameStart{kFrameBytes}, MsgType::FrameStart, decodeFrameStart);
    expectRoundTrip(FrameAbort{-7}, MsgType::FrameAbort, decodeFrameAbort);
}

TEST(WireProtocol, IntegersAreLittleEndianOnTheWire) {
    const auto bytes = encode(SetConfig{{0x11223344u, 0, 0, 0, 0, 0, 0, 0}});
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + kHeaderSize);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{'O', 'S', 'T', 'L', 1, 0, 0x10, 0, 32, 0, 0, 0}));
    EXPECT_EQ(bytes[kHeaderSize], 0x44);
    EXPECT_EQ(bytes[kHeaderSize + 3], 0x11);
}

TEST(WireProtocol, ChunkCarriesOffsetAndData) {
    const std::vector<std::uint8_t> data{9, 8, 7};
    const auto bytes = encodeChunk(0x01020304u, data);
    EXPECT_EQ(headerOf(bytes).length, 7u);
    const auto view = decodeFrameChunk(payloadOf(bytes));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->offset, 0x01020304u);
    EXPECT_EQ(std::vector<std::uint8_t>(view->data.begin(), view->data.end()), data);
    EXPECT_TRUE(encodeChunk(0, {}).empty());
    EXPECT_TRUE(encodeChunk(0, std::vector<std::uint8_t>(kMaxChunkData + 1)).empty());
    EXPECT_FALSE(encodeChunk(0, std::vector<std::uint8_t>(kMaxChunkData)).empty());
}

TEST(WireProtocol, HeadersThatBreakTheRulesAreRefused) {
    const auto valid = encodeHeader(MsgType::FrameChunk, 100);
    const struct {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        HeaderError expected;
    } cases[] = {
        {"magic", 0, {'X'}, HeaderError::BadMagic},
        {"version 2", 4, {2, 0}, HeaderError::BadVersion},
        {"version 0", 4, {0, 0}, HeaderError::BadVersion},
        {"unknown type", 6, {0x99, 0}, HeaderError::UnknownType},
        {"type 0", 6, {0, 0}, HeaderError::UnknownType},
        {"chunk too large", 8, {0x05, 0x00, 0x10, 0x00}, HeaderError::BadLength},
        {"chunk length 4 (no data)", 8, {4, 0, 0, 0}, HeaderError::BadLength},
        {"huge length", 8, {0xFF, 0xFF, 0xFF, 0xFF}, HeaderError::BadLength},
    };
    for (const auto& c : cases) {
        auto bytes = valid;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
        Header h{MsgType::Keepalive, 12345};
        EXPECT_EQ(decodeHeader(bytes, h), c.expected) << c.what;
        EXPECT_EQ(h.length, 12345u) << c.what << ": header must stay untouched on failure";
    }
    Header h;
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::FrameChunk, kMaxPayload), h), HeaderError::None);
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::ConfigReport, 35), h), HeaderError::BadLength);
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::Keepalive, 1), h), HeaderError::BadLength);
    EXPECT_EQ(decodeHeader(encodeHeader(MsgType::Login, 33), h), HeaderError::BadLength);  // empty user name
}

TEST(WireProtocol, MalformedPayloadsAreRefused) {
    std::vector<std::uint8_t> login = encode(Login{"ostrel", {}});
    std::vector<std::uint8_t> loginPayload(login.begin() + kHeaderSize, login.end());
    auto longUser = loginPayload;
    longUser[0] = 7;  // the name runs into the MAC and leaves it one byte short
    auto nulUser = loginPayload;
    nulUser[3] = 0;
    auto emptyUser = std::vector<std::uint8_t>(1 + kMacSize, 0);
    EXPECT_FALSE(decodeLogin(longUser));
    EXPECT_FALSE(decodeLogin(nulUser));
    EXPECT_FALSE(decodeLogin(emptyUser));

    const auto net = encode(SetNetwork{"a", "b", "c", "d", 7000});
    std::vector<std::uint8_t> netPayload(net.begin() + kHeaderSize, net.end());
    auto portZero = netPayload;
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

    EXPECT_TRUE(encode(Login{"", {}}).empty());
    EXPECT_TRUE(encode(Login{std::string(256, 'u'), {}}).empty());
    EXPECT_TRUE(encode(SetNetwork{"a", "b", "c", "d", 0}).empty());
    EXPECT_TRUE(encode(SetNetwork{std::string("a\0b", 3), "b", "c", "d", 1}).empty());
}

TEST(WireProtocol, LoginMacIsHmacSha256OfTheNonce) {
    // Reference value computed independently (Python hmac) for key "9974" and the nonce 00 01 .. 1f.
    std::array<std::uint8_t, kNonceSize> nonce{};
    for (std::size_t i = 0; i < kNonceSize; ++i) nonce[i] = static_cast<std::uint8_t>(i);
    const std::array<std::uint8_t, kMacSize> expected{0x08, 0xf1, 0xf7, 0xde, 0x92, 0xff, 0x67, 0x5b, 0x1e, 0xbb, 0x6d,
                                                      0x09, 0x1c, 0x54, 0xa1, 0xfe, 0x82, 0x99, 0x76, 0x43, 0xcf, 0x11,
                                                      0xfb, 0x77, 0x97, 0x78, 0x1d, 0xbc, 0xaf, 0x3e, 0x72, 0x8a};
    const auto mac = loginMac(nonce, "9974");
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(*mac, expected);
    EXPECT_TRUE(macEqual(*mac, expected));
    EXPECT_FALSE(macEqual(*mac, *loginMac(nonce, "9975")));

    const auto n1 = randomNonce();
    const auto n2 = randomNonce();
    ASSERT_TRUE(n1 && n2);
    EXPECT_NE(*n1, *n2);
}

}  // namespace
}  // namespace ostrel::detector_link::wire
