#include "display_controller.h"

#include <QWidget>

#include "control_ids.h"
#include "display_frame.h"
#include "frame_geometry.h"

namespace ostrel {

DisplayController::DisplayController(ConsoleContext& ctx, QWidget* imageControl)
    : ctx_(ctx), imageControl_(imageControl) {
    if (imageControl != nullptr) {
        // Inspected view: the inspector paints the control and reads the frame through this source.
        inspector_ = new view::ImageInspector(*imageControl, [this] {
            view::InspectedFrame frame;
            if (frames_ != nullptr) {
                const auto& raw = frames_->raw;
                frame.raw = {reinterpret_cast<const std::uint16_t*>(raw.data()),
                             raw.size() >= kRawFrameBytes ? kFramePixels : 0};
                frame.display = frames_->display;
                frame.displayReady = frames_->displayReady;
            }
            frame.settings = builtSettings_;
            return frame;
        });
    }
}

DisplayController::~DisplayController() {
    delete inspector_.data();  // it reads this controller's buffers and settings
}

void DisplayController::buildDisplayFrame(int band, int refreshFlag) {
    if (frames_ == nullptr) {
        return;
    }
    ControlAccess& acquisition = ctx_.acquisitionControls();
    view::DisplaySettings settings;
    // No selection (no page yet) reads as -1, which the build takes as shift 0.
    settings.normalizationShift = acquisition.selectedIndex(id(AcquisitionId::Normalization));
    const DisplayAdjustments adjustments =
        adjustments_ != nullptr ? adjustments_->displayAdjustments() : DisplayAdjustments{};
    settings.brightValue = adjustments.brightValue;
    settings.contrastValue = adjustments.contrastValue;
    view::BuildDisplayFrame(frames_->raw, frames_->display, band, settings);
    builtSettings_ = settings;

    if (view::RefreshesTimeLabel(refreshFlag)) {
        if (const auto now = ctx_.messages.localTime()) {
            acquisition.setText(id(AcquisitionId::AcquisitionTime), view::AcquisitionTimeText(*now));
        }
    }
}

void DisplayController::paintDisplay() {
    if (imageControl_ != nullptr && imageControl_->isVisible()) {
        imageControl_->repaint();
    }
}

}  // namespace ostrel
