// The link library refuses addresses that name no panel before it opens a socket, even where the
// host would connect them: Linux takes 0.0.0.0 for this machine, where the simulator listens.
#include <gtest/gtest.h>

#include <string>

#include "link_client.h"
#include "link_event_recorder.h"
#include "ostrel_module.h"
#include "panel_server.h"

namespace ostrel::sim {
namespace {

using namespace std::chrono_literals;

using Event = test::LinkEvent;
using Events = test::LinkEventRecorder;

class AddressRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events::instance().clear();
        ASSERT_EQ(OSTREL_Init_Network(), 0);
        ASSERT_EQ(OSTREL_NetworkCallback(&Events::handler), 0);
        PanelServerOptions options;
        options.controlChannel = false;
        server_ = std::make_unique<PanelServer>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    void TearDown() override {
        OSTREL_Close_Network();
        server_->stop();
    }

    std::unique_ptr<PanelServer> server_;
};

TEST_F(AddressRefusalTest, AddressesThatNameNoPanelFailAtOnceAndReachNothing) {
    for (const char* address : {"", "0.0.0.0", "255.255.255.255", "224.0.0.1", "not-an-address"}) {
        EXPECT_LT(OSTREL_Connect(address, server_->port(), "ostrel", "9974", 0), 0) << '"' << address << '"';
    }
    // Give a wrongly started connection the time to reach the simulator.
    const int probe = OSTREL_Connect("127.0.0.1", server_->port(), "ostrel", "9974", 0);
    ASSERT_GE(probe, 0);
    const auto result = Events::instance().waitFor(probe, OSTREL_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->connect, 0) << "127.0.0.1 is the simulator";
    EXPECT_EQ(server_->stats().connections, 1u);
    EXPECT_EQ(server_->stats().logins, 1u);
    for (const Event& e : Events::instance().all()) {
        EXPECT_EQ(e.unit, probe) << "an event for a refused address, kind " << e.kind;
    }
}

}  // namespace
}  // namespace ostrel::sim
