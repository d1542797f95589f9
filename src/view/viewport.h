#pragma once
// Where each panel pixel appears in the image control: "fit" (the whole shown square stretched over the control,
// nearest neighbour, exactly as the picture has always been drawn) or a zoomed, panned view with one scale for both
// axes. The picture and the pixel readout both ask columnAt/rowAt, so they cannot disagree.
#include <optional>

namespace ostrel::view {

inline constexpr int kFirstShown = 36;   // the first 36 rows and columns are never shown
inline constexpr int kShownSize = 3036;  // columns and rows 36 .. 3071

// The panel column (or row) shown at target pixel `i` of `extent` pixels at fit.
int shownSourceIndex(int i, int extent);

struct PanelPoint {
    double column = 0;
    double row = 0;
};

struct ScreenPoint {
    double x = 0;
    double y = 0;
};

class Viewport {
public:
    static constexpr double kMaxScale = 8.0;  // screen pixels per panel pixel
    static constexpr int kNone = -1;          // columnAt/rowAt where no panel pixel is shown

    // A control of `width` x `height` pixels; a zoomed view keeps the panel point at the control's centre.
    void setControlSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    bool atFit() const { return fit_; }
    void fit() { fit_ = true; }
    // Screen pixels per panel pixel along each axis (at fit they differ when the control is not square).
    double scaleX() const;
    double scaleY() const;

    // Multiplies the scale by `factor` keeping the panel point under (x, y) where it is. Held to 8 at most; zooming
    // out to the fit scale or below returns to fit.
    void zoomAt(double x, double y, double factor);
    // One screen pixel per panel pixel, the panel point under (x, y) kept in place.
    void oneToOne(double x, double y);
    // Moves the picture by (dx, dy) screen pixels; nothing to move at fit. The shown square never leaves the control
    // while it is larger than the control.
    void panBy(double dx, double dy);

    // The panel column shown at control column x (0 .. width - 1), kNone where none is.
    int columnAt(int x) const;
    int rowAt(int y) const;
    // The panel pixel under the control point (x, y); nullopt outside the control or where no pixel is shown.
    struct Pixel {
        int column = 0;
        int row = 0;
        bool operator==(const Pixel&) const = default;
    };
    std::optional<Pixel> pixelAt(int x, int y) const;

    // Continuous forms for overlays: the panel point at a control point and back (pixel corners at integers).
    PanelPoint panelAt(ScreenPoint p) const;
    ScreenPoint screenAt(PanelPoint p) const;

private:
    double fitScale() const;  // the larger of the two fit scales: zoomed views start above it
    void enterZoom();
    void clampOrigin();

    int width_ = 0;
    int height_ = 0;
    bool fit_ = true;
    double scale_ = 1.0;    // zoomed: screen pixels per panel pixel, both axes
    double originX_ = 0.0;  // zoomed: panel point at the control's top-left corner
    double originY_ = 0.0;
};

}  // namespace ostrel::view
