#pragma once
// Binds the inspected view to the image control: paints it, and turns the operator's mouse and keys into zoom,
// pan, window and level, a line profile and a histogram. The view logic lives in the Qt-free parts of this folder;
// this class only routes events to it.
//
//   wheel                  zoom about the mouse, from fit up to 8 screen pixels per panel pixel
//   left drag              pan                     double click   back to fit
//   right drag             window (horizontal) and level (vertical) on the raw values
//   Ctrl + left drag       line profile            Shift + left drag   histogram of a rectangle
//   keys: 1 one to one, F fit, P window from the histogram (1st to 99th percentile), I invert,
//         R the ordinary picture again, H histogram of the frame, C clear the profile or histogram
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "display_frame.h"
#include "display_painter.h"
#include "grey_mapping.h"
#include "inspector_overlay.h"
#include "viewport.h"
#include "visible_region.h"

class QMouseEvent;
class QWidget;

namespace ostrel::view {

// What the inspector draws from, read at every paint and analysis.
struct InspectedFrame {
    std::span<const std::uint16_t> raw;     // the current frame
    std::span<const std::uint8_t> display;  // the DisplayFrame: drawn as it is at fit while the mapping is untouched
    bool displayReady = false;              // nothing is drawn before
    DisplaySettings settings;               // those of the DisplayFrame's last build
};

class ImageInspector final : public QObject {
    Q_OBJECT
public:
    using FrameSource = std::function<InspectedFrame()>;
    // A mouse move over the control, in control coordinates, with the view it was made over.
    using MoveHandler = std::function<void(QPoint, const Viewport&)>;

    ImageInspector(QWidget& control, FrameSource source);

    void setMoveHandler(MoveHandler handler) { moveHandler_ = std::move(handler); }
    // The detector's pixel pitch for profile lengths in mm; 0 or less: pixels only.
    void setPixelPitchMm(double pitch) { pitchMm_ = pitch; }

    const Viewport& viewport() const { return viewport_; }
    const GreyMapping& mapping() const { return mapping_; }
    const Analysis& analysis() const { return analysis_; }

    // The operations the events drive, public so the console and tests can ask for them directly.
    void zoomAt(QPoint at, double factor);
    void oneToOne(QPoint at);
    void fit();
    void panBy(QPoint delta);
    void setMapping(const GreyMapping& mapping);
    void applyPercentileWindow();  // no change without a frame
    void profileBetween(QPoint from, QPoint to);
    void histogramOf(std::optional<QRect> controlRect);  // nullopt: the whole frame
    void clearAnalysis();

    // The picture for the control's size without the overlay, as paint draws it; null before the display is
    // ready.
    QImage picture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Pan, Window, Profile, Rectangle };

    void syncSize();
    void paint();
    const GreyLevels& levelsFor(const DisplaySettings& settings);
    std::optional<Viewport::Pixel> nearestPixel(QPoint at) const;
    bool mousePress(const QMouseEvent& event);
    bool mouseMove(const QMouseEvent& event);
    bool mouseRelease(const QMouseEvent& event);
    bool keyPress(int key);

    QPointer<QWidget> control_;
    FrameSource source_;
    MoveHandler moveHandler_;
    double pitchMm_ = 0;

    Viewport viewport_;
    GreyMapping mapping_;
    Analysis analysis_;
    DisplayPainter painter_;
    VisibleRegionBuilder builder_;
    QImage surface_;
    std::optional<GreyLevels> levels_;
    DisplaySettings levelsSettings_;
    GreyMapping levelsMapping_;

    Drag drag_ = Drag::None;
    QPoint dragStart_;
    QPoint dragLast_;
    WindowLevel windowAtPress_;
    QPoint lastMouse_{-1, -1};
    std::optional<QRect> pendingRect_;  // the rectangle being dragged out
};

}  // namespace ostrel::view
