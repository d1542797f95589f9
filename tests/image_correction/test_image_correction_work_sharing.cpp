#include "work_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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
    runPieces(200, [&](int, std::size_t) {
        if (std::this_thread::get_id() != caller) {
            onOtherThread.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    EXPECT_GT(onOtherThread.load(), 0) << "200 jobs of 2 ms leave the helper time to start";
}

}  // namespace
}  // namespace ostrel::image_correction
