// The display path on full frames. "vs_memcpy" is the time of BuildDisplayFrame divided by the time of a memcpy
// of the 28,311,552-byte DisplayFrame, both measured in this run. The goal is at most 1 for a rebuild with
// brightness and contrast set (what a trackbar release does; arguments are BrightValue, ContrastValue).
//
// The inspected view, side by side with today's full build: BM_TodayFullBuild is a whole BuildDisplayFrame plus the
// paint of a 490 x 450 image control; BM_InspectedView builds only what that control shows, from the raw frame,
// at fit and zoomed (argument: screen pixels per panel pixel x 100, 0 for fit), with a window on the raw values.
// "per_second" is how many such views one core builds in a second; the goal is well above 60 with room for the
// rest of a paint.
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
#include "grey_mapping.h"
#include "viewport.h"
#include "visible_region.h"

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

constexpr int kControlWidth = 490;
constexpr int kControlHeight = 450;

void BM_TodayFullBuild(benchmark::State& state) {
    const auto raw = makeRaw();
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    QImage control(kControlWidth, kControlHeight, QImage::Format_RGB32);
    DisplayPainter painter;
    for (auto _ : state) {
        BuildDisplayFrame(raw, display, kWholeFrameBand, DisplaySettings{});
        QPainter p(&control);
        painter.paint(p, control.rect(), display, true);
        p.end();
        benchmark::DoNotOptimize(control.constBits());
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TodayFullBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InspectedView(benchmark::State& state) {
    const auto raw = makeRaw();
    const std::span<const std::uint16_t> frame(reinterpret_cast<const std::uint16_t*>(raw.data()),
                                               ostrel::kFramePixels);
    Viewport viewport;
    viewport.setControlSize(kControlWidth, kControlHeight);
    if (state.range(0) > 0) {
        viewport.oneToOne(kControlWidth / 2.0, kControlHeight / 2.0);
        viewport.zoomAt(kControlWidth / 2.0, kControlHeight / 2.0, static_cast<double>(state.range(0)) / 100);
    }
    const GreyLevels levels(DisplaySettings{}, GreyMapping{WindowLevel{6000, 3000}, false});
    QImage surface(kControlWidth, kControlHeight, QImage::Format_RGB32);
    const std::size_t stride = static_cast<std::size_t>(surface.bytesPerLine()) / 4;
    const std::span<std::uint32_t> out(reinterpret_cast<std::uint32_t*>(surface.bits()), stride * kControlHeight);
    VisibleRegionBuilder builder;
    for (auto _ : state) {
        builder.build(frame, viewport, levels, out, stride);
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InspectedView)->Arg(0)->Arg(100)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pan at 4x: the view moves every frame, and a window change rebuilds the 65,536-entry table once per drag step.
void BM_InspectedPanAndWindowStep(benchmark::State& state) {
    const auto raw = makeRaw();
    const std::span<const std::uint16_t> frame(reinterpret_cast<const std::uint16_t*>(raw.data()),
                                               ostrel::kFramePixels);
    Viewport viewport;
    viewport.setControlSize(kControlWidth, kControlHeight);
    viewport.zoomAt(100, 100, 25);
    QImage surface(kControlWidth, kControlHeight, QImage::Format_RGB32);
    const std::size_t stride = static_cast<std::size_t>(surface.bytesPerLine()) / 4;
    const std::span<std::uint32_t> out(reinterpret_cast<std::uint32_t*>(surface.bits()), stride * kControlHeight);
    VisibleRegionBuilder builder;
    int step = 0;
    for (auto _ : state) {
        viewport.panBy((step % 200) < 100 ? -3 : 3, 1);
        const GreyLevels levels(DisplaySettings{}, GreyMapping{WindowLevel{6000 + step % 50, 3000}, false});
        builder.build(frame, viewport, levels, out, stride);
        benchmark::DoNotOptimize(surface.constBits());
        ++step;
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InspectedPanAndWindowStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
