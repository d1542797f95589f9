// The calibration kernels on full 3072 x 3072 frames, each next to its reference measured in the same run:
// "vs_plain_read" is BrightLevel's time over a plain read of the frame (every byte read once at memory speed);
// "vs_median_filter" is the bad pixel map kernel's time (two frames in, map out, no file access) over
// MedianFilter radius 1 on one frame. The goal for both is at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bad_pixel_marking.h"
#include "bright_level.h"
#include "frame_geometry.h"
#include "median_filter.h"

namespace {

using ostrel::kFrameHeight;
using ostrel::kFramePixels;
using ostrel::kFrameWidth;
using namespace ostrel::calibration;
using namespace ostrel::image_correction;

// A flat exposure with a smooth gain fall-off, noise, and a sprinkling of dead and hot pixels.
const std::vector<std::uint16_t>& brightFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 60.0);
        std::uniform_int_distribution<int> pos(0, kFrameWidth - 1);
        std::vector<std::uint16_t> f(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                const double v = 8000.0 - 1500.0 * std::hypot(x - 1536.0, y - 1536.0) / 2172.0 + noise(gen);
                f[std::size_t{kFrameWidth} * y + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 16383.0));
            }
        }
        for (int i = 0; i < 20000; ++i) {
            f[std::size_t{kFrameWidth} * pos(gen) + pos(gen)] = i % 2 ? 16383 : 50;
        }
        return f;
    }();
    return frame;
}

const std::vector<std::uint16_t>& darkFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::mt19937 gen(11);
        std::normal_distribution<double> noise(1000.0, 40.0);
        std::uniform_int_distribution<int> pos(0, kFrameWidth - 1);
        std::vector<std::uint16_t> f(kFramePixels);
        for (auto& v : f) {
            v = static_cast<std::uint16_t>(std::clamp(noise(gen), 0.0, 16383.0));
        }
        for (int i = 0; i < 5000; ++i) {
            f[std::size_t{kFrameWidth} * pos(gen) + pos(gen)] = 4000;
        }
        return f;
    }();
    return frame;
}

template <typename Fn>
double bestSeconds(Fn fn, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Every byte of the frame read once, eight at a time, and nothing else done with it: a read at memory speed.
std::uint64_t plainRead(const std::vector<std::uint16_t>& frame) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i + 4 <= frame.size(); i += 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, frame.data() + i, sizeof word);
        total += word;
    }
    return total;
}

void BM_PlainReadFrame(benchmark::State& state) {
    const auto& frame = brightFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainRead(frame));
    }
}
BENCHMARK(BM_PlainReadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: the frame copied at memory speed.
void BM_MemcpyFrame(benchmark::State& state) {
    const auto& frame = brightFrame();
    std::vector<std::uint16_t> copy(kFramePixels);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), kFramePixels * 2);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrightLevel(benchmark::State& state) {
    // A flat frame piles every pixel onto one counter, the slow case for a histogram.
    const std::vector<std::uint16_t> flat(kFramePixels, 5000);
    const auto& frame = state.range(0) == 0 ? brightFrame() : flat;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BrightLevel(frame));
    }
    const double read = bestSeconds([&] { benchmark::DoNotOptimize(plainRead(frame)); }, 15);
    state.counters["vs_plain_read"] = bestSeconds([&] { benchmark::DoNotOptimize(BrightLevel(frame)); }, 15) / read;
}
BENCHMARK(BM_BrightLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double medianFilterSeconds() {
    std::vector<std::uint16_t> work(kFramePixels);
    double best = 1e9;
    for (int i = 0; i < 15; ++i) {
        std::memcpy(work.data(), brightFrame().data(), kFramePixels * 2);
        best = std::min(best, bestSeconds([&] { ostrel::image_correction::MedianFilter(work, 1); }, 1));
    }
    return best;
}

void BM_MedianFilterRadius1(benchmark::State& state) {
    std::vector<std::uint16_t> work(kFramePixels);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), brightFrame().data(), kFramePixels * 2);
        state.ResumeTiming();
        ostrel::image_correction::MedianFilter(work, 1);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_MedianFilterRadius1)->Unit(benchmark::kMillisecond)->UseRealTime();

void runMap(benchmark::State& state, BadPixelKernel kernel) {
    std::vector<std::uint16_t> map(kFramePixels);
    const BadPixelThresholds thresholds;
    const auto& bright = brightFrame();
    const auto& dark = darkFrame();
    const auto build = [&] { buildBadPixelMap(bright, dark, thresholds, map, kernel); };
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(map.data());
    }
    state.counters["vs_median_filter"] = bestSeconds(build, 15) / medianFilterSeconds();
}

void BM_BadPixelMap(benchmark::State& state) {
    runMap(state, BadPixelKernel::Avx2);
}
BENCHMARK(BM_BadPixelMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BadPixelMapScalar(benchmark::State& state) {
    runMap(state, BadPixelKernel::Scalar);
}
BENCHMARK(BM_BadPixelMapScalar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BadPixelMapReference(benchmark::State& state) {
    std::vector<std::uint16_t> map(kFramePixels);
    const auto& bright = brightFrame();
    const auto& dark = darkFrame();
    for (auto _ : state) {
        buildBadPixelMapReference(bright, dark, BadPixelThresholds{}, map);
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_BadPixelMapReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
