#pragma once
// Where the calibration files live, what they are called, and the check that keeps names read from a bright list
// inside the calibration folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_paths.h"

namespace ostrel::platform {
class DrivePaths;
}

namespace ostrel::calibration {

using platform::kCalibrationFolder;
using platform::kCalibrationSourceFile;
using platform::kDataFolder;

inline constexpr std::string_view kDarkFileName = "DARK.raw";
inline constexpr std::string_view kBadPixelMapFileName = "BPM.raw";
inline constexpr std::string_view kSettingFileName = "Setting.ini";
// The bright list file goes by two spellings: this one when the list is loaded, after a delete and in the source
// folder, the next one after a bright capture. brightListHostPath makes both one file.
inline constexpr std::string_view kBrightListFileName = "Bright_List.txt";
inline constexpr std::string_view kBrightListCaptureFileName = "BRIGHT_List.txt";

// folder + "\" + name.
std::string calibrationPath(std::string_view folder, std::string_view name);

// True for a name that can only mean a file inside the folder it is joined to: not empty, not "." or "..", no
// '/' or '\', no control character (below 0x20, or 0x7F). Names read from a bright list reach file paths (delete,
// bad pixel map, reference loading), so the list keeps only such names.
bool isPlainFileName(std::string_view name);

// The host file of a bright list, given its logical path in either spelling. An existing file whose name matches
// without regard to case is used whatever spelling was asked for (when several do, the smallest name in byte
// order, so every spelling picks the same one); otherwise the name as given, to be created.
std::filesystem::path brightListHostPath(const platform::DrivePaths& drives, std::string_view logicalPath);

// The CalibrationSourceFolder: the first line of calibrationsource.txt without its line end; nullopt when the
// file cannot be read.
std::optional<std::string> readCalibrationSourceFolder(const platform::DrivePaths& drives);

}  // namespace ostrel::calibration
