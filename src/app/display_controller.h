#pragma once
// The console's display operations over the Acquisition page's buffers, the
// Normalization list, the time label and the image control.
#include <QObject>
#include <QPointer>

#include "console_context.h"
#include "display_adjustments.h"
#include "display_operations.h"
#include "display_painter.h"
#include "frame_buffers.h"

class QWidget;

namespace ostrel {

class DisplayController final : public QObject, public DisplayOperations {
    Q_OBJECT
public:
    // Without an image control the picture is still built, just never painted.
    DisplayController(ConsoleContext& ctx, QWidget* imageControl);

    // Set once the Acquisition page exists.
    void setFrames(acquisition::FrameBuffers* frames) { frames_ = frames; }
    // Set once the Calibration page exists; until then the picture is built with brightness and contrast 0.
    void setAdjustmentSource(const DisplayAdjustmentSource* source) { adjustments_ = source; }

    void buildDisplayFrame(int band, int refreshFlag) override;
    // Paints at once, so a band shows while the frame is still arriving.
    void paintDisplay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ConsoleContext& ctx_;
    const DisplayAdjustmentSource* adjustments_ = nullptr;
    QPointer<QWidget> imageControl_;
    acquisition::FrameBuffers* frames_ = nullptr;
    view::DisplayPainter painter_;
};

}  // namespace ostrel
