// Writing one 3072 x 3072 frame as TIFF and as DICOM, next to writing it as the raw file. Every write is the
// library's whole-or-nothing write (temporary file, flushed to disk, renamed) into one temporary folder
// (OSTREL_BENCH_DIR, else the system's). "x_raw" is the best time of the format divided by the best time of
// the raw write, both measured in this run: the goal is at most 2 for TIFF and DICOM.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "frame_geometry.h"
#include "image_file.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::image_files;

const std::vector<std::uint16_t>& sourceFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 30.0);
        std::vector<std::uint16_t> f(ostrel::kFramePixels);
        for (int y = 0; y < ostrel::kFrameHeight; ++y) {
            for (int x = 0; x < ostrel::kFrameWidth; ++x) {
                const double v = 16000.0 + 9000.0 * std::sin(x / 500.0) * std::cos(y / 350.0) + noise(gen);
                f[std::size_t{ostrel::kFrameWidth} * y + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 32767.0));
            }
        }
        return f;
    }();
    return frame;
}

// One folder for every write of the run, removed at exit.
const fs::path& folder() {
    static const struct Holder {
        fs::path path;
        Holder() {
            const char* base = std::getenv("OSTREL_BENCH_DIR");
            std::string pattern =
                ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "ostrel-image-bench-XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
            }
        }
        ~Holder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } holder;
    return holder.path;
}

WriteOptions optionsFor(ImageFormat format, TiffCompression compression = TiffCompression::None) {
    WriteOptions options;
    options.format = format;
    options.tiffCompression = compression;
    options.pixelPitchMm = 0.139;
    options.acquired = ostrel::platform::LocalDateTime{2024, 3, 7, 14, 5, 9};
    options.dicom = DicomDetails{};
    options.dicom->patientOrientation = "L\\F";
    options.dicom->imageLaterality = "U";
    return options;
}

double writeSeconds(const WriteOptions& options, const std::string& name) {
    const auto t0 = std::chrono::steady_clock::now();
    const FileResult result = writeImageFile(folder() / name, sourceFrame(), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return result ? seconds : 1e9;
}

double bestOf(const WriteOptions& options, const std::string& name, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        best = std::min(best, writeSeconds(options, name));
    }
    return best;
}

double rawSeconds() {
    static const double seconds = bestOf(optionsFor(ImageFormat::Raw), "frame-reference.raw", 7);
    return seconds;
}

void runWrite(benchmark::State& state, const WriteOptions& options, const std::string& name) {
    sourceFrame();
    rawSeconds();
    double best = 1e9;
    for (auto _ : state) {
        const double seconds = writeSeconds(options, name);
        if (seconds >= 1e9) {
            state.SkipWithError("the write failed");
            return;
        }
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["x_raw"] = best / rawSeconds();
    state.counters["MB"] = static_cast<double>(fs::file_size(folder() / name)) / 1e6;
}

void BM_WriteRaw(benchmark::State& state) {
    runWrite(state, optionsFor(ImageFormat::Raw), "frame.raw");
}
BENCHMARK(BM_WriteRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_WriteTiff(benchmark::State& state) {
    runWrite(state, optionsFor(ImageFormat::Tiff), "frame.tif");
}
BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_WriteDicom(benchmark::State& state) {
    runWrite(state, optionsFor(ImageFormat::Dicom), "frame.dcm");
}
BENCHMARK(BM_WriteDicom)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Lossless Deflate is an option, not the default: shown for its cost and size, no goal.
void BM_WriteTiffDeflate(benchmark::State& state) {
    runWrite(state, optionsFor(ImageFormat::Tiff, TiffCompression::Deflate), "frame-deflate.tif");
}
BENCHMARK(BM_WriteTiffDeflate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
