/*
 * Turns a plain widget into an image viewer with zoom, pan, windowing, profile and histogram by
 * filtering its events. The input handlers change the viewport, the grey mapping or the analysis
 * and then call update(); the paint event that follows builds the picture and draws the overlay on
 * it. Pixels come from source_, asked afresh at each use. syncSize() has to run before control
 * positions are turned into frame pixels, since the viewport is told the control's size
 * separately.
 */
#include "image_inspector.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ostrel::view {

namespace {

// Zoom per wheel notch: three notches double the scale, so from one to one the wheel reaches 2, 4 and 8.
const double kWheelStep = std::cbrt(2.0);

// Decides whether levelsFor() may reuse its table, so a further setting that changes the grey
// levels has to be compared here as well, or stale levels stay on screen.
bool sameSettings(const DisplaySettings& a, const DisplaySettings& b) {
    return a.normalizationShift == b.normalizationShift && a.brightValue == b.brightValue &&
           a.contrastValue == b.contrastValue;
}

}  // namespace

ImageInspector::ImageInspector(QWidget& control, FrameSource source)
    : QObject(&control), control_(&control), source_(std::move(source)) {
    // The filter sees the control's events before the control does. Tracking is needed so that
    // moves without a pressed button reach mouseMove(), which feeds lastMouse_ and moveHandler_.
    control.installEventFilter(this);
    control.setMouseTracking(true);
    control.setFocusPolicy(Qt::ClickFocus);
    // The picture replaces everything in the control; no background fill needed.
    control.setAttribute(Qt::WA_OpaquePaintEvent);
    syncSize();
}

void ImageInspector::syncSize() {
    if (control_ != nullptr && (viewport_.width() != control_->width() || viewport_.height() != control_->height())) {
        viewport_.setControlSize(control_->width(), control_->height());
    }
}

void ImageInspector::zoomAt(QPoint at, double factor) {
    syncSize();
    viewport_.zoomAt(at.x(), at.y(), factor);
    control_->update();
}

void ImageInspector::oneToOne(QPoint at) {
    syncSize();
    viewport_.oneToOne(at.x(), at.y());
    control_->update();
}

void ImageInspector::fit() {
    viewport_.fit();
    control_->update();
}

void ImageInspector::panBy(QPoint delta) {
    viewport_.panBy(delta.x(), delta.y());
    control_->update();
}

// The window is clamped before it is stored, so callers may pass computed values that run out of
// range, as the window drag does.
void ImageInspector::setMapping(const GreyMapping& mapping) {
    mapping_ = mapping;
    if (mapping_.window) {
        mapping_.window = clampedWindow(*mapping_.window);
    }
    control_->update();
}

void ImageInspector::applyPercentileWindow() {
    const InspectedFrame frame = source_();
    const auto statistics = statisticsOf(frame.raw);
    if (!statistics) {
        return;
    }
    GreyMapping mapping = mapping_;
    mapping.window = percentileWindow(*statistics);
    setMapping(mapping);
}

// Pulls positions outside the control, as a drag past its edge gives, to the nearest edge point.
// The inner max keeps the upper bound at 0 for a control without size, since std::clamp needs
// ordered bounds.
std::optional<Viewport::Pixel> ImageInspector::nearestPixel(QPoint at) const {
    const int x = std::clamp(at.x(), 0, std::max(viewport_.width() - 1, 0));
    const int y = std::clamp(at.y(), 0, std::max(viewport_.height() - 1, 0));
    return viewport_.pixelAt(x, y);
}

void ImageInspector::profileBetween(QPoint from, QPoint to) {
    syncSize();
    const auto a = nearestPixel(from);
    const auto b = nearestPixel(to);
    if (!a || !b) {
        return;
    }
    const InspectedFrame frame = source_();
    analysis_ = ProfileAnalysis{*a, *b, sampleLine(frame.raw, a->column, a->row, b->column, b->row, pitchMm_)};
    control_->update();
}

