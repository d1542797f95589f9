// The acquired frame's chain on the frame worker: the UI thread keeps running its events while the chain works,
// the link's wait for the frame's end lasts until every stage has run, and the rows and boxes the chain raises
// come on the UI thread in the order it raised them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "callback_stage.h"
#include "console_context.h"
#include "detector_event_handler.h"
#include "event_bridge.h"
#include "fake_link_api.h"
#include "frame_worker.h"
#include "image_reception.h"
#include "marker_targets.h"
#include "pump_until.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "temp_drives.h"
#include "ui_thread_services.h"
#include "wait_until.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// GoogleTest takes ownership of the environment, so nothing here deletes it. The pointer exists to
// give the registration call a namespace-scope initialiser, which runs it ahead of the tests.
[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Log rows and boxes in one sequence, each noted with whether it came on the UI thread.
class Sequence {
public:
    void add(const std::string& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        // Asked on the thread that makes the entry, so it tells who really called. The flag is
        // never cleared: one entry from another thread is enough to fail allOnUiThread later.
        if (!onUiThread()) {
            offUi_ = true;
        }
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        // The copy is made while the lock is still held, so the caller can compare it freely even
        // if another thread adds a row meanwhile.
        return entries_;
    }
    bool allOnUiThread() const {
        std::lock_guard lock(mutex_);
        return !offUi_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    bool offUi_ = false;
};

class SequenceLog final : public EventLog {
public:
    explicit SequenceLog(Sequence& sequence) : sequence_(sequence) {}
    void addLog(const std::string& message) override { sequence_.add("log " + message); }

private:
    Sequence& sequence_;
};

constexpr auto kTotal = static_cast<std::int32_t>(kRawFrameBytes);
// The last 4096 bytes of a whole frame: Offset plus Length is kTotal and Received equals Total, so
// the record completes the frame although EndFlag is 0.
const ImageEventRecord kComplete{OSTREL_IMAGE_DATA, kTotal, kTotal - 4096, 4096, kTotal, 0};

class FrameWorkerTest : public ::testing::Test {
protected:
    FrameWorkerTest() {
        state_.acquisitionBuffer.assign(kFrameBufferBytes, 0x21);
        // Boxes go into the same sequence as the log rows. With two separate lists the order
        // between a box and the rows around it could not be checked.
        messages_.setOnMessageBox([this](const RecordedBox& box) { sequence_.add("box " + box.text); });
        // Reads fileName_ at the moment it is asked, not when it is installed. That lets a test
        // change the name after arming and see from the frame which moment its settings were taken
        // at.
        state_.exposure.setSettingsSource([this] {
            FrameSettings settings;
            settings.fileName = fileName_;
            return settings;
        });
        // The order of these two is what the tests rely on: the holding stage first, then the
        // stage that notes "shown", which must therefore be the last entry of the sequence.
        stages_.append(CaptureMode::Acquisition, chain_);
        stages_.append(CaptureMode::Acquisition, shown_);
    }
    ~FrameWorkerTest() override {
        // The bridge goes first, so that handler_ and what it refers to are still alive while it
        // is torn down. The settings source is dropped next because it captures this and reads
        // fileName_, a member destroyed before state_.
        bridge_.reset();
        state_.exposure.setSettingsSource(nullptr);
    }

    // The chain's work off the UI thread: a row, a box, a row, then it holds the frame until released.
    StageResult runChain(Frame& frame) {
        chainOnUiThread_ = onUiThread();
        // A plain string written on the worker. The tests read it after OnDetectorEvent has
        // returned and its thread is joined, so the write is over by then.
        chainFileName_ = frame.settings().fileName;
        workerLog_.addLog("chain begins");
        workerMessages_.messageBox({"chain box"});
        workerLog_.addLog("chain ends");
        // Set after the three calls above have returned, so whoever sees it knows the chain has
        // raised its rows and box and has nothing left but to wait.
        chainHolding_ = true;
        std::unique_lock lock(releaseMutex_);
        // The predicate covers a release that came before the wait, as in the settings test, and
        // wakes without cause.
        released_.wait(lock, [this] { return release_; });
        return StageResult::Continue;
    }
    void releaseChain() {
        {
            // The flag changes under the mutex the waiter holds between testing it and going to
            // sleep. Otherwise the notification could fall into that gap and the chain would sleep
            // on.
            std::lock_guard lock(releaseMutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    Sequence sequence_;
    TempDrives drives_;
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    SequenceLog log_{sequence_};
    ConsoleContext ctx_{state_, link_, messages_, drives_.paths(), log_, {}};
    std::string fileName_ = "armed.raw";

    UiThreadCalls ui_;
    UiThreadLog workerLog_{ui_, log_};
    UiThreadMessages workerMessages_{ui_, messages_};

    // Starts as true, the failing value, so a chain that never ran cannot pass the check that it
    // ran off the UI thread.
    std::atomic<bool> chainOnUiThread_{true};
    std::atomic<bool> chainHolding_{false};
    std::string chainFileName_;
    std::mutex releaseMutex_;
    std::condition_variable released_;
    bool release_ = false;

    MarkerTargets targets_;
    // The last argument sends this stage to the worker. shown_ leaves it out and so runs on the UI
    // thread, which makes the list cross from one thread to the other in mid-frame.
    CallbackStage chain_{"chain", [this](Frame& frame) { return runChain(frame); }, true};
    CallbackStage shown_{"shown", [this](Frame&) {
                             sequence_.add("shown");
                             return StageResult::Continue;
                         }};
    FrameStages stages_;
    FrameWorker worker_;
    ImageReception reception_{ctx_, targets_, stages_, worker_.runner()};
    DetectorEventHandler handler_{ctx_, targets_, targets_, reception_};
    // Held by pointer so that the destructor can end it ahead of the other members.
    std::unique_ptr<EventBridge> bridge_ = std::make_unique<EventBridge>(handler_);
};

TEST_F(FrameWorkerTest, WhileTheChainHoldsTheFrameTheUiThreadRunsAndTheLinkStillWaits) {
    state_.exposure.arm(CaptureMode::Acquisition);
    ImageEventRecord complete = kComplete;
    // -1 stands for "the call has not returned yet"; the handler's own result replaces it when the
    // link's thread gets its answer.
    std::atomic<int> result{-1};
    std::thread io([&] { result = OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &complete, 0, 0, 0); });

    // A timer of the UI thread: it can only fire while the chain works if the UI thread is free then.
    bool firedWhileHeld = false;
    bool linkWaitedWhileHeld = false;
    bool lockedWhileHeld = false;
    bool releasedByWatch = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Acts once, on the first tick that finds the chain holding. The three observations must
        // be taken before releaseChain, since after it the frame may finish at any moment.
        if (chainHolding_ && !releasedByWatch) {
            releasedByWatch = true;
            firedWhileHeld = true;
            linkWaitedWhileHeld = result.load() == -1;
            lockedWhileHeld = state_.exposure.armed();
            releaseChain();
        }
    });
    watch.start();
    // Events must be pumped until the result is in. Joining straight away would block the UI
    // thread, which the chain's rows, its box and the "shown" stage all need.
    ASSERT_TRUE(pumpUntil([&] { return result.load() != -1; }, 30s));
    io.join();

    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(firedWhileHeld) << "the UI thread was blocked while the chain worked";
    EXPECT_TRUE(linkWaitedWhileHeld) << "the frame's end returned to the link before the chain had finished";
    EXPECT_TRUE(lockedWhileHeld) << "the arming buttons were free while the frame was still being handled";
    EXPECT_FALSE(chainOnUiThread_.load());
    EXPECT_FALSE(state_.exposure.armed());
    // The success row precedes the chain's own rows, so it is logged before the stages start.
    EXPECT_EQ(sequence_.entries(), (std::vector<std::string>{"log Recv Image Success", "log chain begins",
                                                             "box chain box", "log chain ends", "shown"}));
    EXPECT_TRUE(sequence_.allOnUiThread());
}

TEST_F(FrameWorkerTest, AFrameIsHandledWithTheSettingsOfItsArmingNotThoseOfItsArrival) {
    // Released in advance: the chain still passes through its wait but does not stop there, so
    // this test needs no timer.
    releaseChain();
    state_.exposure.arm(CaptureMode::Acquisition);
    // Falls between the arming and the frame, so the two possible moments of reading the settings
    // give different names.
    fileName_ = "changed after the press.raw";
    ImageEventRecord complete = kComplete;
    std::atomic<int> result{-1};
    std::thread io([&] { result = OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &complete, 0, 0, 0); });
    ASSERT_TRUE(pumpUntil([&] { return result.load() != -1; }, 30s));
    io.join();
    EXPECT_EQ(chainFileName_, "armed.raw");

    // A frame with no arming left is handled with the settings as they stand.
    result = -1;
    // The first frame used up the arming, so this second one finds none pending, and the same
    // record now yields the new name.
    std::thread late([&] { result = OnDetectorEvent(0, OSTREL_EVENT_IMAGE, &complete, 0, 0, 0); });
    ASSERT_TRUE(pumpUntil([&] { return result.load() != -1; }, 30s));
    late.join();
    EXPECT_EQ(chainFileName_, "changed after the press.raw");
}

// A stage that runs alongside the next: both run, at the same time, before anything after them; the list stops if
// either stopped; their timings are told in list order on the calling thread. Only two stages away from the UI
// thread pair up.
struct PairStep {
    std::string name;
    bool offUi;
    bool alongside;
    StageResult result;
};
struct PairCase {
    std::string name;
    std::vector<PairStep> steps;
    // When overlap is set this leaves out the first two, whose starting order is up to the
    // scheduler, and lists what starts after them.
    std::vector<std::string> ran;  // in the order they were started, where that order is fixed
    StageResult result;
    bool overlap;  // the first two run at the same time
};

std::vector<PairCase> pairCases() {
    constexpr auto kGo = StageResult::Continue;
    constexpr auto kStop = StageResult::Stop;
    return {
        {"a pair, then the rest",
         {{"picture", true, true, kGo}, {"save", true, false, kGo}, {"display", false, false, kGo}},
         {"display"},
         kGo,
         true},
        {"the one alongside stops",
         {{"picture", true, true, kStop}, {"save", true, false, kGo}, {"display", false, false, kGo}},
         {},
         kStop,
         true},
        {"the next one stops",
         {{"picture", true, true, kGo}, {"save", true, false, kStop}, {"display", false, false, kGo}},
         {},
         kStop,
         true},
        {"next on the UI thread: no pair",
         {{"picture", true, true, kGo}, {"display", false, false, kGo}},
         {"picture", "display"},
         kGo,
         false},
        {"on the UI thread itself: no pair",
         {{"picture", false, true, kGo}, {"save", true, false, kGo}},
         {"picture", "save"},
         kGo,
         false},
        {"last in the list: alone",
         {{"save", true, false, kGo}, {"picture", true, true, kGo}},
         {"save", "picture"},
         kGo,
         false},
    };
}

TEST(StagePairs, APairRunsTogetherAndStopsTheListAsOne) {
    // hardware_concurrency may return 0 when the number is unknown; that counts as several cores
    // here. With exactly one, the pair is still run but its overlap is not insisted on.
    const bool twoCores = std::thread::hardware_concurrency() != 1;
    for (const PairCase& c : pairCases()) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> started;
        std::vector<std::string> timed;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::vector<std::unique_ptr<CallbackStage>> stages;
        FrameStages list;
        for (const PairStep& step : c.steps) {
            // Allocated one by one because the list is given a reference to each stage while this
            // vector is still growing; a reallocation moves the pointers, not the stages.
            stages.push_back(std::make_unique<CallbackStage>(
                step.name,
                [&, step](Frame&) {
                    {
                        std::lock_guard lock(mutex);
                        started.push_back(step.name);
                    }
                    // Each of a pair waits to see the other inside; a stage after them finds both gone by.
                    ++inside;
                    if (c.overlap && twoCores) {
                        // inside is never lowered, so a stage after the pair sees at least 2 at
                        // once. The or keeps an overlap that was already seen.
                        overlapped = waitUntil([&] { return inside.load() >= 2; }) || overlapped.load();
                    }
                    return step.result;
                },
                step.offUi, step.alongside));
            list.append(CaptureMode::Acquisition, *stages.back());
        }
        const std::thread::id caller = std::this_thread::get_id();
        bool hookOnCaller = true;
        list.setTimingHook([&](const FrameStage& stage, std::chrono::nanoseconds) {
            hookOnCaller = hookOnCaller && std::this_thread::get_id() == caller;
            timed.emplace_back(stage.name());
        });
        FramePool pool;
        Frame frame(pool.acquire(), CaptureMode::Acquisition, FrameSettings{}, {});

        EXPECT_EQ(list.run(CaptureMode::Acquisition, frame), c.result);
        EXPECT_TRUE(hookOnCaller);
        std::vector<std::string> timedInListOrder;
        for (const PairStep& step : c.steps) {
            // Expected timings are the steps that started, taken in list order. If save started
            // before picture, started reads save, picture, display, yet timed must read picture,
            // save, display.
            if (std::find(started.begin(), started.end(), step.name) != started.end()) {
                timedInListOrder.push_back(step.name);
            }
        }
        EXPECT_EQ(timed, timedInListOrder);
        if (c.overlap) {
            // An assertion rather than an expectation, because the iterators below step two places
            // into the vector.
            ASSERT_GE(started.size(), 2U);
            EXPECT_EQ(std::set<std::string>(started.begin(), started.begin() + 2),
                      (std::set<std::string>{c.steps[0].name, c.steps[1].name}));
            EXPECT_EQ(std::vector<std::string>(started.begin() + 2, started.end()), c.ran);
            if (twoCores) {
                EXPECT_TRUE(overlapped);
            }
        } else {
            EXPECT_EQ(started, c.ran);
        }
    }
}

}  // namespace
}  // namespace ostrel::test
