// Averaged references and gain between levels, each timed next to its reference in alternating runs (the best of
// 25 each), so both see the same machine load. Counters as in bench_image_correction: ms, ref_ms, ratio, goal, ok.
//   InterpolatedGainVsFlatField   a frame corrected between two levels against the prepared flat field
//   Average16VsMemcpy             the mean of 16 frames (reads 16 frames, writes one: 17 frames of traffic) against
//                                 a memcpy of 8.5 frames (reads 8.5, writes 8.5: the same traffic)
//   SeriesOf16                    the same mean built frame by frame as a capture series builds it (no goal)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "image_correction.h"

namespace {

using namespace ostrel::image_correction;
using Frame = std::vector<std::uint16_t>;
using Clock = std::chrono::steady_clock;

constexpr int kCompareRuns = 25;

Frame exposure(unsigned seed, double level, double spread) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, spread);
    Frame f(kFramePixels);
    for (auto& v : f) {
        v = static_cast<std::uint16_t>(std::clamp(level + noise(gen), 0.0, 16383.0));
    }
    return f;
}

const Frame& dark() {
    static const Frame f = exposure(1, 1000, 8);
    return f;
}
const Frame& lowBright() {
    static const Frame f = exposure(2, 4000, 90);
    return f;
}
const Frame& highBright() {
    static const Frame f = exposure(3, 11000, 250);
    return f;
}
const Frame& source() {
    static const Frame f = exposure(4, 7000, 150);
    return f;
}

void evictCaches() {
    static std::vector<std::uint8_t> junk(64u << 20, 1);
    for (std::size_t i = 0; i < junk.size(); i += 64) {
        junk[i] = static_cast<std::uint8_t>(junk[i] + 1);
    }
    benchmark::DoNotOptimize(junk.data());
}

struct Kernel {
    std::function<void()> setup = [] {};
    std::function<void()> run;
};

double seconds(const Kernel& k) {
    k.setup();
    const auto t0 = Clock::now();
    k.run();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void compare(benchmark::State& state, const Kernel& ours, const Kernel& reference, double goal) {
    for (auto _ : state) {
        state.PauseTiming();
        ours.setup();
        state.ResumeTiming();
        ours.run();
        benchmark::ClobberMemory();
    }
    double best = 1e9;
    double bestRef = 1e9;
    for (int i = 0; i < kCompareRuns; ++i) {
        best = std::min(best, seconds(ours));
        bestRef = std::min(bestRef, seconds(reference));
    }
    state.counters["ms"] = best * 1e3;
    state.counters["ref_ms"] = bestRef * 1e3;
    state.counters["ratio"] = best / bestRef;
    state.counters["goal"] = goal;
    state.counters["ok"] = best / bestRef <= goal ? 1 : 0;
}

void BM_InterpolatedGainVsFlatField(benchmark::State& state) {
    static FlatField flat;
    static InterpolatedGain between;
    if (!between.prepared()) {
        flat.prepare(lowBright(), dark(), 3);
        between.prepare(lowBright(), highBright(), dark(), 3);
    }
    Frame work = source();
    const auto restore = [&work] {
        std::memcpy(work.data(), source().data(), kRawFrameBytes);
        evictCaches();
    };
    compare(state, {restore, [&] { between.apply(work, 0.4); }}, {restore, [&] { flat.apply(work); }}, 1.3);
}
BENCHMARK(BM_InterpolatedGainVsFlatField)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<Frame>& sixteen() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> f;
        for (unsigned k = 0; k < 16; ++k) {
            f.push_back(exposure(10 + k, 6000, 80));
        }
        return f;
    }();
    return frames;
}

void BM_Average16VsMemcpy(benchmark::State& state) {
    const std::vector<std::span<const std::uint16_t>> spans(sixteen().begin(), sixteen().end());
    static Frame out(kFramePixels);
    static Frame from(9 * kFramePixels, 7);
    static Frame to(9 * kFramePixels, 0);
    const std::size_t sameTraffic = 17 * kRawFrameBytes / 2;
    compare(state, {[] { evictCaches(); }, [&] { averageFrames(spans, out); }},
            {[] { evictCaches(); }, [] { std::memcpy(to.data(), from.data(), sameTraffic); }}, 2.0);
}
BENCHMARK(BM_Average16VsMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeriesOf16(benchmark::State& state) {
    static Frame out(kFramePixels);
    FrameSum sum;
    for (auto _ : state) {
        sum.clear();
        for (const Frame& f : sixteen()) {
            sum.add(f);
        }
        sum.mean(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SeriesOf16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
