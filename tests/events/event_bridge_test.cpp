// The hand-over of detector events from an I/O thread to the UI thread: order,
// results, modal boxes inside handlers, and shutdown while threads wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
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
        if (!thread_.joinable()) {
            return;
        }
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
    TestConsole console_;
    MarkerRoad road_{console_.ctx};
    MarkerTargets& targets_ = road_.targets;
};

TEST_F(EventBridgeTest, EventsFromAnIoThreadArriveInOrderOnTheUiThreadWithTheirResults) {
    constexpr int kEvents = 300;
    targets_.correctionSucceeds = false;  // the final frame's result comes back as 1

    std::vector<int> results;
    std::atomic<bool> handledBeforeReturn{true};
    IoThread io([&] {
        for (int i = 1; i <= kEvents; ++i) {
            GateModeFields f{};
            f.AG = i;
            const bool report = i % 50 == 0;
            const int r = report ? raiseGateMode(0, f) : raiseImage(0, progressTo(i));
            results.push_back(r);
            // A report is waited for: everything raised before it has been handled when the call returns.
            if (report && targets_.markers().back() != "g" + std::to_string(i)) {
                handledBeforeReturn = false;
            }
        }
        results.push_back(raiseImage(0, kFrameDone));
    });
    io.join(30s);

    // Progress events may have been merged while queued; what is shown keeps the order, and the bar shows
    // the last value before every report.
    const std::vector<std::string> markers = targets_.markers();
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.back(), "correct");
    int last = 0;
    int reports = 0;
    for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
        const int n = std::stoi(markers[i].substr(1));
        EXPECT_GT(n, last) << "out of order at " << markers[i];
        last = n;
        if (markers[i][0] == 'g') {
            ++reports;
            EXPECT_EQ(n % 50, 0);
            ASSERT_GT(i, 0u);
            EXPECT_EQ(markers[i - 1], "p" + std::to_string(n - 1)) << "the bar did not reach its value before " << n;
        }
    }
    EXPECT_EQ(reports, kEvents / 50);
    EXPECT_TRUE(targets_.allOnUiThread());
    EXPECT_TRUE(handledBeforeReturn.load());
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kEvents + 1));
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), kEvents);
    EXPECT_EQ(results.back(), 1);
}

TEST_F(EventBridgeTest, TheRecordIsCopiedBeforeTheCallReturns) {
    // The library's record lives on its stack only during the call; a second
    // event overwrites it right away. Bands are never merged, so both show.
    targets_.fullLoad = false;
    console_.state.bandCountdown = 5;
    ImageEventRecord shared = progressTo(10);
    shared.Status = OSTREL_IMAGE_BAND;
    IoThread io([&] {
        OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &shared, 0, 0, 0);
        shared.Offset = 20;
        OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &shared, 0, 0, 0);
        shared.Offset = 30;
        raiseImage(0, kFrameDone);
    });
    io.join(10s);
    EXPECT_EQ(targets_.markers(), (std::vector<std::string>{"p10", "b5", "p20", "b4", "correct", "b255"}));
}

TEST_F(EventBridgeTest, AnEventRaisedOnTheUiThreadIsHandledAtOnce) {
    GateModeFields f{};
    f.AG = 3;
    EXPECT_EQ(raiseGateMode(0, f), 0);
    EXPECT_EQ(targets_.markers(), (std::vector<std::string>{"g3"}));
}

