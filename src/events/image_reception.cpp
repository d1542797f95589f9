#include "image_reception.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame_geometry.h"
#include "hand_over.h"
#include "work_sharing.h"

namespace ostrel {

namespace {
// The panel sends the pixels low byte first, as this host keeps them.
static_assert(std::endian::native == std::endian::little);

void copyFrame(std::span<const std::uint8_t> from, std::span<std::uint16_t> to) {
    const std::size_t bytes = std::min(from.size(), to.size_bytes());
    if (bytes > 0) {
        std::memcpy(to.data(), from.data(), bytes);
    }
}

// The same into two places, a stretch at a time, so the frame is read from memory once: the second copy of each
// stretch reads it from the cache. Shared over both cores: the copies are on the way to every stage.
void copyFrameTwice(std::span<const std::uint8_t> from, std::span<std::uint16_t> to, std::span<std::uint16_t> also) {
    constexpr std::size_t kStretch = 128 * 1024;
    const std::size_t bytes = std::min(from.size(), to.size_bytes());
    const std::size_t alsoBytes = std::min(from.size(), also.size_bytes());
    auto* first = reinterpret_cast<std::uint8_t*>(to.data());
    auto* second = reinterpret_cast<std::uint8_t*>(also.data());
    const std::size_t stretches = (std::max(bytes, alsoBytes) + kStretch - 1) / kStretch;
    image_correction::shareWork(std::size_t{0}, stretches, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t at = begin * kStretch; at < end * kStretch; at += kStretch) {
            if (at < bytes) {
                std::memcpy(first + at, from.data() + at, std::min(kStretch, bytes - at));
            }
            if (at < alsoBytes) {
                std::memcpy(second + at, from.data() + at, std::min(kStretch, alsoBytes - at));
            }
        }
    });
}
}  // namespace

ImageReception::ImageReception(ConsoleContext& context, ImageReceptionTargets& targets, const FrameStages& stages,
                               OffUiRunner offUi)
    : context_(context), targets_(targets), stages_(stages), offUi_(std::move(offUi)) {}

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
    copyFrame(finished.first(received), targets_.rawFrame());
    targets_.buildDisplayFrame(state.bandCountdown, 1);
    targets_.paintDisplay();
    --state.bandCountdown;
}

int ImageReception::completeFrame() {
    ConsoleState& state = context_.state;
    // The frame is for the oldest arming, handled with its settings; one that arrives with none pending is for
    // CaptureMode and the settings as they stand.
    const std::optional<Arming> arming = state.exposure.beginFrameHandling();
    const CaptureMode mode = arming ? arming->mode : state.captureMode;
    if (mode != CaptureMode::Initialisation) {
        context_.log.addLog("Recv Image Success");
    }
    const std::span<const std::uint8_t> received = std::span<const std::uint8_t>(state.acquisitionBuffer)
                                                       .first(std::min(state.acquisitionBuffer.size(), kRawFrameBytes));
    Frame frame(pool_.acquire(), mode, arming ? arming->settings : state.exposure.currentSettings(), received);
    // The picture shows the frame as received until its stages show it handled.
    copyFrameTwice(received, targets_.rawFrame(), frame.pixels());
    // A short buffer (none yet) leaves the rest black rather than the pool's last frame.
    std::fill(frame.pixels().begin() + static_cast<std::ptrdiff_t>(received.size() / 2), frame.pixels().end(),
              std::uint16_t{0});

    const StageResult result = stages_.run(mode, frame, offUi_);
    // A calibration capture takes one frame; the frames after it are acquisitions, unless a later arming set
    // the mode of its own frame.
    if ((mode == CaptureMode::Bright || mode == CaptureMode::Dark) && !state.exposure.pendingMode()) {
        state.captureMode = CaptureMode::Acquisition;
    }
    state.exposure.frameHandled();
    return result == StageResult::Stop ? 1 : 0;
}

}  // namespace ostrel
