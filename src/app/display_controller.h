#pragma once
// The console's display operations over the Acquisition page's buffers, the
// Normalization list, the time label and the image control.
#include <QObject>
#include <QPointer>

#include "console_context.h"
#include "display_adjustments.h"
#include "display_operations.h"
#include "frame_buffers.h"
#include "image_inspector.h"

class QWidget;

namespace ostrel {

class DisplayController final : public QObject, public DisplayOperations {
    Q_OBJECT
public:
    // Without an image control the picture is still built, just never painted.
    DisplayController(ConsoleContext& ctx, QWidget* imageControl);
    ~DisplayController() override;

    // Set once the Acquisition page exists.
    void setFrames(acquisition::FrameBuffers* frames) { frames_ = frames; }
    // Set once the Calibration page exists; until then the picture is built with brightness and contrast 0.
    void setAdjustmentSource(const DisplayAdjustmentSource* source) { adjustments_ = source; }

    void buildDisplayFrame(int band, int refreshFlag) override;
    // Paints at once, so a band shows while the frame is still arriving.
    void paintDisplay() override;

    // Zoom, pan, window and level over the image control; null without one.
    view::ImageInspector* inspector() const { return inspector_.data(); }

private:
    ConsoleContext& ctx_;
    const DisplayAdjustmentSource* adjustments_ = nullptr;
    QPointer<QWidget> imageControl_;
    acquisition::FrameBuffers* frames_ = nullptr;
    // Inspected view: the settings of the last build, so a zoomed picture uses those the DisplayFrame shows.
    view::DisplaySettings builtSettings_;
    QPointer<view::ImageInspector> inspector_;  // a child of the image control; reads this controller
};

}  // namespace ostrel