void ImageInspector::histogramOf(std::optional<QRect> controlRect) {
    syncSize();
    std::optional<PanelRect> rect;
    if (controlRect) {
        // bottomRight() lies inside a QRect, so a click without movement, a 1 x 1 rectangle, gives
        // the same pixel for both corners.
        const auto a = nearestPixel(controlRect->topLeft());
        const auto b = nearestPixel(controlRect->bottomRight());
        if (!a || !b) {
            return;
        }
        rect = rectBetween(a->column, a->row, b->column, b->row);
    }
    const InspectedFrame frame = source_();
    if (auto statistics = statisticsOf(frame.raw, rect)) {
        analysis_ = HistogramAnalysis{!controlRect, std::move(*statistics)};
        control_->update();
    }
}

void ImageInspector::clearAnalysis() {
    analysis_ = std::monostate{};
    control_->update();
}

// Keeps one table with the settings and mapping it was made from. Panning and zooming change
// neither, so they skip the 65,536-entry rebuild; the returned reference holds until the next
// rebuild.
const GreyLevels& ImageInspector::levelsFor(const DisplaySettings& settings) {
    if (!levels_ || !sameSettings(settings, levelsSettings_) || !(mapping_ == levelsMapping_)) {
        levels_.emplace(settings, mapping_);
        levelsSettings_ = settings;
        levelsMapping_ = mapping_;
    }
    return *levels_;
}

QImage ImageInspector::picture() {
    syncSize();
    const InspectedFrame frame = source_();
    const QSize size(viewport_.width(), viewport_.height());
    if (!frame.displayReady || size.isEmpty()) {
        return {};
    }
    // The fitted view without a mapping samples the finished display frame; other views go from
    // the raw pixels through the level table.
    if (viewport_.atFit() && mapping_.untouched()) {
        return painter_.render(frame.display, size);  // the picture as it has always been drawn
    }
    if (surface_.size() != size) {
        surface_ = QImage(size, QImage::Format_RGB32);
        if (surface_.isNull()) {
            return {};
        }
    }
    // bits() detaches the surface if an image returned earlier still shares it, so that image
    // keeps its content. The stride is counted in pixels, not bytes, because the builder writes
    // 32-bit values.
    auto* bits = reinterpret_cast<std::uint32_t*>(surface_.bits());
    const std::size_t stride = static_cast<std::size_t>(surface_.bytesPerLine()) / sizeof(std::uint32_t);
    const std::span<std::uint32_t> out(bits, stride * static_cast<std::size_t>(size.height()));
    if (!builder_.build(frame.raw, viewport_, levelsFor(frame.settings), out, stride)) {
        return {};
    }
    return surface_;
}

