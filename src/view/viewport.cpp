/*
 * Converts between control pixels and panel pixels in two states, fit and zoomed. At fit the
 * mapping follows from the control's size alone; scale_ and originX_/originY_ count only when
 * zoomed. Operations that keep a point in place read it with panelAt first, then change the state,
 * and end in clampOrigin.
 */
#include "viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame_geometry.h"

namespace ostrel::view {

// `extent` must not be zero; columnAt and rowAt ensure it by their range checks. With an extent of
// 1012 each step is 3 panel pixels: 0 gives 36 and 1 gives 39.
int shownSourceIndex(int i, int extent) {
    return kFirstShown + static_cast<int>(std::int64_t{i} * kShownSize / extent);
}

void Viewport::setControlSize(int width, int height) {
    // Read before the size changes, as panelAt and the old centre both depend on it.
    const PanelPoint centre = panelAt({width_ / 2.0, height_ / 2.0});
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (!fit_) {
        originX_ = centre.column - width_ / 2.0 / scale_;
        originY_ = centre.row - height_ / 2.0 / scale_;
        clampOrigin();
    }
}

double Viewport::scaleX() const {
    return fit_ ? static_cast<double>(width_) / kShownSize : scale_;
}

double Viewport::scaleY() const {
    return fit_ ? static_cast<double>(height_) / kShownSize : scale_;
}

double Viewport::fitScale() const {
    return static_cast<double>(std::max(width_, height_)) / kShownSize;
}

void Viewport::enterZoom() {
    if (!fit_) {
        return;
    }
    // The fit picture's top-left corner is the shown square's; the fit scale is taken as the larger one, so the
    // first step shows no less detail along either axis.
    fit_ = false;
    scale_ = fitScale();
    originX_ = kFirstShown;
    originY_ = kFirstShown;
}

void Viewport::zoomAt(double x, double y, double factor) {
    // Written as !(factor > 0) so that NaN is refused too.
    if (width_ <= 0 || height_ <= 0 || !(factor > 0)) {
        return;
    }
    // Must come before enterZoom, which changes the mapping panelAt uses.
    const PanelPoint anchor = panelAt({x, y});
    double target = std::min((fit_ ? fitScale() : scale_) * factor, kMaxScale);
    // Steps that multiply out to a whole scale (three wheel notches from one to one make 2) land on it exactly.
    if (const double whole = std::round(target); whole >= 1 && std::abs(target - whole) < 1e-9 * whole) {
        target = whole;
    }
    // The small margin lets a zoom out that rounding leaves just above the fit scale still return
    // to fit.
    if (target <= fitScale() * (1 + 1e-9)) {
        fit_ = true;
        return;
    }
    enterZoom();
    scale_ = target;
    // Solves panelAt for the origin: panel column 1000 under x = 200 at scale 2 needs origin 900,
    // and 900 + 200 / 2 is 1000 again.
    originX_ = anchor.column - x / scale_;
    originY_ = anchor.row - y / scale_;
    clampOrigin();
}

void Viewport::oneToOne(double x, double y) {
    if (width_ <= 0 || height_ <= 0) {
        return;
    }
    const PanelPoint anchor = panelAt({x, y});
    enterZoom();
    scale_ = 1.0;
    // Whole pixels at the corner, so each screen pixel is exactly one panel pixel.
    originX_ = std::floor(anchor.column - x);
    originY_ = std::floor(anchor.row - y);
    clampOrigin();
}

void Viewport::panBy(double dx, double dy) {
    if (fit_) {
        return;
    }
    // Moving the picture right brings in columns further left, so the origin goes down: 10 screen
    // pixels at scale 2 are 5 columns.
    originX_ -= dx / scale_;
    originY_ -= dy / scale_;
    clampOrigin();
}

void Viewport::clampOrigin() {
    const auto clampAxis = [this](double& origin, int extent) {
        // Panel pixels that fit in the control: 800 screen pixels at scale 2 span 400, so the
        // origin may run from 36 to 2672.
        const double span = extent / scale_;
        if (span >= kShownSize) {
            origin = kFirstShown - (span - kShownSize) / 2;  // smaller than the control: centred
        } else {
            origin = std::clamp(origin, double{kFirstShown}, double{kFrameWidth} - span);
        }
    };
    clampAxis(originX_, width_);
    clampAxis(originY_, height_);
}

namespace {

int zoomedIndex(double origin, double scale, int i) {
    const double at = std::floor(origin + i / scale);
    // The range is tested before the cast; a centred picture has margins where no panel pixel is
    // shown.
    return at >= kFirstShown && at < kFrameWidth ? static_cast<int>(at) : Viewport::kNone;
}

}  // namespace

int Viewport::columnAt(int x) const {
    if (x < 0 || x >= width_) {
        return kNone;
    }
    return fit_ ? shownSourceIndex(x, width_) : zoomedIndex(originX_, scale_, x);
}

int Viewport::rowAt(int y) const {
    if (y < 0 || y >= height_) {
        return kNone;
    }
    return fit_ ? shownSourceIndex(y, height_) : zoomedIndex(originY_, scale_, y);
}

std::optional<Viewport::Pixel> Viewport::pixelAt(int x, int y) const {
    const int column = columnAt(x);
    const int row = rowAt(y);
    if (column == kNone || row == kNone) {
        return std::nullopt;
    }
    return Pixel{column, row};
}

PanelPoint Viewport::panelAt(ScreenPoint p) const {
    if (fit_) {
        return {kFirstShown + (width_ > 0 ? p.x * kShownSize / width_ : 0.0),
                kFirstShown + (height_ > 0 ? p.y * kShownSize / height_ : 0.0)};
    }
    return {originX_ + p.x / scale_, originY_ + p.y / scale_};
}

// The inverse of panelAt, not limited to the control: points out of view give coordinates outside
// it.
ScreenPoint Viewport::screenAt(PanelPoint p) const {
    if (fit_) {
        return {(p.column - kFirstShown) * width_ / kShownSize, (p.row - kFirstShown) * height_ / kShownSize};
    }
    return {(p.column - originX_) * scale_, (p.row - originY_) * scale_};
}

}  // namespace ostrel::view
