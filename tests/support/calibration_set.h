#pragma once
// A calibration set on a test's drives, as the correction chain reads it: calibrationsource.txt naming the
// calibration folder, DARK.raw, bright frames with their list, BPM.raw. The frames are sparse files of one whole
// frame (all zero), so laying a set down costs no disk and no time.
#include <filesystem>
#include <initializer_list>
#include <string>

#include "drive_paths.h"
#include "frame_geometry.h"
#include "text_files.h"

namespace ostrel::test {

inline constexpr const char* kCalibrationFolderLogical = "C:\\DR_DATA\\Calibration_data";

inline std::filesystem::path calibrationFolderOf(const platform::DrivePaths& drives) {
    return drives.toHost(kCalibrationFolderLogical);
}

// A file of `bytes` zero bytes (sparse).
inline void writeZeroFile(const std::filesystem::path& file, std::uintmax_t bytes = kRawFrameBytes) {
    writeText(file, "");
    std::filesystem::resize_file(file, bytes);
}

// The whole set: every file the chain may open, each one whole frame; the list names `brightNames`.
inline void writeCalibrationSet(const platform::DrivePaths& drives,
                                std::initializer_list<const char*> brightNames = {"BRIGHT_08000.raw"}) {
    const std::filesystem::path folder = calibrationFolderOf(drives);
    writeText(drives.toHost("C:\\DR_DATA\\calibrationsource.txt"), std::string(kCalibrationFolderLogical) + "\r\n");
    writeZeroFile(folder / "DARK.raw");
    writeZeroFile(folder / "BPM.raw");
    std::string list;
    for (const char* name : brightNames) {
        writeZeroFile(folder / name);
        list += std::string(name) + "\n";
    }
    writeText(folder / "Bright_List.txt", list);
}

}  // namespace ostrel::test
