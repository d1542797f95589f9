#pragma once
// The console's display: the RawFrame the picture is built from, the build into the picture, the time label and
// the image control. A handled frame is built with its own Normalization and display settings, and its
// Normalization becomes the model's (the page shows it); a later rebuild (a band, the operator's brightness and
// contrast) takes the model's Normalization and display adjustments as they stand.
#include <optional>
#include <span>
#include <vector>

#include <QObject>
#include <QPointer>

#include "console_context.h"
#include "display_operations.h"
#include "frame.h"
#include "frame_buffers.h"
#include "frame_geometry.h"
#include "image_inspector.h"

class QWidget;

namespace ostrel {

class DisplayController final : public QObject, public DisplayOperations {
    Q_OBJECT
public:
    // `picture` (the console's, which the Acquisition page initialises) must outlive the controller. Without an
    // image control the picture is still built, just never painted.
    DisplayController(ConsoleContext& ctx, acquisition::FrameBuffers& picture, QWidget* imageControl);
    ~DisplayController() override;

    // The RawFrame: the frame shown, or the bands of the one arriving.
    std::span<std::uint16_t> rawFrame() { return raw_; }
    std::span<const std::uint16_t> rawFrame() const { return raw_; }

    void buildDisplayFrame(int band, int refreshFlag) override;
    // Paints at once, so a band shows while the frame is still arriving.
    void paintDisplay() override;
    // The frame becomes the RawFrame; its picture is built with its own Normalization (shown on the Acquisition
    // page) and display settings.
    void showFrame(const Frame& frame) override;
    // As showFrame, the frame's pixels taken in exchange for the RawFrame's old ones (no copy on the UI thread),
    // and a picture built ahead from them (PictureStage) in exchange for the DisplayFrame's old bytes.
    void takeFrame(Frame& frame) override;

    // Zoom, pan, window and level over the image control; null without one.
    view::ImageInspector* inspector() const { return inspector_.data(); }

private:
    void build(int band, int refreshFlag, int normalizationShift, const DisplayAdjustments& adjustments);
    // The RawFrame holds the frame: its Normalization goes to the model, and its picture is built and painted.
    void present(const Frame& frame);
    // The frame's Normalization, if it has one, becomes the model's; the model's as it then stands.
    int adoptNormalization(const Frame& frame);
    void refreshTimeLabel(int refreshFlag);

    ConsoleContext& ctx_;
    QPointer<QWidget> imageControl_;
    acquisition::FrameBuffers& picture_;
    std::vector<std::uint16_t> raw_ = std::vector<std::uint16_t>(kFramePixels);
    // Inspected view: the settings of the last build, so a zoomed picture uses those the DisplayFrame shows.
    view::DisplaySettings builtSettings_;
    QPointer<view::ImageInspector> inspector_;  // a child of the image control; reads this controller
};

}  // namespace ostrel
