#include "image_reception.h"

#include <algorithm>
#include <cstring>

#include "frame_geometry.h"
#include "hand_over.h"

namespace ostrel {

namespace {
void copyFrame(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
    const std::size_t bytes = std::min(from.size(), to.size());
    if (bytes > 0) {
        std::memcpy(to.data(), from.data(), bytes);
    }
}
}  // namespace

ImageReception::ImageReception(ConsoleContext& context, ImageReceptionTargets& targets, const FrameStages& stages)
    : context_(context), targets_(targets), stages_(stages) {}

int ImageReception::handle(const ImageEventRecord& record) {
    ConsoleState& state = context_.state;

    if (record.Offset == 0 && record.EndFlag == 0) {
        state.bandCountdown = kBandCount - 1;
        state.exposure.frameStarted();
    }

    if (completesFrame(record)) {
        return completeFrame();
    }

    bool progress = false;
    if (record.Status == OSTREL_IMAGE_FAILED || record.Status == OSTREL_IMAGE_ABORTED) {
        context_.log.addLog("Recv Image Fail");
        targets_.showReadyCommandIdle();
        // The panel sends no other frame for that ready command; CaptureMode stays as it is.
        state.exposure.frameFailed();
    } else if (record.Status == OSTREL_IMAGE_PROGRESS) {
        progress = true;
    } else {
        progress = record.EndFlag == 0;
    }
    if (progress) {
        // Offset + Length can exceed 32 bits for a hostile record; the progress
        // computation is 64-bit, so only the sum needs care here.
        const std::int64_t received = std::int64_t{record.Offset} + record.Length;
        targets_.showReceiveProgress(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(received, INT32_MIN, INT32_MAX)), record.Total);
    }

    if (!targets_.fullLoadImage() && record.Status == OSTREL_IMAGE_BAND &&
        state.exposure.pendingMode().value_or(state.captureMode) != CaptureMode::Initialisation) {
        showBand(record);
    }
    return 0;
}

void ImageReception::showBand(const ImageEventRecord& record) {
    ConsoleState& state = context_.state;
    // More band events than a frame has bands would count below band 0; those
    // are ignored rather than drawn at an invalid band.
    if (state.bandCountdown < 0 || state.bandCountdown >= kBandCount) {
        return;
    }
    // The link goes on writing the frame while a band is shown (a band event is not waited for), so only
    // the part it has finished, the first Received bytes, is read; the rest of the RawFrame keeps what it
    // held. Those bytes stay as they are until the frame's end, which the link waits for.
    const std::span<const std::uint8_t> finished(state.acquisitionBuffer);
    const auto received = static_cast<std::size_t>(
        std::clamp<std::int64_t>(record.Received, 0, static_cast<std::int64_t>(finished.size())));
    copyFrame(finished.first(received), targets_.rawFrameBuffer());
    targets_.buildDisplayFrame(state.bandCountdown, 1);
    targets_.paintDisplay();
    --state.bandCountdown;
}

int ImageReception::completeFrame() {
    ConsoleState& state = context_.state;
    // The frame is for the oldest arming; one that arrives with none pending is for CaptureMode as it stands.
    const CaptureMode mode = state.exposure.beginFrameHandling().value_or(state.captureMode);
    if (mode != CaptureMode::Initialisation) {
        context_.log.addLog("Recv Image Success");
    }
    std::span<std::uint8_t> raw = targets_.rawFrameBuffer();
    copyFrame(state.acquisitionBuffer, raw);

    const StageResult result = stages_.run(mode, raw);
    // A calibration capture takes one frame; the frames after it are acquisitions, unless a later arming set
    // the mode of its own frame.
    if ((mode == CaptureMode::Bright || mode == CaptureMode::Dark) && !state.exposure.pendingMode()) {
        state.captureMode = CaptureMode::Acquisition;
    }
    state.exposure.frameHandled();
    return result == StageResult::Stop ? 1 : 0;
}

}  // namespace ostrel
