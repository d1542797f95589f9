#include "display_controller.h"

#include <algorithm>
#include <bit>

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "control_ids.h"
#include "display_frame.h"

namespace ostrel {

DisplayController::DisplayController(ConsoleContext& ctx, acquisition::FrameBuffers& picture, QWidget* imageControl)
    : ctx_(ctx), imageControl_(imageControl), picture_(picture) {
    if (imageControl != nullptr) {
        imageControl->installEventFilter(this);
        // The picture replaces everything in the control; no background fill needed.
        imageControl->setAttribute(Qt::WA_OpaquePaintEvent);
    }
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

    if (view::refreshesTimeLabel(refreshFlag)) {
        if (const auto now = ctx_.messages.localTime()) {
            ctx_.acquisitionControls().setText(id(AcquisitionId::AcquisitionTime), view::acquisitionTimeText(*now));
        }
    }
}

void DisplayController::showFrame(const Frame& frame) {
    const std::span<const std::uint16_t> pixels = frame.pixels();
    std::copy_n(pixels.begin(), std::min(pixels.size(), raw_.size()), raw_.begin());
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

bool DisplayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != imageControl_ || event->type() != QEvent::Paint) {
        return false;
    }
    QPainter painter(imageControl_);
    const bool drew = painter_.paint(painter, imageControl_->rect(), picture_.display, picture_.displayReady);
    if (!drew) {
        painter.fillRect(imageControl_->rect(), Qt::black);
    }
    return true;
}

}  // namespace ostrel
