// The image-correction kernels on full 3072 x 3072 frames. Each benchmark times one kernel (Google Benchmark's own
// figure) and then measures it again next to its reference, alternating the two and keeping the best run of each,
// so that both see the same machine load (the best of 25 runs each). Counters:
//   ms        best time of the kernel, milliseconds
//   ref_ms    best time of the reference
//   ratio     ms / ref_ms (lower is faster)
//   goal      the most the ratio may be (or, where the goal is a time, the most ms may be)
//   ok        1 when the goal holds in this run
//   cpu_ratio the same ratio of the processor time both threads spent (best run of each): on a machine whose other
//             work takes most of the cores the wall-clock ratio mostly measures that work, this one the kernels
// A frame that a kernel changes is restored from its source before every run, outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "image_correction.h"

#ifdef OSTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace ostrel::image_correction;
using Frame = std::vector<std::uint16_t>;
using Clock = std::chrono::steady_clock;

constexpr int kCompareRuns = 25;

std::size_t index(int y, int x) {
    return std::size_t{kFrameWidth} * y + x;
}

// A panel-like exposure: smooth field, noise, a few stuck pixels.
const Frame& sourceFrame() {
    static const Frame frame = [] {
        std::mt19937 gen(42);
        std::normal_distribution<double> noise(0.0, 40.0);
        std::uniform_int_distribution<int> pos(0, kFrameWidth - 1);
        Frame f(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                const double v = 6000.0 + 3000.0 * std::sin(x / 400.0) * std::cos(y / 300.0) + noise(gen);
                f[index(y, x)] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 16383.0));
            }
        }
        for (int i = 0; i < 20000; ++i) {
            f[index(pos(gen), pos(gen))] = i % 2 ? 16383 : 0;
        }
        return f;
    }();
    return frame;
}

// Bright and dark references with a gain spread of a few percent and an offset with column structure.
const Frame& dark() {
    static const Frame dark = [] {
        std::mt19937 gen(5);
        std::normal_distribution<double> noise(0.0, 8.0);
        Frame d(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                d[index(y, x)] = static_cast<std::uint16_t>(900.0 + 30.0 * ((x / 128) % 3) + noise(gen));
            }
        }
        return d;
    }();
    return dark;
}

const Frame& bright() {
    static const Frame bright = [] {
        std::mt19937 gen(6);
        std::normal_distribution<double> spread(1.0, 0.03);
        Frame b(kFramePixels);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            b[i] = static_cast<std::uint16_t>(dark()[i] + 8000.0 * spread(gen));
        }
        return b;
    }();
    return bright;
}

// Pushes the frames out of the caches, as the previous step of the chain would have done with other data.
void evictCaches() {
    static std::vector<std::uint8_t> junk(64u << 20, 1);
    for (std::size_t i = 0; i < junk.size(); i += 64) {
        junk[i] = static_cast<std::uint8_t>(junk[i] + 1);
    }
    benchmark::DoNotOptimize(junk.data());
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing measure(const std::function<void()>& setup, const std::function<void()>& run) {
    setup();
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    run();
    benchmark::ClobberMemory();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), processCpuSeconds() - cpu0};
}

double seconds(const std::function<void()>& setup, const std::function<void()>& run) {
    return measure(setup, run).wall;
}

struct Kernel {
    std::function<void()> setup = [] {};
    std::function<void()> run;
};

// Times `ours` in the benchmark loop, then both side by side; goal is the most the ratio may be.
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
    double bestCpu = 1e9;
    double bestRefCpu = 1e9;
    for (int i = 0; i < kCompareRuns; ++i) {
        const Timing t = measure(ours.setup, ours.run);
        const Timing r = measure(reference.setup, reference.run);
        best = std::min(best, t.wall);
        bestRef = std::min(bestRef, r.wall);
        bestCpu = std::min(bestCpu, t.cpu);
        bestRefCpu = std::min(bestRefCpu, r.cpu);
    }
    state.counters["cpu_ratio"] = bestCpu / bestRefCpu;
    state.counters["ms"] = best * 1e3;
    state.counters["ref_ms"] = bestRef * 1e3;
    state.counters["ratio"] = best / bestRef;
    state.counters["goal"] = goal;
    state.counters["ok"] = best / bestRef <= goal ? 1 : 0;
}

