// The display path on full frames. "vs_memcpy" is the time of BuildDisplayFrame divided by the time of a memcpy
// of the 28,311,552-byte DisplayFrame, both measured in this run. The goal is at most 1 for a rebuild with
// brightness and contrast set (what a trackbar release does; arguments are BrightValue, ContrastValue).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "display_frame.h"
#include "display_painter.h"
#include "frame_geometry.h"

namespace {

using ostrel::kDisplayFrameBytes;
using ostrel::kFrameBufferBytes;
using ostrel::kWholeFrameBand;
using namespace ostrel::view;

std::vector<std::uint8_t> makeRaw() {
    std::vector<std::uint8_t> raw(kFrameBufferBytes);
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(6000.0, 800.0);
    for (std::size_t i = 0; i + 1 < ostrel::kRawFrameBytes; i += 2) {
        const auto v = static_cast<std::uint16_t>(std::clamp(noise(gen), 0.0, 16383.0));
        raw[i] = static_cast<std::uint8_t>(v & 0xFF);
        raw[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return raw;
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

void BM_MemcpyDisplayFrame(benchmark::State& state) {
    std::vector<std::uint8_t> a(kDisplayFrameBytes, 1);
    std::vector<std::uint8_t> b(kDisplayFrameBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kDisplayFrameBytes);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_MemcpyDisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildDisplayFrameWhole(benchmark::State& state) {
    const auto raw = makeRaw();
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    std::vector<std::uint8_t> copy(kDisplayFrameBytes, 1);
    const DisplaySettings settings{7, static_cast<std::int32_t>(state.range(0)),
                                   static_cast<std::int32_t>(state.range(1))};
    const auto build = [&] { BuildDisplayFrame(raw, display, kWholeFrameBand, settings); };
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(display.data());
    }
    const double memcpySeconds = bestSeconds([&] { std::memcpy(display.data(), copy.data(), kDisplayFrameBytes); }, 15);
    state.counters["vs_memcpy"] = bestSeconds(build, 15) / memcpySeconds;
}
BENCHMARK(BM_BuildDisplayFrameWhole)
    ->Args({0, 0})
    ->Args({-300, 40})
    ->Args({300, -60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildDisplayFrameBand(benchmark::State& state) {
    const auto raw = makeRaw();
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    for (auto _ : state) {
        BuildDisplayFrame(raw, display, 3, DisplaySettings{});
        benchmark::DoNotOptimize(display.data());
    }
}
BENCHMARK(BM_BuildDisplayFrameBand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintDisplay600x500(benchmark::State& state) {
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    BuildDisplayFrame(makeRaw(), display, kWholeFrameBand, DisplaySettings{});
    QImage control(600, 500, QImage::Format_RGB32);
    DisplayPainter painter;
    for (auto _ : state) {
        QPainter p(&control);
        painter.paint(p, control.rect(), display, true);
        p.end();
        benchmark::DoNotOptimize(control.constBits());
    }
}
BENCHMARK(BM_PaintDisplay600x500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
