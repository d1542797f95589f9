#pragma once
// How the console takes and uses its calibration references, from the [Calibration] section of the console's
// settings file:
//
//   [Calibration]
//   FramesPerCapture=1       frames Get Bright and Get Dark average into one reference, 1 to 256
//   GainInterpolation=nearest  nearest or linear: the gain of the nearest bright level, or the gain
//                              interpolated between the two levels around the frame's dose level
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

inline constexpr std::string_view kCalibrationSection = "Calibration";
inline constexpr int kMinFramesPerCapture = 1;
// A low reference needs many readouts to come near the noise of a high one, the noise falling as 1 / sqrt(N):
// 256 at 5 % of saturation match about 16 near full scale (docs/calibration.md).
inline constexpr int kMaxFramesPerCapture = 256;

// The [Calibration] values as they stand in the file (absent keys empty).
struct CalibrationSettingTexts {
    std::string framesPerCapture = {};
    std::string gainInterpolation = {};
};

struct CalibrationSettings {
    int framesPerCapture = kMinFramesPerCapture;
    bool linearGain = false;  // GainInterpolation=linear
    // One log line per value that could not be used (its default is used), for the start-up log.
    std::vector<std::string> problems;
};

// Blanks around a value are ignored; GainInterpolation is matched without regard to case.
CalibrationSettings parseCalibrationSettings(const CalibrationSettingTexts& texts);

// Reads the [Calibration] section of `file`; a missing file or section gives the defaults.
CalibrationSettings readCalibrationSettings(const std::filesystem::path& file);

// Writes FramesPerCapture into `file`. Empty on success, otherwise a sentence for the log; a value out of range is
// refused and nothing is written.
std::string saveFramesPerCapture(const std::filesystem::path& file, int frames);

// The section as a newly created settings file holds it, comments included.
std::string defaultCalibrationSection();

}  // namespace ostrel::platform
