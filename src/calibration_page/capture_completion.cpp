/*
 * Passes each request on to the attached page; with none attached, the completion calls do nothing
 * and the bright list is read from its file into a list kept here.
 */
#include "capture_completion.h"

#include "calibration_paths.h"

namespace ostrel::calibration {

BrightList& CalibrationPageLink::brightList() {
    if (page_ != nullptr) {
        return page_->brightList();
    }
    detached_.clear();
    LoadBrightList(detached_, {ctx_.drives, ctx_.messages, ctx_.log},
                   calibrationPath(kCalibrationFolder, kBrightListFileName));
    // The next call made with no page attached empties and refills this same object.
    return detached_;
}

void CalibrationPageLink::brightListChanged() {
    if (page_ != nullptr) {
        page_->brightListChanged();
    }
}

void CalibrationPageLink::brightFrameStored() {
    if (page_ != nullptr) {
        page_->brightFrameStored();
    }
}

void CalibrationPageLink::darkFrameStored(const CalibrationStatus& status) {
    if (page_ != nullptr) {
        page_->darkFrameStored(status);
    }
}

}  // namespace ostrel::calibration
