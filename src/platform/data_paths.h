#pragma once
// The console's data and calibration locations in its drive form; DrivePaths maps them onto the host. Every
// part that names one of these folders or files takes it from here.
#include <string_view>

namespace ostrel::platform {

inline constexpr std::string_view kDataFolder = "C:\\DR_DATA";
inline constexpr std::string_view kCalibrationFolder = "C:\\DR_DATA\\Calibration_data";
// Its first line names the folder the calibration files are read from (normally kCalibrationFolder).
inline constexpr std::string_view kCalibrationSourceFile = "C:\\DR_DATA\\calibrationsource.txt";
// Register words applied at start-up.
inline constexpr std::string_view kStartupProfile = "C:\\DR_DATA\\Calibration_data\\ostrel.ini";
// Received frames that could not be saved.
inline constexpr std::string_view kRecoveryFolder = "C:\\DR_DATA\\Recovery";
// Each exposure of an exam, one folder per study.
inline constexpr std::string_view kStudiesFolder = "C:\\DR_DATA\\Studies";

// Spelled out whole so each reads as the operator sees it; these keep them inside the one tree.
static_assert(kCalibrationFolder.starts_with(kDataFolder) && kCalibrationFolder[kDataFolder.size()] == '\\');
static_assert(kCalibrationSourceFile.starts_with(kDataFolder) && kCalibrationSourceFile[kDataFolder.size()] == '\\');
static_assert(kRecoveryFolder.starts_with(kDataFolder) && kRecoveryFolder[kDataFolder.size()] == '\\');
static_assert(kStudiesFolder.starts_with(kDataFolder) && kStudiesFolder[kDataFolder.size()] == '\\');
static_assert(kStartupProfile.starts_with(kCalibrationFolder) && kStartupProfile[kCalibrationFolder.size()] == '\\');

}  // namespace ostrel::platform
