#pragma once
// The example register profile "Setting.ini" written beside the calibration data.
#include <string>

#include "calibration_services.h"

namespace ostrel::calibration {

// The nine CR LF lines of Setting.ini, 238 bytes: the section header, then each key indented by five tabs and
// two spaces.
std::string defaultSettingText();

// Writes Setting.ini into the calibration folder, whole or not at all. When it cannot be written, shows
// "Check Setting.ini" with its path and returns false.
bool WriteDefaultSettingFile(const CalibrationServices& services);

}  // namespace ostrel::calibration