// Times `ours` against an absolute goal in milliseconds.
void absolute(benchmark::State& state, const Kernel& ours, double goalMs) {
    for (auto _ : state) {
        state.PauseTiming();
        ours.setup();
        state.ResumeTiming();
        ours.run();
        benchmark::ClobberMemory();
    }
    double best = 1e9;
    for (int i = 0; i < kCompareRuns; ++i) {
        best = std::min(best, seconds(ours.setup, ours.run));
    }
    state.counters["ms"] = best * 1e3;
    state.counters["goal"] = goalMs;
    state.counters["ok"] = best * 1e3 <= goalMs ? 1 : 0;
}

// A working copy of the source frame, restored before each run.
struct WorkFrame {
    Frame pixels = sourceFrame();
    void restore() { std::memcpy(pixels.data(), sourceFrame().data(), kRawFrameBytes); }
};

Kernel memcpyFrames(int frames) {
    static Frame from(2 * kFramePixels, 7);
    static Frame to(2 * kFramePixels, 0);
    const std::size_t bytes = static_cast<std::size_t>(frames) * kRawFrameBytes;
    return {[] { evictCaches(); }, [bytes] { std::memcpy(to.data(), from.data(), bytes); }};
}

Kernel medianReference(WorkFrame& work) {
    return {[&work] { work.restore(); }, [&work] { MedianFilter(work.pixels, 1); }};
}

// ---------------------------------------------------------------------------------------------------------------

