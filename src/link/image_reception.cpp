/*
 * Turns image events into progress reports, preview bands or a finished frame. A completing event
 * copies the acquisition buffer into the raw frame, settles what the capture mode asks for, then
 * builds and paints the picture. Other events report progress or failure and may draw a band. Both
 * paths share the capture mode and band countdown in the console state, so events must be handled
 * in arrival order.
 */
#include "image_reception.h"

#include <algorithm>
#include <cstring>

#include "frame_geometry.h"

namespace ostrel {

namespace {
// Copies only as much as both buffers hold; when the destination is longer, its tail keeps the old
// bytes.
void copyFrame(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
    const std::size_t bytes = std::min(from.size(), to.size());
    if (bytes > 0) {
        std::memcpy(to.data(), from.data(), bytes);
    }
}
}  // namespace

ImageReception::ImageReception(ConsoleContext& context, ImageReceptionTargets& targets)
    : context_(context), targets_(targets) {}

int ImageReception::handle(const ImageEventRecord& record) {
    ConsoleState& state = context_.state;

    // The first piece of a frame restarts the countdown, so bands left over from an aborted frame
    // do not shift the next one.
    if (record.Offset == 0 && record.EndFlag == 0) {
        state.bandCountdown = kBandCount - 1;
    }

    // With EndFlag 0, 100 received of a total of 100 completes the frame; EndFlag 1 completes it
    // whatever the counts say.
    const bool complete = record.Status == OSTREL_IMAGE_DATA &&
                          ((record.Received == record.Total && record.EndFlag == 0) || record.EndFlag == 1);
    if (complete) {
        // Read before completeFrame(), which sets modes 2 and 3 back to 1; read afterwards, a
        // bright or dark frame would also be corrected as an acquisition.
        const bool acquisition = state.captureMode == 1;
        completeFrame();
        if (acquisition && !targets_.correctAcquiredFrame()) {
            return 1;
        }
        targets_.buildDisplayFrame(255, 1);
        targets_.paintDisplay();
        return 0;
    }

    bool progress = false;
    if (record.Status == OSTREL_IMAGE_FAILED || record.Status == OSTREL_IMAGE_ABORTED) {
        context_.log.addLog("Recv Image Fail");
        targets_.showReadyCommandIdle();
    } else if (record.Status == OSTREL_IMAGE_PROGRESS) {
        progress = true;
    } else {
        progress = record.EndFlag == 0;
    }
    if (progress) {
        // Offset + Length can exceed 32 bits for a hostile record; the progress
        // computation is 64-bit, so only the sum needs care here.
        const std::int64_t received = std::int64_t{record.Offset} + record.Length;
        // An Offset of 2147483647 plus a Length of 10 is reported as 2147483647 instead of
        // wrapping negative.
        targets_.showReceiveProgress(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(received, INT32_MIN, INT32_MAX)), record.Total);
    }

    if (!targets_.fullLoadImage() && record.Status == OSTREL_IMAGE_BAND && state.captureMode != 4) {
        showBand();
    }
    return 0;
}

void ImageReception::showBand() {
    ConsoleState& state = context_.state;
    // More band events than a frame has bands would count below band 0; those
    // are ignored rather than drawn at an invalid band.
    if (state.bandCountdown < 0 || state.bandCountdown >= kBandCount) {
        return;
    }
    // The whole buffer is copied for every band; only the band index passed on changes, from
    // kBandCount - 1 down to 0.
    std::span<std::uint8_t> raw = targets_.rawFrameBuffer();
    copyFrame(state.acquisitionBuffer, raw);
    targets_.buildDisplayFrame(state.bandCountdown, 1);
    targets_.paintDisplay();
    --state.bandCountdown;
}

void ImageReception::completeFrame() {
    ConsoleState& state = context_.state;
    if (state.captureMode != 4) {
        context_.log.addLog("Recv Image Success");
    }
    std::span<std::uint8_t> raw = targets_.rawFrameBuffer();
    copyFrame(state.acquisitionBuffer, raw);

    switch (state.captureMode) {
        case 1:
            break;  // corrected by the caller, which may stop
        case 2:
            targets_.storeBrightFrame();
            state.captureMode = 1;
            break;
        case 3:
            targets_.storeDarkFrame();
            state.captureMode = 1;
            break;
        case 4:
            context_.messages.beep(1000, 100);
            context_.log.addLog("Detector Init Success");
            // Mode 4 clears both buffers, so the initialisation data is in neither when the
            // picture is built.
            std::fill(raw.begin(), raw.end(), std::uint8_t{0});
            std::fill(state.acquisitionBuffer.begin(), state.acquisitionBuffer.end(), std::uint8_t{0});
            break;
        default:
            break;
    }
}

}  // namespace ostrel
