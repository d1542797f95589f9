// The fake link that the console's tests use: a handler raised through it may call back into it.
#include <gtest/gtest.h>

#include "fake_link_api.h"

namespace ostrel {
namespace {

FakeLinkApi* gFake = nullptr;

int reentrantHandler(int unit, int kind, void*, int, int, int) {
    if (kind == OSTREL_EVENT_CONNECT_RESULT)
        gFake->setImageBuffer(unit, nullptr, 19'000'000);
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
    EXPECT_EQ(fake.callNames(), (std::vector<std::string>{"setHandler", "connect", "setImageBuffer", "setConfig"}));
    EXPECT_EQ(fake.callsNamed("setImageBuffer")[0].ints, (std::vector<std::int64_t>{3, 19'000'000}));
    EXPECT_EQ(fake.callsNamed("setConfig")[0].ints, (std::vector<std::int64_t>{3, 1, 2, 3, 4, 5, 6, 7, 8}));

    GateTimingFields f{};
    EXPECT_EQ(fake.changeToGateTiming(f, 0x09C40001u), 0u);
    EXPECT_EQ(f.EXPPER, 2500);
    EXPECT_EQ(fake.changeToGateTiming(f, OSTREL_ENCODE), 0x09C40001u);
    EXPECT_EQ(fake.callsNamed("changeToGateTiming").size(), 2u);
    fake.clear();
    EXPECT_TRUE(fake.calls().empty());
    gFake = nullptr;
}

}  // namespace
}  // namespace ostrel
