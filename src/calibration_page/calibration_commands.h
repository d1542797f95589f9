#pragma once
// The Calibration page's commands over its controls: initialisation, the data exchange of its values, Get
// Bright, Get Dark, Delete selected Bright file, BPM Generate, the brightness and contrast releases and Save
// BMP. It owns the bright list model that list box 1024 shows; the display's brightness and contrast are the
// console model's.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bright_list.h"
#include "calibration_services.h"
#include "calibration_store.h"
#include "capture_completion.h"
#include "capture_series.h"
#include "console_context.h"
#include "display_adjustments.h"
#include "display_operations.h"
#include "page_values.h"

namespace ostrel::calibration {

class CalibrationCommands final : public CaptureCompletion {
public:
    // displayFrame: the picture Save BMP writes (the console's DisplayFrame buffer); it must outlive
    // the commands.
    CalibrationCommands(ConsoleContext& ctx, DisplayOperations& display, const std::vector<std::uint8_t>& displayFrame);

    void initialisePage();

    void getBright();
    void getDark();
    void deleteSelectedBrightFile();
    void GenerateBadPixelMap();
    void brightControlReleased();
    void contrastControlReleased();
    void SaveDisplayBmp();

    // Controls to values, in the page's order; stops at the first warning and returns false. A text that is
    // no number keeps the value as it was; a number out of range is taken all the same.
    bool readPageValues();
    // Values to controls, in the same order.
    void writePageValues();
    const CalibrationPageValues& pageValues() const { return values_; }

    // Capture completion: the frame is stored, the page shows what changed and the buttons the capture
    // disabled come back.
    void brightFrameStored() override;
    void darkFrameStored(const CalibrationStatus& status) override;

    CaptureSeries* captureSeries() override { return &series_; }

    // Shows the boxes 1036 and 1037.
    void showStatus(const CalibrationStatus& status);

    CalibrationServices services() const { return {ctx_.drives, ctx_.messages, ctx_.log}; }

    // BrightListHolder
    BrightList& brightList() override { return list_; }
    void brightListChanged() override { showBrightList(); }

    // Called with true before and false after a command that keeps the console busy (a busy cursor).
    void setBusyIndicator(std::function<void(bool busy)> indicator) { busy_ = std::move(indicator); }

private:
    ControlAccess& controls() const;
    void showBrightList();
    void sendCaptureCommand(int bit6);
    // The rest of a capture's arming road for the next frame of a series; false without a panel.
    bool armNextFrame(CaptureMode mode);
    // After a capture is armed: a series when the model asks for more than one frame per capture.
    void beginSeries(CaptureMode mode);
    void warn(std::string text);

    ConsoleContext& ctx_;
    DisplayOperations& display_;
    const std::vector<std::uint8_t>& displayFrame_;
    BrightList list_;
    CalibrationPageValues values_;
    std::function<void(bool)> busy_;
    CaptureSeries series_;
};

}  // namespace ostrel::calibration
