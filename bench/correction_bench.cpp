// One acquired frame through the console's acquisition line-up with every correction on: dose level, bright
// choice, dose indicator, both references, gain and offset, bad pixel map, G-Filter, ran_no, sh_val, AV, rotation
// by 90, the save to a local file (renamed into place) and the picture (display build and paint), from the last
// image event on. The flush of the saved files to disk runs afterwards on the flusher's thread and is not in the
// figure; the benchmark waits for it between frames, outside the timing, as the panel's transfer of the next frame
// would. Frames and calibration files come from the panel simulator's frame builder (flat field, three bright
// doses, bad pixel map generated with the default thresholds).
//
// First arg 0: references unchanged between frames (the usual case: the prepared gain form is kept).
// First arg 1: every reference and the map touched before each frame (read, parsed and prepared again every time).
// Second arg 0: Formats=raw; 1: Formats=raw,tiff,dicom. The copies are written on their own thread; the figure
// holds handing the frame over, and the wait for the copies between frames is shown apart.
// "vs_goal" is the mean time of a frame over the 35 ms goal; the per-step means follow in milliseconds, and the
// fastest frame with its steps is printed after each run. Between frames, outside the timing, the program copies
// one frame with memcpy from and to memory the caches do not hold: "correction x memcpy" and "save x memcpy" are
// the mean correction and save stages over that copy's mean, measured side by side on the same machine load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bad_pixel_marking.h"
#include "bright_level.h"
#include "bright_list_holder.h"
#include "calibration_paths.h"
#include "console_context.h"
#include "control_ids.h"
#include "correction_stage.h"
#include "display_frame.h"
#include "display_painter.h"
#include "drive_paths.h"
#include "extra_formats_stage.h"
#include "file_flusher.h"
#include "frame_builder.h"
#include "image_reception.h"
#include "memory_controls.h"
#include "output_settings.h"
#include "save_stage.h"
#include "standard_stages.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr double kGoalMs = 35.0;
constexpr std::uint64_t kSeed = 20110203;

class NullLog final : public EventLog {
public:
    void addLog(const std::string&) override {}
};

class NoMessages final : public platform::MessageService {
public:
    void setApplicationTitle(const std::string&) override {}
    std::string applicationTitle() const override { return {}; }
    std::string captionFor(platform::CaptionSource) const override { return {}; }
    void messageBox(const platform::MessageBoxRequest& request) override {
        ++boxes;
        last = request.text;
    }
    bool askYesNo(const platform::MessageBoxRequest& request) override {
        messageBox(request);
        return false;
    }
    std::optional<std::string> saveFile(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    void beep(int, int) override {}
    void sleepMs(int) override {}
    std::optional<platform::LocalDateTime> localTime() const override { return std::nullopt; }
    int boxes = 0;
    std::string last;
};

class HeldBrightList final : public calibration::BrightListHolder {
public:
    calibration::BrightList& brightList() override { return list_; }
    void brightListChanged() override {}

private:
    calibration::BrightList list_;
};

// The page's buffers and the display, as the console has them.
class BenchTargets final : public ImageReceptionTargets {
public:
    explicit BenchTargets(ControlAccess& controls)
        : controls_(controls),
          raw_(kFramePixels),
          display_(kDisplayFrameBytes),
          control_(600, 500, QImage::Format_RGB888) {}
    void showReceiveProgress(std::int32_t, std::int32_t) override {}
    void showReadyCommandIdle() override {}
    bool fullLoadImage() const override { return true; }
    std::span<std::uint16_t> rawFrame() override { return raw_; }
    void buildDisplayFrame(int band, int) override {
        view::DisplaySettings settings;
        settings.normalizationShift = controls_.selectedIndex(id(AcquisitionId::Normalization));
        view::BuildDisplayFrame({reinterpret_cast<const std::uint8_t*>(raw_.data()), kRawFrameBytes}, display_, band,
                                settings);
    }
    void showFrame(const Frame& frame) override {
        std::copy(frame.pixels().begin(), frame.pixels().end(), raw_.begin());
        present(frame);
    }
    // As the console's display: the frame's pixels taken, not copied.
    void takeFrame(Frame& frame) override {
        if (!frame.tradePixels(raw_)) {
            showFrame(frame);
            return;
        }
        present(frame);
    }
    void present(const Frame& frame) {
        controls_.setSelectedIndex(id(AcquisitionId::Normalization), frame.normalization().value_or(0));
        buildDisplayFrame(kWholeFrameBand, 1);
        paintDisplay();
    }
    void paintDisplay() override {
        QPainter painter(&control_);
        painter_.paint(painter, control_.rect(), display_, true);
    }

private:
    ControlAccess& controls_;
    std::vector<std::uint16_t> raw_;
    std::vector<std::uint8_t> display_;
    QImage control_;
    view::DisplayPainter painter_;
};

void writeFile(const fs::path& file, std::span<const std::uint16_t> pixels) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 2));
}

