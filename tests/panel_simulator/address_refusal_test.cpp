// The link library refuses addresses that name no panel before it opens a socket, even where the
// host would connect them: Linux takes 0.0.0.0 for this machine, where the simulator listens.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link_client.h"
#include "ostrel_module.h"
#include "panel_server.h"

namespace ostrel::sim {
namespace {

using namespace std::chrono_literals;

struct Event {
    int unit = -1;
    int kind = -1;
    std::int32_t connect = 0;
};

// The library takes a plain function as its handler.
class Events {
public:
    static Events& instance() {
        static Events events;
        return events;
    }
    static int handler(int unit, int kind, void* record, int, int, int) {
        Event e{unit, kind};
        if (kind == OSTREL_EVENT_CONNECT_RESULT && record != nullptr)
            e.connect = *static_cast<std::int32_t*>(record);
        Events& self = instance();
        {
            std::lock_guard lock(self.mutex_);
            self.events_.push_back(e);
        }
        self.changed_.notify_all();
        return 0;
    }
    std::optional<Event> waitFor(int unit, int kind, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        changed_.wait_for(lock, limit, [&] {
            for (const Event& e : events_) {
                if (e.unit == unit && e.kind == kind) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<Event> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class AddressRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events::instance().clear();
        ASSERT_EQ(OSTREL_Init_Network(), 0);
        ASSERT_EQ(OSTREL_NetworkCallback(&Events::handler), 0);
        PanelServerOptions options;
        options.controlChannel = false;
        server = std::make_unique<PanelServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    void TearDown() override {
        OSTREL_Close_Network();
        server->stop();
    }

    std::unique_ptr<PanelServer> server;
};

TEST_F(AddressRefusalTest, AddressesThatNameNoPanelFailAtOnceAndReachNothing) {
    for (const char* address : {"", "0.0.0.0", "255.255.255.255", "224.0.0.1", "not-an-address"}) {
        EXPECT_LT(OSTREL_Connect(address, server->port(), "ostrel", "9974", 0), 0) << '"' << address << '"';
    }
    // Give a wrongly started connection the time to reach the simulator.
    const int probe = OSTREL_Connect("127.0.0.1", server->port(), "ostrel", "9974", 0);
    ASSERT_GE(probe, 0);
    const auto result = Events::instance().waitFor(probe, OSTREL_EVENT_CONNECT_RESULT);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->connect, 0) << "127.0.0.1 is the simulator";
    EXPECT_EQ(server->stats().connections, 1u);
    EXPECT_EQ(server->stats().logins, 1u);
    for (const Event& e : Events::instance().all()) {
        EXPECT_EQ(e.unit, probe) << "an event for a refused address, kind " << e.kind;
    }
}

}  // namespace
}  // namespace ostrel::sim
