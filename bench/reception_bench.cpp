// The last image event of a frame through the reception pipeline: copy into
// the RawFrame, whole-frame display build, and the paint into a 600 x 500
// image control (rendered into an off-screen image, as the control does).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <random>
#include <vector>

#include "console_context.h"
#include "display_frame.h"
#include "display_painter.h"
#include "drive_paths.h"
#include "image_reception.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "standard_stages.h"

namespace {

using namespace ostrel;

// Only what the pipeline calls for a complete acquisition frame does work.
class RenderingTargets final : public ImageReceptionTargets {
public:
    RenderingTargets() : raw_(kFramePixels), display_(kDisplayFrameBytes), control_(600, 500, QImage::Format_RGB888) {}
    void showReceiveProgress(std::int32_t, std::int32_t) override {}
    void showReadyCommandIdle() override {}
    bool fullLoadImage() const override { return true; }
    std::span<std::uint16_t> rawFrame() override { return raw_; }
    void buildDisplayFrame(int band, int) override {
        view::BuildDisplayFrame({reinterpret_cast<const std::uint8_t*>(raw_.data()), kRawFrameBytes}, display_, band,
                                view::DisplaySettings{});
    }
    void showFrame(const Frame& frame) override {
        std::copy(frame.pixels().begin(), frame.pixels().end(), raw_.begin());
        buildDisplayFrame(kWholeFrameBand, 1);
        paintDisplay();
    }
    void paintDisplay() override {
        QPainter painter(&control_);
        painter_.paint(painter, control_.rect(), display_, true);
    }

private:
    std::vector<std::uint16_t> raw_;
    std::vector<std::uint8_t> display_;
    QImage control_;
    view::DisplayPainter painter_;
};

void BM_CompleteFrameToPicture(benchmark::State& state) {
    ConsoleState consoleState;
    consoleState.acquisitionBuffer.resize(kFrameBufferBytes);
    std::mt19937 gen(11);
    for (std::size_t i = 0; i < kRawFrameBytes; i += 2) {
        consoleState.acquisitionBuffer[i] = static_cast<std::uint8_t>(gen());
        consoleState.acquisitionBuffer[i + 1] = static_cast<std::uint8_t>(gen() & 0x3F);
    }
    // No message is raised on this path; the log takes one line a frame.
    test::RecordingLog log;
    test::RecordingMessageService messages;
    // The link and the drives are not used for a complete acquisition frame.
    ForwardingLinkApi link;
    const platform::DrivePaths drives("/nonexistent");
    ConsoleContext context{consoleState, link, messages, drives, log, {}};
    RenderingTargets targets;
    DisplayRefreshStage display(targets);
    FrameStages stages;
    stages.append(CaptureMode::Acquisition, display);
    ImageReception reception(context, targets, stages);
    const auto total = static_cast<std::int32_t>(kRawFrameBytes);
    const ImageEventRecord last{.Status = OSTREL_IMAGE_DATA,
                                .Total = total,
                                .Offset = total - 262144,
                                .Length = 262144,
                                .Received = total,
                                .EndFlag = 0};
    for (auto _ : state) {
        consoleState.captureMode = CaptureMode::Acquisition;
        benchmark::DoNotOptimize(reception.handle(last));
    }
}
BENCHMARK(BM_CompleteFrameToPicture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
