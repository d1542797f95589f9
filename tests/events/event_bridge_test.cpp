// The hand-over of detector events from an I/O thread to the UI thread: order,
// results, modal boxes inside handlers, and shutdown while threads wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detector_event_handler.h"
#include "event_bridge.h"
#include "image_reception.h"
#include "marker_targets.h"
#include "qt_test_application.h"
#include "test_console.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class IoThread {
public:
    explicit IoThread(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              body();
              finished_ = true;
          }) {}
    ~IoThread() { join(10s); }
    bool finished() const { return finished_.load(); }
    void join(std::chrono::milliseconds limit) {
        if (!thread_.joinable())
            return;
        if (!pumpUntil([this] { return finished(); }, limit)) {
            std::fprintf(stderr, "I/O thread still blocked after %lld ms: the hand-over deadlocked\n",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
        }
        thread_.join();
    }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Progress of a 1000-byte frame up to `received`.
ImageEventRecord progressTo(std::int32_t received) {
    return {.Status = OSTREL_IMAGE_PROGRESS,
            .Total = 1000,
            .Offset = received,
            .Length = 0,
            .Received = received,
            .EndFlag = 0};
}
// The last chunk of a 1000-byte frame: completes it.
constexpr ImageEventRecord kFrameDone{
    .Status = OSTREL_IMAGE_DATA, .Total = 1000, .Offset = 990, .Length = 10, .Received = 1000, .EndFlag = 0};

int raiseImage(int unit, ImageEventRecord r) {
    return OnDetectorEvent(unit, OSTREL_EVENT_IMAGE, &r, 0, 0, 0);
}
int raiseGateMode(int unit, GateModeFields f) {
    return OnDetectorEvent(unit, OSTREL_EVENT_GATEMODE_REPORT, &f, 0, 0, 0);
}
int raiseStatus(int unit, StatusRecord s) {
    return OnDetectorEvent(unit, OSTREL_EVENT_STATUS_REPORT, &s, 0, 0, 0);
}

class EventBridgeTest : public ::testing::Test {
protected:
    TestConsole console;
    MarkerRoad road{console.ctx};
    MarkerTargets& targets = road.targets;
};

TEST_F(EventBridgeTest, EventsFromAnIoThreadArriveInOrderOnTheUiThreadWithTheirResults) {
    constexpr int kEvents = 300;
    targets.correctionSucceeds = false;  // the final frame's result comes back as 1
    std::vector<std::string> expected;
    for (int i = 1; i <= kEvents; ++i) {
        expected.push_back(i % 50 == 0 ? "g" + std::to_string(i) : "p" + std::to_string(i));
    }
    expected.push_back("correct");

    std::vector<int> results;
    std::atomic<bool> handledBeforeReturn{true};
    IoThread io([&] {
        for (int i = 1; i <= kEvents; ++i) {
            GateModeFields f{};
            f.AG = i;
            const int r = i % 50 == 0 ? raiseGateMode(0, f) : raiseImage(0, progressTo(i));
            results.push_back(r);
            // The library may reuse the record and the buffer once the call returns.
            if (targets.count() < i)
                handledBeforeReturn = false;
        }
        results.push_back(raiseImage(0, kFrameDone));
    });
    io.join(30s);

    EXPECT_EQ(targets.markers(), expected);
    EXPECT_TRUE(targets.allOnUiThread());
    EXPECT_TRUE(handledBeforeReturn.load());
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kEvents + 1));
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), kEvents);
    EXPECT_EQ(results.back(), 1);
}

TEST_F(EventBridgeTest, TheRecordIsCopiedBeforeTheCallReturns) {
    // The library's record lives on its stack only during the call; a second
    // event overwrites it right away.
    ImageEventRecord shared = progressTo(10);
    IoThread io([&] {
        raiseImage(0, shared);
        shared.Offset = 20;
        OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &shared, 0, 0, 0);
        shared.Offset = 30;
    });
    io.join(10s);
    EXPECT_EQ(targets.markers(), (std::vector<std::string>{"p10", "p20"}));
}

TEST_F(EventBridgeTest, AnEventRaisedOnTheUiThreadIsHandledAtOnce) {
    GateModeFields f{};
    f.AG = 3;
    EXPECT_EQ(raiseGateMode(0, f), 0);
    EXPECT_EQ(targets.markers(), (std::vector<std::string>{"g3"}));
}

TEST_F(EventBridgeTest, AModalBoxInAHandlerBlocksOnlyItsOwnEvent) {
    struct Case {
        const char* name;
        bool modal;
    };
    for (const Case c : {Case{"modal", true}, Case{"returns at once", false}}) {
        SCOPED_TRACE(c.name);
        console.messages.clearRecords();
        std::atomic<bool> statusReturned{false};
        std::atomic<bool> returnedWhileOpen{false};
        std::atomic<bool> secondHandledWhileOpen{false};
        std::unique_ptr<IoThread> second;
        console.messages.setOnMessageBox([&](const RecordedBox&) {
            if (!c.modal)
                return;
            // A second unit's event arrives while the box is open; the
            // box's own event loop serves it.
            second = std::make_unique<IoThread>([] {
                GateModeFields f{};
                f.AG = 9;
                raiseGateMode(1, f);
            });
            // The box stays open until the second event is through (or 10 s pass), however slow the machine.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (second->finished())
                    loop.quit();
            });
            poll.start(5);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            secondHandledWhileOpen = second->finished();
            returnedWhileOpen = statusReturned.load();
        });
        int result = -1;
        IoThread io([&] {
            result = raiseStatus(0, StatusRecord{});
            statusReturned = true;
        });
        io.join(10s);
        if (second)
            second->join(10s);
        console.messages.setOnMessageBox({});

        EXPECT_EQ(result, 0);
        EXPECT_EQ(console.messages.boxes().size(), 1u);
        EXPECT_FALSE(returnedWhileOpen.load()) << "the I/O thread went on before the operator closed the box";
        if (c.modal) {
            EXPECT_TRUE(secondHandledWhileOpen.load());
        }
        EXPECT_TRUE(targets.allOnUiThread());
    }
}

