#include "display_controller.h"

#include <algorithm>
#include <bit>

#include <QWidget>

#include "control_ids.h"
#include "display_frame.h"
#include "frame_geometry.h"
#include "picture_stage.h"

namespace ostrel {

DisplayController::DisplayController(ConsoleContext& ctx, acquisition::FrameBuffers& picture, QWidget* imageControl)
    : ctx_(ctx), imageControl_(imageControl), picture_(picture) {
    if (imageControl != nullptr) {
        // Inspected view: the inspector paints the control and reads the frame through this source.
        inspector_ = new view::ImageInspector(*imageControl, [this] {
            view::InspectedFrame frame;
            frame.raw = raw_;
            frame.display = picture_.display;
            frame.displayReady = picture_.displayReady;
            frame.settings = builtSettings_;
            return frame;
        });
    }
}

DisplayController::~DisplayController() {
    delete inspector_.data();  // it reads this controller's buffers and settings
}

void DisplayController::buildDisplayFrame(int band, int refreshFlag) {
    // No Normalization chosen yet reads as -1, which the build takes as shift 0.
    const ConsoleModel& model = ctx_.state.model;
    build(band, refreshFlag, model.acquisitionSettings().normalization, model.displayAdjustments());
}

void DisplayController::build(int band, int refreshFlag, int normalizationShift,
                              const DisplayAdjustments& adjustments) {
    if (picture_.display.size() != kDisplayFrameBytes) {
        return;  // not initialised yet: nothing to build into
    }
    const view::DisplaySettings settings = pictureSettings({normalizationShift, adjustments});
    // The picture build reads the RawFrame as the file bytes it also is (low byte first on this host).
    static_assert(std::endian::native == std::endian::little);
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(raw_.data()),
                                            raw_.size() * sizeof(std::uint16_t));
    view::BuildDisplayFrame(raw, picture_.display, band, settings);
    builtSettings_ = settings;
    refreshTimeLabel(refreshFlag);
}

void DisplayController::refreshTimeLabel(int refreshFlag) {
    if (view::refreshesTimeLabel(refreshFlag)) {
        if (const auto now = ctx_.messages.localTime()) {
            ctx_.acquisitionControls().setText(id(AcquisitionId::AcquisitionTime), view::acquisitionTimeText(*now));
        }
    }
}

void DisplayController::showFrame(const Frame& frame) {
    const std::span<const std::uint16_t> pixels = frame.pixels();
    std::copy_n(pixels.begin(), std::min(pixels.size(), raw_.size()), raw_.begin());
    present(frame);
}

void DisplayController::takeFrame(Frame& frame) {
    if (!frame.tradePixels(raw_)) {
        showFrame(frame);
        return;
    }
    const PictureRecipe recipe{adoptNormalization(frame), frame.settings().display};
    // A picture built from these pixels ahead of the display is the one a build here would give.
    if (picture_.display.size() == kDisplayFrameBytes && frame.tradePicture(recipe, picture_.display)) {
        builtSettings_ = pictureSettings(recipe);
        refreshTimeLabel(1);
    } else {
        build(kWholeFrameBand, 1, recipe.normalization, recipe.adjustments);
    }
    paintDisplay();
}

void DisplayController::present(const Frame& frame) {
    build(kWholeFrameBand, 1, adoptNormalization(frame), frame.settings().display);
    paintDisplay();
}

int DisplayController::adoptNormalization(const Frame& frame) {
    ConsoleModel& model = ctx_.state.model;
    if (const std::optional<int> normalization = frame.normalization()) {
        AcquisitionSettings settings = model.acquisitionSettings();
        settings.normalization = *normalization;
        model.setAcquisitionSettings(settings);
    }
    return model.acquisitionSettings().normalization;
}

void DisplayController::paintDisplay() {
    if (imageControl_ != nullptr && imageControl_->isVisible()) {
        imageControl_->repaint();
    }
}

}  // namespace ostrel
