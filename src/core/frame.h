#pragma once
// One complete frame as it goes from stage to stage: its pixels, the capture mode that armed the panel, and the
// settings as they stood when that arming was made, so a frame is handled as its press asked even when the
// operator changes a control before it arrives.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_mode.h"
#include "frame_pool.h"
#include "frame_settings.h"

namespace ostrel {

// What a picture of a frame is built with: the Normalization index and the display adjustments.
struct PictureRecipe {
    int normalization = -1;
    DisplayAdjustments adjustments;
    bool operator==(const PictureRecipe&) const = default;
};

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

    // A picture (DisplayFrame bytes) built from the frame's final pixels before the display needs it; the bytes
    // stay their builder's, who must keep them until the frame has been handled.
    void attachPicture(std::vector<std::uint8_t>& bytes, const PictureRecipe& recipe) {
        picture_ = &bytes;
        pictureRecipe_ = recipe;
    }
    // Trades the attached picture for `other` when it was built with `recipe` and is as long; false (nothing
    // traded) otherwise. The builder then holds the other buffer's old bytes.
    bool tradePicture(const PictureRecipe& recipe, std::vector<std::uint8_t>& other) {
        if (picture_ == nullptr || !(pictureRecipe_ == recipe) || picture_->size() != other.size()) {
            return false;
        }
        picture_->swap(other);
        picture_ = nullptr;
        return true;
    }

private:
    FramePixels buffer_;
    CaptureMode mode_;
    FrameSettings settings_;
    std::span<const std::uint8_t> received_;
    std::optional<int> normalization_;
    std::vector<std::uint8_t>* picture_ = nullptr;
    PictureRecipe pictureRecipe_;
};

}  // namespace ostrel
