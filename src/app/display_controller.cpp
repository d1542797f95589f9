#include "display_controller.h"

#include <algorithm>
#include <bit>

#include <QWidget>

#include "control_ids.h"
#include "display_frame.h"
#include "frame_geometry.h"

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
    view::DisplaySettings settings;
    settings.normalizationShift = normalizationShift;
    settings.brightValue = adjustments.brightValue;
    settings.contrastValue = adjustments.contrastValue;
    // The picture build reads the RawFrame as the file bytes it also is (low byte first on this host).
    static_assert(std::endian::native == std::endian::little);
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(raw_.data()),
                                            raw_.size() * sizeof(std::uint16_t));
    view::BuildDisplayFrame(raw, picture_.display, band, settings);
    builtSettings_ = settings;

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
    present(frame);
}

void DisplayController::present(const Frame& frame) {
    ConsoleModel& model = ctx_.state.model;
    if (const std::optional<int> normalization = frame.normalization()) {
        AcquisitionSettings settings = model.acquisitionSettings();
        settings.normalization = *normalization;
        model.setAcquisitionSettings(settings);
    }
    build(kWholeFrameBand, 1, model.acquisitionSettings().normalization, frame.settings().display);
    paintDisplay();
}

void DisplayController::paintDisplay() {
    if (imageControl_ != nullptr && imageControl_->isVisible()) {
        imageControl_->repaint();
    }
}

}  // namespace ostrel
