#pragma once
// The settings a frame is handled with, as they stood when its arming was made: the correction switches, the
// rotation, where it is saved, the brightness and contrast of its picture and the exam it belongs to.
#include <optional>
#include <string>

#include "display_adjustments.h"
#include "exam_record.h"

namespace ostrel {

struct FrameSettings {
    bool pattern = false;  // capture memory test on "Pattern": only the rotation runs
    bool gainCorrection = false;
    bool offsetCorrection = false;
    bool bpmCorrection = false;
    bool gFilter = false;
    int rotationIndex = 0;           // quarter turns clockwise
    std::string imageFolder;         // with its closing separator
    std::string fileName;            // the file name field as typed
    DisplayAdjustments display;      // brightness and contrast of its picture
    std::optional<ExamRecord> exam;  // none: the image is only saved, as without an archive
    bool operator==(const FrameSettings&) const = default;
};

}  // namespace ostrel
