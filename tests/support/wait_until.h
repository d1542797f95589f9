#pragma once
// Waits on this thread, serving no event loop, until a condition holds, with a bound. The bound is there for a
// fault, not for a slow machine: it is never reached while all is well.
#include <chrono>
#include <functional>
#include <thread>

namespace ostrel::test {

// True when done() held before the limit.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ostrel::test
