// MedianFilter on a full 3072 x 3072 frame. Each run filters a fresh copy of the same X-ray-like frame; the copy
// is excluded from the timing. "vs_opencv" is the time of cv::medianBlur(3) (single thread, measured in the same
// run) divided by ours: above 1 means faster than OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "correction_frame.h"
#include "median_filter.h"

#ifdef OSTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ostrel::image_correction::kFrameHeight;
using ostrel::image_correction::kFramePixels;
using ostrel::image_correction::kFrameWidth;
using ostrel::image_correction::MedianKernel;

// Built on the first call and then shared read-only. The fixed seed gives each benchmark of the
// run the same pixels.
const std::vector<std::uint16_t>& sourceFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::mt19937 gen(42);
        std::normal_distribution<double> noise(0.0, 40.0);
        std::uniform_int_distribution<int> pos(0, kFrameWidth - 1);
        std::vector<std::uint16_t> f(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                // The smooth part runs between 3000 and 9000, with noise of standard deviation 40
                // on top. Clamping comes before the cast because converting an out-of-range double
                // to uint16_t is undefined.
                const double v = 6000.0 + 3000.0 * std::sin(x / 400.0) * std::cos(y / 300.0) + noise(gen);
                f[std::size_t{kFrameWidth} * y + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 16383.0));
            }
        }
        // Adds isolated extremes, alternating 0 for even i and 65535 for odd i; positions may
        // repeat. pos spans the width but also picks the row, which relies on the frame being
        // square.
        for (int i = 0; i < 20000; ++i) {
            f[std::size_t{kFrameWidth} * pos(gen) + pos(gen)] = i % 2 ? 65535 : 0;
        }
        return f;
    }();
    return frame;
}

// Seconds per call of fn over a fresh copy of the frame, best of a few runs.
template <typename Fn>
double secondsPerCall(Fn fn, int runs) {
    std::vector<std::uint16_t> work(kFramePixels);
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        // The filters work in place, so each run needs the unfiltered pixels back. The size is in
        // bytes, two per pixel, and the clock starts only after the copy.
        std::memcpy(work.data(), sourceFrame().data(), kFramePixels * 2);
        const auto t0 = std::chrono::steady_clock::now();
        fn(work);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

#ifdef OSTREL_BENCH_OPENCV
// The static makes the 15 runs happen once per process, and later benchmarks reuse the result.
double openCvSeconds() {
    static const double seconds = [] {
        cv::setNumThreads(1);
        // The Mat wraps the shared frame without copying it. The constructor wants a non-const
        // pointer, but medianBlur writes only to dst, so the frame stays unchanged. dst is
        // allocated in the first run and reused, which the best time therefore leaves out.
        const cv::Mat src(kFrameHeight, kFrameWidth, CV_16UC1, const_cast<std::uint16_t*>(sourceFrame().data()));
        cv::Mat dst;
        double best = 1e9;
        for (int i = 0; i < 15; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            cv::medianBlur(src, dst, 3);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

void BM_OpenCvMedianBlur3(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src(kFrameHeight, kFrameWidth, CV_16UC1, const_cast<std::uint16_t*>(sourceFrame().data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::medianBlur(src, dst, 3);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OpenCvMedianBlur3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Takes a plain function pointer, which lambdas without captures convert to. The filter must have
// the in-place signature.
void runFilter(benchmark::State& state, void (*filter)(std::vector<std::uint16_t>&), bool compareOpenCv) {
    std::vector<std::uint16_t> work(kFramePixels);
    for (auto _ : state) {
        // Without a fresh copy, the second iteration would filter an image whose specks were
        // already removed.
        state.PauseTiming();
        std::memcpy(work.data(), sourceFrame().data(), kFramePixels * 2);
        state.ResumeTiming();
        filter(work);
        benchmark::DoNotOptimize(work.data());
    }
#ifdef OSTREL_BENCH_OPENCV
    // The filter is timed again here rather than taken from the loop above, so both sides are the
    // best of 15 runs: 6 ms for OpenCV against 3 ms gives 2.0.
    if (compareOpenCv) {
        state.counters["vs_opencv"] = openCvSeconds() / secondsPerCall(filter, 15);
    }
#else
    (void)compareOpenCv;
#endif
}

void BM_MedianFilterRadius1(benchmark::State& state) {
    runFilter(
        state, [](std::vector<std::uint16_t>& f) { ostrel::image_correction::MedianFilter(f, 1); }, true);
}
BENCHMARK(BM_MedianFilterRadius1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Names the kernel explicitly instead of going through MedianFilter. The unqualified
// medianFilter3x3 is found through the namespace of its MedianKernel argument.
void BM_MedianFilterRadius1Sse41(benchmark::State& state) {
    runFilter(
        state, [](std::vector<std::uint16_t>& f) { medianFilter3x3(f, MedianKernel::Sse41); }, true);
}
BENCHMARK(BM_MedianFilterRadius1Sse41)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilterRadius1Scalar(benchmark::State& state) {
    runFilter(
        state, [](std::vector<std::uint16_t>& f) { medianFilter3x3(f, MedianKernel::Scalar); }, true);
}
BENCHMARK(BM_MedianFilterRadius1Scalar)->Unit(benchmark::kMillisecond)->UseRealTime();

// Passes false, since the comparison would add 15 more runs of the reference; the iteration count
// is fixed at 2 as well.
void BM_MedianFilterReferenceRadius1(benchmark::State& state) {
    runFilter(
        state, [](std::vector<std::uint16_t>& f) { ostrel::image_correction::medianFilterReference(f, 1); }, false);
}
BENCHMARK(BM_MedianFilterReferenceRadius1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The radii 2, 3, 5 and 10 mean windows 5, 7, 11 and 21 pixels wide. There is no vs_opencv
// counter, as openCvSeconds measures only the 3 x 3 window.
void BM_MedianFilterRadius(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    std::vector<std::uint16_t> work(kFramePixels);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), sourceFrame().data(), kFramePixels * 2);
        state.ResumeTiming();
        ostrel::image_correction::MedianFilter(work, radius);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_MedianFilterRadius)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
