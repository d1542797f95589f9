#include "picture_stage.h"

#include <bit>
#include <new>

#include "display_frame.h"
#include "frame_geometry.h"

namespace ostrel {

image_correction::DisplaySettings pictureSettings(const PictureRecipe& recipe) {
    image_correction::DisplaySettings settings;
    // No Normalization chosen yet reads as -1, which the build takes as shift 0.
    settings.normalizationShift = recipe.normalization;
    settings.brightValue = recipe.adjustments.brightValue;
    settings.contrastValue = recipe.adjustments.contrastValue;
    return settings;
}

StageResult PictureStage::process(Frame& frame) {
    const std::optional<int> normalization = frame.normalization();
    if (!normalization) {
        return StageResult::Continue;
    }
    try {
        picture_.resize(kDisplayFrameBytes);
    } catch (const std::bad_alloc&) {
        return StageResult::Continue;  // the display builds the picture itself
    }
    const PictureRecipe recipe{*normalization, frame.settings().display};
    // The pixels as the file bytes they also are (low byte first on this host).
    static_assert(std::endian::native == std::endian::little);
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(frame.pixels().data()),
                                            frame.pixels().size_bytes());
    if (view::BuildDisplayFrame(raw, picture_, kWholeFrameBand, pictureSettings(recipe)) == view::BuildStatus::Built) {
        frame.attachPicture(picture_, recipe);
    }
    return StageResult::Continue;
}

}  // namespace ostrel
