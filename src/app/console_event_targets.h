#pragma once
// What the detector event handler and the image reception pipeline reach in
// the console: the pages' controls and codec, the model, the progress bar and the display. A page that is not
// there answers as an empty page (ConsoleContext's controls).
#include <functional>
#include <span>

#include "console_context.h"
#include "detector_event_handler.h"
#include "display_operations.h"
#include "image_reception.h"

namespace ostrel {

class ConsoleEventTargets final : public ImageReceptionTargets, public ConnectionTargets, public RegisterReportTargets {
public:
    // `rawFrame` gives the display's RawFrame (DisplayController::rawFrame), asked for each time: the display
    // trades its buffer with every frame it takes.
    ConsoleEventTargets(ConsoleContext& ctx, DisplayOperations& display,
                        std::function<std::span<std::uint16_t>()> rawFrame);

    // ImageReceptionTargets
    void showReceiveProgress(std::int32_t received, std::int32_t total) override;
    void showReadyCommandIdle() override;
    bool fullLoadImage() const override;
    std::span<std::uint16_t> rawFrame() override { return rawFrame_(); }
    void buildDisplayFrame(int band, int refreshFlag) override { display_.buildDisplayFrame(band, refreshFlag); }
    void paintDisplay() override { display_.paintDisplay(); }
    void showFrame(const Frame& frame) override { display_.showFrame(frame); }
    void takeFrame(Frame& frame) override { display_.takeFrame(frame); }

    // ConnectionTargets
    void showConnected() override;
    void showConnectFailed() override;
    void showDisconnected() override;

    // RegisterReportTargets
    void showRegisterReport(const StatusRecord& words) override;
    void showGateMode(GateModeFields fields) override;

private:
    ConsoleContext& ctx_;
    DisplayOperations& display_;
    std::function<std::span<std::uint16_t>()> rawFrame_;
};

}  // namespace ostrel
