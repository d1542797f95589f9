// The console's Connect with the real link library: a panel file that names no panel ends in "Connect Fail",
// even while the simulator listens on this machine at the panel file's port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console_dialog.h"
#include "console_harness.h"
#include "link_api.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "temp_drives.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

TEST(ConsoleConnectAddress, OnlyAPanelAddressConnects) {
    sim::PanelServerOptions options;
    options.controlChannel = false;
    options.password = "9974";
    sim::PanelServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    const struct {
        const char* address;  // as written in the panel file
        bool connects;
    } cases[] = {
        {"", false},          {"0.0.0.0", false},        {"255.255.255.255", false},
        {"224.0.0.1", false}, {"not-an-address", false}, {"127.0.0.1", true},
    };
    for (const auto& c : cases) {
        TempDrives tree;
        writePanelFile(tree.paths(), c.address, server.port());
        ForwardingLinkApi link;
        RecordingMessageService messages;
        auto console = std::make_unique<CDQDlg>(ConsoleServices{link, messages, tree.paths(), "9974"});
        console->startUp();
        if (c.connects) {
            EXPECT_TRUE(pumpUntil([&] { return logHas(*console, "Connect Success"); }, 20s)) << c.address;
            EXPECT_FALSE(logHas(*console, "Connect Fail")) << c.address;
        } else {
            // Refused by Connect itself, before any connection exists.
            EXPECT_TRUE(logHas(*console, "Connect Fail")) << '"' << c.address << '"';
            EXPECT_LT(console->state().unitId, 0) << '"' << c.address << '"';
        }
        console.reset();
    }
    // Only the loopback case reached the simulator.
    EXPECT_EQ(server.stats().connections, 1u);
    server.stop();
}

}  // namespace
}  // namespace ostrel::test
