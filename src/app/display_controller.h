#pragma once
// The console's display operations over the Acquisition page's buffers, the
// Normalization list, the time label and the image control.
#include <QObject>
#include <QPointer>

#include "console_context.h"
#include "display_operations.h"
#include "display_painter.h"
#include "frame_buffers.h"

class QWidget;

namespace ostrel {

// Brightness and contrast of the picture. Kept here until the Calibration
// page's trackbars own them.
struct DisplayAdjustments {
    std::int32_t brightValue = 0;
    std::int32_t contrastValue = 0;
};

class DisplayController final : public QObject, public DisplayOperations {
    Q_OBJECT
public:
    // Without an image control the picture is still built, just never painted.
    DisplayController(ConsoleContext& ctx, const DisplayAdjustments& adjustments, QWidget* imageControl);

    // Set once the Acquisition page exists.
    void setFrames(acquisition::FrameBuffers* frames) { frames_ = frames; }

    void buildDisplayFrame(int band, int refreshFlag) override;
    // Paints at once, so a band shows while the frame is still arriving.
    void paintDisplay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ConsoleContext& ctx_;
    const DisplayAdjustments& adjustments_;
    QPointer<QWidget> imageControl_;
    acquisition::FrameBuffers* frames_ = nullptr;
    view::DisplayPainter painter_;
};

}  // namespace ostrel