// References captured an hour ago.
void age(const fs::path& file) {
    const timespec old{::time(nullptr) - 3600, 0};
    const timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// A drive C with the calibration set, and one flat acquisition at a dose between two bright doses.
struct Drive {
    Drive() {
        std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(calibration());
        fs::create_directories(root / "C" / "Images");
        std::ofstream(root / "C" / "DR_DATA" / "calibrationsource.txt") << "C:\\DR_DATA\\Calibration_data\r\n";

        sim::FrameBuilder builder;
        builder.prepare(kSeed);
        sim::FrameRequest request{kSeed, 1, sim::FrameKind::Dark};
        const auto dark = builder.buildFrame(request);
        writeFile(calibration() / "DARK.raw", dark);
        std::string list;
        std::vector<std::uint16_t> firstBright;
        for (double dose : {2000.0, 6000.0, 12000.0}) {
            request = {kSeed, static_cast<std::uint64_t>(dose), sim::FrameKind::Exposure, sim::Scene::Flat, dose};
            const auto frame = builder.buildFrame(request);
            const std::string name = calibration::brightFileName(calibration::BrightLevel(frame));
            writeFile(calibration() / name, frame);
            list += name + "\n";
            if (firstBright.empty()) {
                firstBright = frame;
            }
        }
        std::ofstream(calibration() / "Bright_List.txt") << list;
        std::vector<std::uint16_t> map(kFramePixels);
        image_correction::buildBadPixelMap(firstBright, dark, image_correction::BadPixelThresholds{}, map);
        writeFile(calibration() / "BPM.raw", map);
        for (const auto& entry : fs::directory_iterator(calibration())) {
            age(entry.path());
        }

        request = {kSeed, 99, sim::FrameKind::Exposure, sim::Scene::Flat, 4000.0};
        acquired = builder.buildFrame(request);
    }
    ~Drive() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path calibration() const { return root / "C" / "DR_DATA" / "Calibration_data"; }

    fs::path root;
    std::vector<std::uint16_t> acquired;
};

void BM_AcquiredFrameToSavedFileAndPicture(benchmark::State& state) {
    static Drive drive;
    const bool touchEveryFrame = state.range(0) == 1;
    const bool extraFormats = state.range(1) == 1;
    ConsoleState consoleState;
    consoleState.acquisitionBuffer.resize(kFrameBufferBytes);
    std::memcpy(consoleState.acquisitionBuffer.data(), drive.acquired.data(), kRawFrameBytes);
    NullLog log;
    NoMessages messages;
    ForwardingLinkApi link;  // not called for a complete frame
    const platform::DrivePaths drives(drive.root / "C");
    ConsoleContext context{consoleState, link, messages, drives, log, {}};
    test::MemoryControls controls;
    controls.addList(id(AcquisitionId::CaptureMemoryTest), 2);
    controls.addList(id(AcquisitionId::Normalization), 9);
    controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 0);
    controls.setSelectedIndex(id(AcquisitionId::Normalization), 7);
    for (AcquisitionId box : {AcquisitionId::GainCorrection, AcquisitionId::OffsetCorrection,
                              AcquisitionId::BpmCorrection, AcquisitionId::GFilter}) {
        controls.setChecked(id(box), true);
    }
    controls.setText(id(AcquisitionId::FileName), "bench.raw");
    context.attachControls(ControlsOf::Acquisition, controls);

    BenchTargets targets(controls);
    HeldBrightList brightList;
    correction::FileFlusher flusher;
    correction::RecoveryFolder recovery(context, flusher);
    correction::CorrectionStage correct(context, targets, brightList, flusher, recovery);
    correction::SaveStage save(context, flusher, recovery);
    // Every correction on, rotation 90, as the qualification runs.
    consoleState.exposure.setSettingsSource([] {
        return FrameSettings{.gainCorrection = true,
                             .offsetCorrection = true,
                             .bpmCorrection = true,
                             .gFilter = true,
                             .rotationIndex = 1,
                             .imageFolder = "C:\\Images\\",
                             .fileName = "bench.raw",
                             .display = {},
                             .exam = {}};
    });
    const platform::OutputSettings output =
        platform::parseOutputSettings({.formats = extraFormats ? "raw,tiff,dicom" : "raw",
                                       .pixelPitchMm = "0.139",
                                       .patientOrientation = "L\\F",
                                       .imageLaterality = "U"});
    correction::ExtraFormatsStage extras(context, output, [](std::function<void()> report) { report(); });
    DisplayRefreshStage display(targets);
    FrameStages stages;
    stages.append(CaptureMode::Acquisition, correct);
    stages.append(CaptureMode::Acquisition, save);
    stages.append(CaptureMode::Acquisition, extras);
    stages.append(CaptureMode::Acquisition, display);

    std::vector<std::string> order;
    std::map<std::string, double> totalMs, frameMs, bestMs, stageMs;
    double memcpyMs = 0;
    std::vector<std::uint8_t> copyFrom(kRawFrameBytes, 7), copyTo(kRawFrameBytes, 0), evict(64u << 20, 1);
    double copiesMs = 0;  // waiting for the copies' thread between frames, outside the figure
    auto add = [&](std::string_view step, std::chrono::nanoseconds elapsed) {
        std::string key(step);
        if (!totalMs.count(key)) {
            order.push_back(key);
        }
        const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
        totalMs[key] += ms;
        frameMs[key] = ms;
    };
    correct.setStepTimingHook(add);
    stages.setTimingHook([&](const FrameStage& stage, std::chrono::nanoseconds elapsed) {
        stageMs[std::string(stage.name())] += std::chrono::duration<double, std::milli>(elapsed).count();
        if (stage.name() != "correction") {
            add(stage.name(), elapsed);
        }
    });
    ImageReception reception(context, targets, stages);
    const auto total = static_cast<std::int32_t>(kRawFrameBytes);
    const ImageEventRecord last{OSTREL_IMAGE_DATA, total, total - 262144, 262144, total, 0};

    std::vector<fs::path> references;
    for (const auto& entry : fs::directory_iterator(drive.calibration())) {
        references.push_back(entry.path());
    }
    // One frame before the timing: the references are read and prepared, as a console that has acquired before.
    consoleState.captureMode = CaptureMode::Acquisition;
    reception.handle(last);
    flusher.waitIdle();
    extras.waitIdle();
    order.clear();
    totalMs.clear();
    stageMs.clear();
    for (auto _ : state) {
        state.PauseTiming();
        flusher.waitIdle();
        const auto copiesStart = std::chrono::steady_clock::now();
        extras.waitIdle();
        copiesMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copiesStart).count();
        if (touchEveryFrame) {
            for (const fs::path& file : references) {
                ::chmod(file.c_str(), 0644);  // a new change time
            }
        }
        for (std::size_t i = 0; i < evict.size(); i += 64) {
            evict[i] = static_cast<std::uint8_t>(evict[i] + 1);
        }
        benchmark::DoNotOptimize(evict.data());
        const auto copyStart = std::chrono::steady_clock::now();
        std::memcpy(copyTo.data(), copyFrom.data(), kRawFrameBytes);
        benchmark::ClobberMemory();
        memcpyMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copyStart).count();
        consoleState.captureMode = CaptureMode::Acquisition;
        frameMs.clear();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reception.handle(last));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (bestMs.empty() || ms < bestMs["frame"]) {
            bestMs = frameMs;
            bestMs["frame"] = ms;
        }
    }
    flusher.waitIdle();
    extras.waitIdle();
    if (messages.boxes != 0) {
        state.SkipWithError(("the chain raised a box: " + messages.last).c_str());
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    double sum = 0;
    for (const auto& step : order) {
        state.counters[step + " ms"] = totalMs[step] / frames;
        sum += totalMs[step] / frames;
    }
    state.counters["vs_goal"] = sum / kGoalMs;
    state.counters["memcpy ms"] = memcpyMs / frames;
    state.counters["correction x memcpy"] = stageMs["correction"] / memcpyMs;
    state.counters["save x memcpy"] = stageMs["save"] / memcpyMs;
    state.counters["best frame ms"] = bestMs["frame"];
    if (extraFormats) {
        state.counters["copies still writing after frame ms"] = copiesMs / frames;
    }
    // The fastest frame's steps: on a machine shared with other work the mean carries everyone's load.
    std::printf("references %s, %s: best frame %.1f ms:", touchEveryFrame ? "touched" : "unchanged",
                extraFormats ? "raw,tiff,dicom" : "raw", bestMs["frame"]);
    for (const auto& step : order) {
        std::printf(" %s %.1f;", step.c_str(), bestMs[step]);
    }
    std::printf("\n");
}
BENCHMARK(BM_AcquiredFrameToSavedFileAndPicture)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
