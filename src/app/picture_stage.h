#pragma once
// The corrected frame's picture, built away from the UI thread while the frame is saved, so the closing display
// stage only trades it in and paints. A frame without a Normalization (no correction ran) gets none: the display
// builds its picture as before.
#include <cstdint>
#include <vector>

#include "display_levels.h"
#include "frame.h"
#include "frame_stage.h"

namespace ostrel {

// The build settings of a recipe; the display builds with the same.
image_correction::DisplaySettings pictureSettings(const PictureRecipe& recipe);

class PictureStage final : public FrameStage {
public:
    std::string_view name() const override { return "picture"; }
    // Attaches the picture to the frame; never stops the list.
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }
    bool runsAlongsideNext() const override { return true; }

private:
    // Traded with the display's picture, so its pages are reused frame after frame.
    std::vector<std::uint8_t> picture_;
};

}  // namespace ostrel
