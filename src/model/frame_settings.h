#pragma once
// The settings a frame is handled with, as they stood when its arming was made: the correction switches, the
// rotation, where it is saved and the brightness and contrast of its picture.
#include <string>

#include "display_adjustments.h"

namespace ostrel {

struct FrameSettings {
    bool pattern = false;  // capture memory test on "Pattern": only the rotation runs
    bool gainCorrection = false;
    bool offsetCorrection = false;
    bool bpmCorrection = false;
    bool gFilter = false;
    int rotationIndex = 0;       // quarter turns clockwise
    std::string imageFolder;     // with its closing separator
    std::string fileName;        // the file name field as typed
    DisplayAdjustments display;  // brightness and contrast of its picture
    bool operator==(const FrameSettings&) const = default;
};

}  // namespace ostrel