TEST_F(EventBridgeTest, AModalBoxInAHandlerBlocksOnlyItsOwnEvent) {
    struct Case {
        const char* name;
        bool modal;
    };
    for (const Case c : {Case{"modal", true}, Case{"returns at once", false}}) {
        SCOPED_TRACE(c.name);
        console_.messages.clearRecords();
        std::atomic<bool> statusReturned{false};
        std::atomic<bool> returnedWhileOpen{false};
        std::atomic<bool> secondHandledWhileOpen{false};
        std::unique_ptr<IoThread> second;
        console_.messages.setOnMessageBox([&](const RecordedBox&) {
            if (!c.modal) {
                return;
            }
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
                if (second->finished()) {
                    loop.quit();
                }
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
        if (second) {
            second->join(10s);
        }
        console_.messages.setOnMessageBox({});

        EXPECT_EQ(result, 0);
        EXPECT_EQ(console_.messages.boxes().size(), 1u);
        EXPECT_FALSE(returnedWhileOpen.load()) << "the I/O thread went on before the operator closed the box";
        if (c.modal) {
            EXPECT_TRUE(secondHandledWhileOpen.load());
        }
        EXPECT_TRUE(targets_.allOnUiThread());
    }
}

TEST_F(EventBridgeTest, ShutdownReleasesAWaitingThreadPromptlyAndDropsQueuedAndLaterEvents) {
    targets_.fullLoad = false;
    console_.state.bandCountdown = 5;
    std::atomic<int> result{-1};
    std::atomic<bool> bandsReturned{false};
    IoThread io([&] {
        ImageEventRecord band = progressTo(10);
        band.Status = OSTREL_IMAGE_BAND;
        raiseImage(0, band);
        raiseImage(0, progressTo(20));
        bandsReturned = true;
        result = raiseImage(0, kFrameDone);
    });
    // The UI thread is busy (not pumping): the band and the progress are queued, the frame's end waits.
    EXPECT_TRUE(waitUntil([&] { return bandsReturned.load(); }, 10s)) << "a band event waited for the UI thread";
    EXPECT_FALSE(io.finished());

    const auto start = Clock::now();
    road_.bridge->beginShutdown();
    EXPECT_TRUE(waitUntil([&] { return io.finished(); }, 2s)) << "a waiting thread was not released";
    EXPECT_LT(Clock::now() - start, 2s);
    io.join(5s);
    EXPECT_EQ(result.load(), 0);

    // The queued hand-overs find the console closing and do nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(targets_.markers().empty());

    // Later events return at once, from any thread, without a handler call.
    IoThread late([] {
        raiseImage(0, progressTo(30));
        raiseImage(0, kFrameDone);
    });
    EXPECT_TRUE(waitUntil([&] { return late.finished(); }, 2s));
    late.join(5s);
    EXPECT_EQ(raiseImage(0, kFrameDone), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(targets_.markers().empty());
    EXPECT_TRUE(console_.log.lines().empty());
}

// The operator has a box open on the UI thread while a whole frame arrives: the link goes on receiving (its
// progress and band events return at once, queued), its frame's end waits for the UI thread, and once the box
// is closed everything is handled in order with the frame's own result.
TEST_F(EventBridgeTest, AFrameArrivesWhileTheUiThreadIsInABoxAndIsHandledInOrderWhenItCloses) {
    constexpr std::int32_t kTotal = 18'874'368;
    constexpr std::int32_t kChunk = 1'048'576;
    constexpr std::int32_t kBand = kTotal / 6;
    targets_.fullLoad = false;
    targets_.correctionSucceeds = false;  // the frame's end returns 1, which only a handled event can give
    std::vector<std::uint8_t>& buffer = console_.state.acquisitionBuffer;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xEE});

    std::atomic<bool> bandsRaised{false};
    std::atomic<int> frameResult{-1};
    std::unique_ptr<IoThread> io;
    bool bandsReturnedWhileOpen = false;
    bool endReturnedWhileOpen = true;
    console_.messages.setOnMessageBox([&](const RecordedBox&) {
        // The link's thread: each chunk is written into the buffer, then reported.
        io = std::make_unique<IoThread>([&] {
            std::int32_t nextBand = kBand;
            for (std::int32_t offset = 0; offset < kTotal; offset += kChunk) {
                const std::int32_t length = std::min(kChunk, kTotal - offset);
                std::memset(buffer.data() + offset, offset / kChunk + 1, static_cast<std::size_t>(length));
                const auto event = [&](std::int32_t status) {
                    return ImageEventRecord{.Status = status,
                                            .Total = kTotal,
                                            .Offset = offset,
                                            .Length = length,
                                            .Received = offset + length,
                                            .EndFlag = 0};
                };
                raiseImage(0, event(OSTREL_IMAGE_PROGRESS));
                for (; nextBand <= offset + length; nextBand += kBand) {
                    raiseImage(0, event(OSTREL_IMAGE_BAND));
                }
                if (offset + length == kTotal) {
                    bandsRaised = true;
                    frameResult = raiseImage(0, event(OSTREL_IMAGE_DATA));
                }
            }
        });
        // The box is open (this thread serves nothing) until the link has given every band.
        bandsReturnedWhileOpen = waitUntil([&] { return bandsRaised.load(); }, 20s);
        endReturnedWhileOpen = frameResult.load() != -1;
    });
    console_.messages.messageBox({"A box the operator has not answered yet"});
    console_.messages.setOnMessageBox({});
    ASSERT_TRUE(io);
    EXPECT_TRUE(bandsReturnedWhileOpen) << "a band or progress event waited for the UI thread";
    EXPECT_FALSE(endReturnedWhileOpen) << "the frame's end did not wait for the UI thread";
    EXPECT_TRUE(targets_.markers().empty()) << "handled while the box was open";

    io->join(20s);
    EXPECT_EQ(frameResult.load(), 1);
    const std::vector<std::string> markers = targets_.markers();
    std::vector<std::string> shown;  // bands and the frame's end, in order
    std::vector<std::int64_t> bar;
    for (const std::string& m : markers) {
        if (m[0] == 'p') {
            bar.push_back(std::stoll(m.substr(1)));
        } else {
            shown.push_back(m);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"b5", "b4", "b3", "b2", "b1", "b0", "correct"}));
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), kTotal) << "the bar did not reach the end of the frame";
    // Queued progress was merged: at most the start, and one update before and with each band.
    EXPECT_LE(bar.size(), 1u + 2u * 6u);
    EXPECT_TRUE(targets_.allOnUiThread());
    EXPECT_EQ(std::memcmp(targets_.raw.data(), buffer.data(), kTotal), 0) << "the complete frame was not copied whole";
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
                    if (received == kTotal) {
                        raiseImage(0, chunkEvent(OSTREL_IMAGE_DATA));
                    }
                    ++raised;
                }
            }
        });

        // One and a half frames arrive.
        const int midFrame = kTotal / kChunk * 3 / 2;
        ASSERT_TRUE(pumpUntil([&] { return raised.load() >= midFrame; }, 30s));
        if (!c.uiPumpingAtQuit) {
            // The link's thread goes on to the frame's end and waits there for a UI thread that no longer pumps.
            ASSERT_TRUE(waitUntil([&] { return road.bridge->waitingForUi() > 0; }, 30s));
        }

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
