#pragma once
// What the capture stages and the correction chain reach of the Calibration page: its bright list and the
// display of a finished capture.
#include "bright_list_holder.h"
#include "calibration_store.h"
#include "capture_series.h"
#include "console_context.h"

namespace ostrel::calibration {

class CaptureCompletion : public BrightListHolder {
public:
    // After the frame was stored: the list box shows the list, Get Dark and BPM Generate are enabled.
    virtual void brightFrameStored() = 0;
    // After the frame was stored: the status boxes show `status`, Get Bright and BPM Generate are enabled.
    virtual void darkFrameStored(const CalibrationStatus& status) = 0;
    // The series of frames a capture averages, when the page takes one; nullptr: every frame is stored as it is.
    virtual CaptureSeries* captureSeries() { return nullptr; }
};

// The page as the console's stages see it from start-up on: the page's commands once the page is attached.
// Before that (or after the page went) the list is the calibration folder's list file, read afresh whenever
// asked for, so a frame stored then still joins the list that is on disk; nothing is shown.
class CalibrationPageLink final : public CaptureCompletion {
public:
    explicit CalibrationPageLink(ConsoleContext& ctx) : ctx_(ctx) {}

    void attach(CaptureCompletion* page) { page_ = page; }

    BrightList& brightList() override;
    void brightListChanged() override;
    void brightFrameStored() override;
    void darkFrameStored(const CalibrationStatus& status) override;
    CaptureSeries* captureSeries() override { return page_ != nullptr ? page_->captureSeries() : nullptr; }

private:
    ConsoleContext& ctx_;
    CaptureCompletion* page_ = nullptr;
    BrightList detached_;
};

}  // namespace ostrel::calibration