TEST_F(EventBridgeTest, ShutdownReleasesAWaitingThreadPromptlyAndDropsLaterEvents) {
    std::atomic<int> result{-1};
    IoThread io([&] { result = raiseImage(0, progressTo(10)); });
    // The UI thread is busy (not pumping): the I/O thread waits for it.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(io.finished());

    const auto start = Clock::now();
    road.bridge->beginShutdown();
    EXPECT_TRUE(waitUntil([&] { return io.finished(); }, 2s)) << "a waiting thread was not released";
    EXPECT_LT(Clock::now() - start, 2s);
    io.join(5s);
    EXPECT_EQ(result.load(), 0);

    // The queued hand-over finds the console closing and does nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(targets.markers().empty());

    // Later events return at once, from any thread, without a handler call.
    IoThread late([] { raiseImage(0, kFrameDone); });
    EXPECT_TRUE(waitUntil([&] { return late.finished(); }, 2s));
    late.join(5s);
    EXPECT_EQ(raiseImage(0, kFrameDone), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(targets.markers().empty());
    EXPECT_TRUE(console.log.lines().empty());
}

TEST(EventBridgeLifetime, NoConsoleMeansEventsReturnZero) {
    {
        TestConsole console;
        MarkerRoad road{console.ctx};
    }
    EXPECT_EQ(raiseImage(0, kFrameDone), 0);
    IoThread io([] { raiseImage(0, kFrameDone); });
    EXPECT_TRUE(waitUntil([&] { return io.finished(); }, 2s));
}

// QUIT while a frame streams in: the console stops handing events over,
// closes the link (which stops and joins its thread) and frees the buffer.
TEST(EventBridgeQuit, QuitInTheMiddleOfAFrameNeitherDeadlocksNorCrashes) {
    struct Case {
        const char* name;
        bool uiPumpingAtQuit;  // false: the I/O thread is waiting for a UI thread that no longer pumps
    };
    for (const Case c : {Case{"while pumping", true}, Case{"after the event loop ended", false}}) {
        SCOPED_TRACE(c.name);
        auto console = std::make_unique<TestConsole>();
        MarkerRoad road{console->ctx};
        MarkerTargets& targets = road.targets;

        // The link's thread: writes each chunk into the buffer, then reports it.
        constexpr std::int32_t kTotal = 18'874'368;
        constexpr std::int32_t kChunk = 262'144;
        constexpr std::int32_t kBand = kTotal / 6;
        std::atomic<bool> linkOpen{true};
        std::atomic<int> raised{0};
        std::vector<std::uint8_t>* buffer = &console->state.acquisitionBuffer;
        IoThread io([&] {
            for (std::uint8_t frame = 1; linkOpen; ++frame) {
                std::int32_t nextBand = kBand;
                for (std::int32_t offset = 0; offset < kTotal && linkOpen; offset += kChunk) {
                    std::memset(buffer->data() + offset, frame, kChunk);
                    const std::int32_t received = offset + kChunk;
                    const auto chunkEvent = [&](std::int32_t status) {
                        return ImageEventRecord{.Status = status,
                                                .Total = kTotal,
                                                .Offset = offset,
                                                .Length = kChunk,
                                                .Received = received,
                                                .EndFlag = 0};
                    };
                    raiseImage(0, chunkEvent(OSTREL_IMAGE_PROGRESS));
                    while (received >= nextBand && linkOpen) {
                        raiseImage(0, chunkEvent(OSTREL_IMAGE_BAND));
                        nextBand += kBand;
                    }
                    if (received == kTotal)
                        raiseImage(0, chunkEvent(OSTREL_IMAGE_DATA));
                    ++raised;
                }
            }
        });

        // One and a half frames arrive.
        const int midFrame = kTotal / kChunk * 3 / 2;
        ASSERT_TRUE(pumpUntil([&] { return raised.load() >= midFrame; }, 30s));
        if (!c.uiPumpingAtQuit)
            std::this_thread::sleep_for(100ms);

        const auto start = Clock::now();
        road.bridge->beginShutdown();
        const int handledAtQuit = targets.count();
        linkOpen = false;  // closing the network stops the link's thread...
        EXPECT_TRUE(waitUntil([&] { return io.finished(); }, 2s));
        io.join(5s);  // ...and joins it
        EXPECT_LT(Clock::now() - start, 2s);
        console->state.acquisitionBuffer.clear();
        console->state.acquisitionBuffer.shrink_to_fit();

        QCoreApplication::processEvents();
        EXPECT_EQ(targets.count(), handledAtQuit) << "an event was handled after QUIT";
        EXPECT_TRUE(targets.allOnUiThread());
        const std::vector<std::string> markers = targets.markers();
        EXPECT_NE(std::find(markers.begin(), markers.end(), "correct"), markers.end()) << "no frame completed";
        road.bridge.reset();
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace ostrel::test
