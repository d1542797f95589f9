#include "work_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace ostrel::image_correction {
namespace {

// Every job runs exactly once and has finished when the call returns, however the jobs fall between the threads
// (slow jobs give the helper time to take some).
TEST(RunPieces, EachJobOnceAndAllDoneOnReturn) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{97}}) {
        for (const bool slow : {false, true}) {
            std::vector<std::atomic<int>> runs(count);
            std::vector<std::atomic<bool>> finished(count);
            runPieces(count, [&](int, std::size_t i) {
                runs[i].fetch_add(1);
                if (slow) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                finished[i].store(true);
            });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << "job " << i << " of " << count;
                EXPECT_TRUE(finished[i].load()) << "job " << i << " of " << count;
            }
        }
    }
}

TEST(RunPieces, HelperTakesWorkWhenItRuns) {
    std::atomic<int> onOtherThread{0};
    const auto caller = std::this_thread::get_id();
    bool callerHeld = false;
    runPieces(200, [&](int, std::size_t) {
        if (std::this_thread::get_id() != caller) {
            onOtherThread.fetch_add(1);
            return;
        }
        // The caller holds its first job until the helper has taken one, however late a busy machine starts it.
        if (!callerHeld) {
            callerHeld = true;
            test::waitUntil([&] { return onOtherThread.load() > 0; });
        }
    });
    EXPECT_GT(onOtherThread.load(), 0) << "the helper took no job while the caller held one";
}

// Worker 0 is the caller's thread and worker 1 one other thread, so scratch indexed by worker is never shared.
TEST(RunPieces, WorkerNumbersNameTheThreads) {
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::thread::id> seen[kWorkers];
    shareWork(0, 4000, [&](int worker, int, int) {
        ASSERT_GE(worker, 0);
        ASSERT_LT(worker, kWorkers);
        {
            std::lock_guard lock(mutex);
            seen[worker].push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (const std::thread::id id : seen[0]) {
        EXPECT_EQ(id, caller);
    }
    for (const std::thread::id id : seen[1]) {
        EXPECT_NE(id, caller);
        EXPECT_EQ(id, seen[1].front());
    }
    EXPECT_EQ(seen[0].size() + seen[1].size(), static_cast<std::size_t>(kPieces));
}

}  // namespace
}  // namespace ostrel::image_correction
