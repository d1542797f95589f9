#pragma once
// What the detector event handler, the image reception pipeline and the
// correction chain reach in the console: the pages' controls and codec, the
// progress bar, the frame buffers and the display.
#include "acquisition_page.h"
#include "console_context.h"
#include "correction_inputs.h"
#include "detector_event_handler.h"
#include "display_operations.h"
#include "image_reception.h"

namespace ostrel {

class ConsoleEventTargets final : public ImageReceptionTargets,
                                  public ConnectionTargets,
                                  public RegisterReportTargets,
                                  public correction::CorrectionInputs {
public:
    ConsoleEventTargets(ConsoleContext& ctx, DisplayOperations& display);

    void setAcquisitionPage(CAcquisition* page) { acquisition_ = page; }

    // ImageReceptionTargets
    void showReceiveProgress(std::int32_t received, std::int32_t total) override;
    void showReadyCommandIdle() override;
    bool fullLoadImage() const override;
    std::span<std::uint8_t> rawFrameBuffer() override;
    void buildDisplayFrame(int band, int refreshFlag) override { display_.buildDisplayFrame(band, refreshFlag); }
    void paintDisplay() override { display_.paintDisplay(); }

    // correction::CorrectionInputs
    std::span<std::uint8_t> brightReference() override;
    std::span<std::uint8_t> darkReference() override;
    std::string imageFolder() const override;
    int rotationIndex() const override;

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
    CAcquisition* acquisition_ = nullptr;
};

}  // namespace ostrel
