#pragma once
// What must hold before the panel is armed for an acquisition, so that an exposure is not taken only to be
// dropped: a file the image can be saved as, and every calibration file the correction chain will open when
// the frame arrives. The chain reads its references from the folder calibrationsource.txt names, whatever the
// correction boxes say: DARK.raw, and the listed bright frame nearest the frame's dose (which is not known before
// the exposure, so every listed one), or BRIGHT_00001.raw when the list file cannot be opened. The checked
// corrections also need their files to be one whole frame: DARK.raw for Offset, the bright frames for Gain,
// BPM.raw for BPM Correction; "Pattern" runs no correction. Nothing here touches a window.
#include <string>
#include <vector>

#include "calibration_services.h"

namespace ostrel::calibration {

struct AcquisitionPlan {
    std::string imageFolder;  // ImageFolder, with its closing separator
    std::string fileName;     // the file name field; the image is saved as imageFolder + fileName
    bool pattern = false;     // Capture Memory Test on "Pattern"
    bool gainCorrection = false;
    bool offsetCorrection = false;
    bool badPixelCorrection = false;
};

// Each problem as one sentence that says what is wrong and what to do; empty when the image can be saved.
std::vector<std::string> imageFileProblems(const platform::DrivePaths& drives, const AcquisitionPlan& plan);
// The same for the calibration files the chain will open; reads the source folder and its bright list as the
// chain does.
std::vector<std::string> calibrationProblems(const CalibrationServices& services, const AcquisitionPlan& plan);

// The box that refuses an acquisition, naming every problem; empty when there is none.
std::string acquisitionRefusalText(const std::vector<std::string>& problems);

// A path as the operator knows it: runs of backslashes made one, and a path on the current drive (one that
// starts with a backslash) given its drive, C.
std::string operatorPath(std::string logicalPath);

}  // namespace ostrel::calibration
