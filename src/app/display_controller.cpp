#include "display_controller.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "control_ids.h"
#include "display_frame.h"

namespace ostrel {

DisplayController::DisplayController(ConsoleContext& ctx, QWidget* imageControl)
    : ctx_(ctx), imageControl_(imageControl) {
    if (imageControl != nullptr) {
        imageControl->installEventFilter(this);
        // The picture replaces everything in the control; no background fill needed.
        imageControl->setAttribute(Qt::WA_OpaquePaintEvent);
    }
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

bool DisplayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != imageControl_ || event->type() != QEvent::Paint) {
        return false;
    }
    QPainter painter(imageControl_);
    const bool drew =
        frames_ != nullptr && painter_.paint(painter, imageControl_->rect(), frames_->display, frames_->displayReady);
    if (!drew) {
        painter.fillRect(imageControl_->rect(), Qt::black);
    }
    return true;
}

}  // namespace ostrel
