#include "shared_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace ostrel::calibration {
namespace {

// Every job runs exactly once and has finished when the call returns, however the jobs fall between the threads
// (slow jobs give the helper time to take some).
TEST(RunShared, EachJobOnceAndAllDoneOnReturn) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{97}}) {
        for (const bool slow : {false, true}) {
            std::vector<std::atomic<int>> runs(count);
            std::vector<std::atomic<bool>> finished(count);
            runShared(count, [&](std::size_t i) {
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

TEST(RunShared, HelperTakesWorkWhenItRuns) {
    std::atomic<int> onOtherThread{0};
    const auto caller = std::this_thread::get_id();
    bool callerHeld = false;
    runShared(200, [&](std::size_t) {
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

}  // namespace
}  // namespace ostrel::calibration