void ImageInspector::paint() {
    QPainter painter(control_);
    const QImage image = picture();
    if (image.isNull()) {
        // The control has no background fill of its own, so it must be covered even without a
        // picture.
        painter.fillRect(control_->rect(), Qt::black);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawOverlay(painter, control_->rect(), viewport_, mapping_, analysis_);
    if (pendingRect_) {
        painter.setPen(QColor(255, 200, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*pendingRect_);
    }
}

bool ImageInspector::mousePress(const QMouseEvent& event) {
    dragStart_ = dragLast_ = event.position().toPoint();
    const auto modifiers = event.modifiers();
    if (event.button() == Qt::RightButton) {
        drag_ = Drag::Window;
        // With no window set, the drag starts from the one that matches the display settings apart
        // from contrast.
        windowAtPress_ = mapping_.window.value_or(windowOfSettings(source_().settings));
    } else if (event.button() == Qt::LeftButton) {
        drag_ = (modifiers & Qt::ControlModifier) ? Drag::Profile
                : (modifiers & Qt::ShiftModifier) ? Drag::Rectangle
                                                  : Drag::Pan;
    } else {
        return false;
    }
    return true;
}

bool ImageInspector::mouseMove(const QMouseEvent& event) {
    const QPoint at = event.position().toPoint();
    lastMouse_ = at;
    switch (drag_) {
        case Drag::None:
            break;
        case Drag::Pan:
            panBy(at - dragLast_);
            break;
        case Drag::Window: {
            // One screen pixel moves the window by a 256th of its width at the press, at least one raw value.
            const int step = std::max(1, windowAtPress_.width / 256);
            const QPoint moved = at - dragStart_;
            GreyMapping mapping = mapping_;
            // Right widens, down raises the centre. At a width of 4096 the step is 16, so 10
            // pixels right give 4256; a width of 100 still moves by 1. Working from the press
            // instead of the last move lets a drag back restore the starting window, even after
            // clamping.
            mapping.window =
                WindowLevel{windowAtPress_.centre + moved.y() * step, windowAtPress_.width + moved.x() * step};
            setMapping(mapping);
            break;
        }
        case Drag::Profile:
            profileBetween(dragStart_, at);
            break;
        case Drag::Rectangle:
            // Only outlined while dragging; the statistics are computed once, on release.
            pendingRect_ = QRect(dragStart_, at).normalized();
            control_->update();
            break;
    }
    // Updated after the switch because panning needs the previous position. The handler also runs
    // after it, so it gets the viewport as already panned.
    dragLast_ = at;
    if (moveHandler_ && control_->rect().contains(at)) {
        moveHandler_(at, viewport_);
    }
    return true;
}

bool ImageInspector::mouseRelease(const QMouseEvent& event) {
    if (drag_ == Drag::Rectangle) {
        pendingRect_.reset();
        histogramOf(QRect(dragStart_, event.position().toPoint()).normalized());
    }
    drag_ = Drag::None;
    return true;
}

bool ImageInspector::keyPress(int key) {
    const QPoint at = control_->rect().contains(lastMouse_) ? lastMouse_ : control_->rect().center();
    switch (key) {
        case Qt::Key_1:
            oneToOne(at);
            return true;
        case Qt::Key_F:
        case Qt::Key_0:
            fit();
            return true;
        case Qt::Key_P:
            applyPercentileWindow();
            return true;
        case Qt::Key_I: {
            GreyMapping mapping = mapping_;
            mapping.invert = !mapping.invert;
            setMapping(mapping);
            return true;
        }
        case Qt::Key_R:
            setMapping(GreyMapping{});
            return true;
        case Qt::Key_H:
            histogramOf(std::nullopt);
            return true;
        case Qt::Key_C:
            clearAnalysis();
            return true;
        default:
            return false;
    }
}

// Returning true ends the event here; false lets the control handle it as well, as it must for a
// resize.
bool ImageInspector::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Paint:
            syncSize();
            paint();
            return true;
        case QEvent::Resize:
            syncSize();
            return false;
        case QEvent::Wheel: {
            const auto& wheel = static_cast<const QWheelEvent&>(*event);
            // One notch is 120 units, so a fine wheel sending 60 scales by half a notch, about
            // 1.12. A purely horizontal turn gives 0 and is swallowed without a zoom.
            const double notches = wheel.angleDelta().y() / 120.0;
            if (notches != 0) {
                zoomAt(wheel.position().toPoint(), std::pow(kWheelStep, notches));
            }
            return true;
        }
        case QEvent::MouseButtonPress:
            return mousePress(static_cast<const QMouseEvent&>(*event));
        case QEvent::MouseMove:
            return mouseMove(static_cast<const QMouseEvent&>(*event));
        case QEvent::MouseButtonRelease:
            return mouseRelease(static_cast<const QMouseEvent&>(*event));
        case QEvent::MouseButtonDblClick:
            if (static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton) {
                // The second press of a double click arrives as this event; with no drag set,
                // later moves do not pan the fitted picture.
                drag_ = Drag::None;
                fit();
                return true;
            }
            return false;
        case QEvent::ContextMenu:
            return true;  // the right button is the window drag here, never a menu of a parent
        case QEvent::KeyPress:
            return keyPress(static_cast<const QKeyEvent&>(*event).key());
        default:
            return false;
    }
}

}  // namespace ostrel::view
