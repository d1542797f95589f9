// The fake link that the console's tests use: typed call records, and a handler raised through it may call back
// into it.
#include <gtest/gtest.h>

#include "fake_link_api.h"

namespace ostrel::test {
namespace {

// Checks the fake link from both sides: calls made into it are kept as typed records, and events
// raised on it reach the registered handler. The handler is a plain function with no context
// argument, so it finds the fake through this pointer, which the test sets before raising an event
// and clears at the end.
FakeLinkApi* gFake = nullptr;

// Calls back into the fake while raiseConnectResult is still running. The unusual return value 7
// lets the test see that the handler's own result is passed back.
int reentrantHandler(int unit, int kind, void*, int, int, int) {
    if (kind == OSTREL_EVENT_CONNECT_RESULT) {
        gFake->setImageBuffer(unit, nullptr, 19'000'000);
    }
    return 7;
}

TEST(FakeLinkApi, RecordsCallsAndRaisesEventsThroughTheRegisteredHandler) {
    FakeLinkApi fake;
    gFake = &fake;
    EXPECT_EQ(fake.raiseConnectResult(0, 0), -1) << "no handler yet";
    fake.setHandler(&reentrantHandler);
    fake.connectResult = 3;
    EXPECT_EQ(fake.connect("127.0.0.1", 7000, "ostrel", "secret", 0), 3);
    EXPECT_EQ(fake.raiseConnectResult(3, 0), 7);
    fake.setConfig(3, 1, 2, 3, 4, 5, 6, 7, 8);
    // The buffer call made inside the handler sits between connect and setConfig, in true call
    // order. Raising an event adds no entry of its own.
    EXPECT_EQ(fake.callNames(), (std::vector<std::string>{"setHandler", "connect", "setImageBuffer", "setConfig"}));
    EXPECT_EQ(fake.callsOf<call::Connect>(),
              (std::vector<call::Connect>{
                  {.address = "127.0.0.1", .port = 7000, .user = "ostrel", .password = "secret", .reserved = 0}}));
    EXPECT_EQ(fake.callsOf<call::SetImageBuffer>(),
              (std::vector<call::SetImageBuffer>{{.unit = 3, .buffer = nullptr, .size = 19'000'000}}));
    EXPECT_EQ(fake.callsOf<call::SetConfig>(), (std::vector<call::SetConfig>{{.unit = 3,
                                                                              .gateMode = 1,
                                                                              .gateTimingValue = 2,
                                                                              .gateTiming = 3,
                                                                              .readyTiming = 4,
                                                                              .elTiming = 5,
                                                                              .chargeTiming = 6,
                                                                              .irCustom = 7,
                                                                              .option = 8}}));

    // Conversions record the record as it was handed over, then convert for real.
    GateTimingFields f{};
    // The upper half of the word, 0x09C4, is 2500, the value expected in EXPPER. Encoding the same
    // fields must give the word back.
    EXPECT_EQ(fake.changeToGateTiming(f, 0x09C40001u), 0u);
    EXPECT_EQ(f.EXPPER, 2500);
    EXPECT_EQ(fake.changeToGateTiming(f, OSTREL_ENCODE), 0x09C40001u);
    EXPECT_EQ(fake.callsOf<call::ChangeToGateTiming>(),
              (std::vector<call::ChangeToGateTiming>{
                  {.fields = {.EXPPER = 0, .SH1 = 0, .CPVtoCPV = 0}, .word = 0x09C40001u},
                  {.fields = {.EXPPER = 2500, .SH1 = 1, .CPVtoCPV = 1}, .word = OSTREL_ENCODE}}));
    EXPECT_EQ(fake.callNames().size(), 4u) << "conversions are not commands";
    fake.clear();
    EXPECT_TRUE(fake.calls().empty());
    gFake = nullptr;
}

TEST(FakeLinkApi, PrintedCallsHideThePassword) {
    const LinkCall connect =
        call::Connect{.address = "127.0.0.1", .port = 7000, .user = "ostrel", .password = "secret", .reserved = 0};
    const std::string printed = ::testing::PrintToString(connect);
    // The address must appear, or a printer that printed nothing would pass the password check
    // below.
    EXPECT_NE(printed.find("127.0.0.1"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
}

}  // namespace
}  // namespace ostrel::test
