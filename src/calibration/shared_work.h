#pragma once
// Work split between the calling thread and one helper thread.
#include <cstddef>
#include <functional>

namespace ostrel::calibration {

// Runs job(0) .. job(count - 1), each once, on the calling thread and one helper thread, each taking the next job
// nobody has taken; returns when every job has finished. The caller only waits for jobs the helper has taken, so
// a helper that a busy machine starts late (or cannot start) costs nothing: the caller does the work alone.
void runShared(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace ostrel::calibration
