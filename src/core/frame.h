#pragma once
// One complete frame as it goes from stage to stage: its pixels, the capture mode that armed the panel, and the
// settings as they stood when that arming was made, so a frame is handled as its press asked even when the
// operator changes a control before it arrives.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "capture_mode.h"
#include "frame_pool.h"
#include "frame_settings.h"

namespace ostrel {

class Frame {
public:
    Frame(FramePixels pixels, CaptureMode mode, FrameSettings settings, std::span<const std::uint8_t> received)
        : buffer_(std::move(pixels)), mode_(mode), settings_(std::move(settings)), received_(received) {}

    std::span<std::uint16_t> pixels() { return buffer_.pixels(); }
    std::span<const std::uint16_t> pixels() const { return buffer_.pixels(); }
    // Hands the pixels to their last reader in exchange for its buffer's, without a copy; false (nothing traded)
    // when the sizes differ. The frame then holds the other buffer's old values.
    bool tradePixels(std::vector<std::uint16_t>& other) { return buffer_.trade(other); }
    CaptureMode mode() const { return mode_; }
    const FrameSettings& settings() const { return settings_; }
    // The bytes as the panel sent them; unchanged until the frame has been handled (the link waits for that).
    std::span<const std::uint8_t> received() const { return received_; }

    // The Normalization index the correction chose for the picture; none until a correction ran.
    std::optional<int> normalization() const { return normalization_; }
    void setNormalization(int index) { normalization_ = index; }

private:
    FramePixels buffer_;
    CaptureMode mode_;
    FrameSettings settings_;
    std::span<const std::uint8_t> received_;
    std::optional<int> normalization_;
};

}  // namespace ostrel
