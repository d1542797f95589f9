// QUIT while the simulated panel streams a frame through the real link
// library, on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "detector_event_handler.h"
#include "event_bridge.h"
#include "image_reception.h"
#include "marker_targets.h"
#include "panel_server.h"
#include "qt_test_application.h"
#include "register_set.h"
#include "test_console.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Runs before main, so the Qt application is registered with GoogleTest by the time the tests
// start. GoogleTest takes ownership of the environment; the pointer is kept only to give the call
// a place at namespace scope.
[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Ends the program with a message if a step hangs, so a deadlock fails the
// run at once instead of waiting for the test timeout.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : what_(std::move(what)), thread_([this, limit] {
              std::unique_lock lock(mutex_);
              // The wait lets go of the mutex while it sleeps. It returns false only if the limit
              // passes with done_ still unset; a spurious wake just checks done_ again.
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish in time\n", what_.c_str());
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    // Setting done_ under the mutex means the thread cannot miss it between its check and its
    // sleep. The join then returns promptly, even when the guarded step took almost no time.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last so that the mutex, the condition variable and done_ exist before the thread
    // that uses them starts.
    std::thread thread_;
};

bool logged(const RecordingLog& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Progress markers are "p" plus the received count, such as "p4096". No other marker that
// MarkerTargets or the stages leave begins with that letter.
std::size_t progressMarkers(const MarkerTargets& t) {
    const auto markers = t.markers();
    return static_cast<std::size_t>(
        std::count_if(markers.begin(), markers.end(), [](const std::string& m) { return m[0] == 'p'; }));
}

TEST(LiveQuit, QuitInTheMiddleOfAFrameNeitherDeadlocksNorCrashes) {
    struct Case {
        const char* name;
        bool uiPumpingAtQuit;
    };
    for (const Case c : {Case{"while pumping", true}, Case{"after the event loop ended", false}}) {
        SCOPED_TRACE(c.name);
        // First object of the loop body, so it is destroyed last: the time limit also covers
        // tearing down the road, the console and the server.
        Watchdog watchdog(60s, c.name);

        sim::PanelServerOptions options;
        options.seed = 11;
        options.pacingMbps = 60.0;  // a frame takes a few seconds: QUIT lands inside it
        options.controlChannel = false;
        options.stallLimit = 5s;
        sim::PanelServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;

        BasicTestConsole<ForwardingLinkApi> console;  // the real link library
        ForwardingLinkApi& link = console.link;
        ConsoleState& state = console.state;
        // Declared after the console because the road holds on to its context and must be
        // destroyed before it.
        MarkerRoad road{console.ctx};
        MarkerTargets& targets = road.targets;

        ASSERT_EQ(link.initNetwork(), 0);
        // Installed before connecting, since the outcome of connect is awaited below as an event
        // that ends in the log line "Connect Success".
        link.setHandler(&OnDetectorEvent);
        const int unit = link.connect("127.0.0.1", server.port(), "ostrel", "9974", 0);
        ASSERT_GE(unit, 0);
        state.unitId = unit;
        ASSERT_TRUE(pumpUntil([&] { return logged(console.log, "Connect Success"); }, 10s)) << "no ConnectResult";

        const RegisterSet& d = kRegisterSetDefaults;
        link.setConfig(unit, d.GateMode, d.GateTimingValue, d.GateTiming, d.ReadyTiming, d.ELTiming, d.ChargeTiming,
                       d.IRCustom, 0);
        link.setReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        ASSERT_TRUE(pumpUntil([&] { return progressMarkers(targets) >= 8; }, 20s)) << "no frame data arrived";
        if (!c.uiPumpingAtQuit) {
            // The I/O thread goes on to the frame's end and waits there for a UI thread that no longer pumps.
            ASSERT_TRUE(waitUntil([&] { return road.bridge->waitingForUi() > 0; }, 30s));
        }

        // QUIT, as the console's shutdown does it.
        const auto start = Clock::now();
        road.bridge->beginShutdown();
        // Sampled between the bridge's shutdown and the network's, so an event handled while the
        // network closes or by the later processEvents shows up as a difference.
        const int handledAtQuit = targets.count();
        link.closeNetwork();
        const auto elapsed = Clock::now() - start;
        EXPECT_LT(elapsed, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        state.acquisitionBuffer.clear();
        state.acquisitionBuffer.shrink_to_fit();

        // Gives anything still queued for the UI thread its chance to run, now that the frame
        // buffer has been emptied.
        QCoreApplication::processEvents();
        EXPECT_EQ(targets.count(), handledAtQuit) << "an event was handled after QUIT";
        const auto markers = targets.markers();
        // The correct stage leaves this marker as soon as it runs, so its absence shows that the
        // frame never got that far.
        EXPECT_EQ(std::find(markers.begin(), markers.end(), "correct"), markers.end())
            << "the frame completed before QUIT; the test did not quit mid-frame";
        EXPECT_TRUE(targets.allOnUiThread());
        road.bridge.reset();
        server.stop();
    }
}

}  // namespace
}  // namespace ostrel::test