void BM_GainOffsetPreparedVsMemcpy2Frames(benchmark::State& state) {
    static FlatField field;
    if (!field.prepared()) {
        field.prepare(bright(), dark(), 3);
    }
    WorkFrame work;
    compare(state, {[&] { work.restore(), evictCaches(); }, [&] { field.apply(work.pixels); }}, memcpyFrames(2), 1.5);
}
BENCHMARK(BM_GainOffsetPreparedVsMemcpy2Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GainOffsetOneOffVsMemcpy2Frames(benchmark::State& state) {
    WorkFrame work;
    compare(state,
            {[&] { work.restore(), evictCaches(); }, [&] { GainOffsetCorrection(work.pixels, bright(), dark(), 3); }},
            memcpyFrames(2), 1e9);
}
BENCHMARK(BM_GainOffsetOneOffVsMemcpy2Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlatFieldPrepare(benchmark::State& state) {
    FlatField field;
    absolute(state, {[] {}, [&] { field.prepare(bright(), dark(), 3); }}, 1e9);
}
BENCHMARK(BM_FlatFieldPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();

// 15,000 marked pixels: scattered over the frame, or the five seam rows minus a few.
BadPixelMap makeMap(bool scattered) {
    Frame entries(kFramePixels, 0);
    if (scattered) {
        std::mt19937 gen(11);
        std::uniform_int_distribution<std::size_t> pos(0, kFramePixels - 1);
        for (int marked = 0; marked < 15000;) {
            auto& e = entries[pos(gen)];
            marked += e == 0 ? 1 : 0;
            e = 1;
        }
    } else {
        for (int row : {512, 1024, 1536, 2048, 2560}) {
            std::fill_n(entries.begin() + static_cast<std::ptrdiff_t>(index(row, 0)), kFrameWidth, 1);
        }
    }
    return BadPixelMap::fromEntries(entries).map;
}

void BM_BadPixelMapScattered15000(benchmark::State& state) {
    static const BadPixelMap map = makeMap(true);
    WorkFrame work;
    absolute(state, {[] { evictCaches(); }, [&] { map.apply(work.pixels); }}, 1.0);
}
BENCHMARK(BM_BadPixelMapScattered15000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BadPixelMapSeamRows(benchmark::State& state) {
    static const BadPixelMap map = makeMap(false);
    WorkFrame work;
    absolute(state, {[] { evictCaches(); }, [&] { map.apply(work.pixels); }}, 1.0);
}
BENCHMARK(BM_BadPixelMapSeamRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RanNoVsMedianFilter(benchmark::State& state) {
    WorkFrame work;
    WorkFrame ref;
    compare(state, {[&] { work.restore(); }, [&] { ran_no(work.pixels, 2.0); }}, medianReference(ref), 1.5);
}
BENCHMARK(BM_RanNoVsMedianFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShValVsMedianFilter(benchmark::State& state) {
    WorkFrame work;
    WorkFrame ref;
    compare(state, {[&] { work.restore(); }, [&] { sh_val(work.pixels); }}, medianReference(ref), 1.5);
}
BENCHMARK(BM_ShValVsMedianFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AvVsMedianFilter(benchmark::State& state) {
    WorkFrame work;
    WorkFrame ref;
    compare(state, {[&] { work.restore(); }, [&] { AV(work.pixels); }}, medianReference(ref), 1e9);
}
BENCHMARK(BM_AvVsMedianFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateHalfTurnVsMemcpyFrame(benchmark::State& state) {
    WorkFrame work;
    compare(state, {[] { evictCaches(); }, [&] { MY_Rotate(work.pixels, 2); }}, memcpyFrames(1), 1.2);
}
BENCHMARK(BM_RotateHalfTurnVsMemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Histogram(benchmark::State& state) {
    PixelHistogram counts;
    absolute(state, {[] { evictCaches(); }, [&] { countPixels(sourceFrame(), kDoseCap, counts); }}, 4.5);
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DoseLevelFlat(benchmark::State& state) {
    // One value everywhere: every count lands on one counter, the hardest case for a histogram.
    static const Frame flat(kFramePixels, 500);
    absolute(state, {[] { evictCaches(); }, [&] { benchmark::DoNotOptimize(DoseLevel(flat)); }}, 4.5);
}
BENCHMARK(BM_DoseLevelFlat)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fused passes against the separate kernels they replace, on the same frame in the same run.

// The chain's post-processing with the console's quarter turn: two passes over the frame against five.
void BM_PostProcessFusedVsSeparate(benchmark::State& state) {
    const int turns = static_cast<int>(state.range(0));
    WorkFrame work;
    WorkFrame ref;
    compare(state, {[&] { work.restore(), evictCaches(); }, [&] { postProcess(work.pixels, 2.0, turns); }},
            {[&] { ref.restore(), evictCaches(); },
             [&] {
                 ran_no(ref.pixels, 2.0);
                 sh_val(ref.pixels);
                 AV(ref.pixels);
                 MY_Rotate(ref.pixels, turns);
             }},
            1.0);
}
BENCHMARK(BM_PostProcessFusedVsSeparate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fused post-processing over a memcpy of one frame.
void BM_PostProcessFusedVsMemcpyFrame(benchmark::State& state) {
    WorkFrame work;
    compare(state, {[&] { work.restore(), evictCaches(); }, [&] { postProcess(work.pixels, 2.0, 1); }}, memcpyFrames(1),
            1e9);
}
BENCHMARK(BM_PostProcessFusedVsMemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dose level by the bracketed search against the full count of every pixel it replaced.
void BM_DoseLevelVsFullCount(benchmark::State& state) {
    PixelHistogram counts;
    compare(state, {[] { evictCaches(); }, [&] { benchmark::DoNotOptimize(DoseLevel(sourceFrame())); }},
            {[] { evictCaches(); },
             [&] {
                 countPixels(sourceFrame(), kDoseCap, counts);
                 benchmark::DoNotOptimize(firstLevelReaching(counts, kDoseTarget));
             }},
            1.0);
}
BENCHMARK(BM_DoseLevelVsFullCount)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef OSTREL_BENCH_OPENCV
cv::Mat sourceMat() {
    return cv::Mat(kFrameHeight, kFrameWidth, CV_16UC1, const_cast<std::uint16_t*>(sourceFrame().data()));
}

void BM_RotateQuarterTurnVsOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    WorkFrame work;
    const cv::Mat src = sourceMat();
    cv::Mat dst(kFrameHeight, kFrameWidth, CV_16UC1);
    compare(state, {[] { evictCaches(); }, [&] { MY_Rotate(work.pixels, 1); }},
            {[] { evictCaches(); }, [&] { cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); }}, 0.35);
}
BENCHMARK(BM_RotateQuarterTurnVsOpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilterTwoCoresVsOpenCvOneThread(benchmark::State& state) {
    cv::setNumThreads(1);
    WorkFrame work;
    const cv::Mat src = sourceMat();
    cv::Mat dst(kFrameHeight, kFrameWidth, CV_16UC1);
    compare(state, medianReference(work), {[] {}, [&] { cv::medianBlur(src, dst, 3); }}, 0.55);
}
BENCHMARK(BM_MedianFilterTwoCoresVsOpenCvOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
