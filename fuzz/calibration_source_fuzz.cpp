// Fuzz entry for calibrationsource.txt. Input: the file's bytes. Its first line names the folder the references,
// the bright list and the panel file are read from; aborts unless the line is read within its limits and every
// name joined to it maps to that name inside the drive folders (unless the line is a host path, which is allowed).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "calibration_paths.h"
#include "drive_paths.h"
#include "file_io.h"
#include "fuzz_support.h"

namespace {

using ostrel::fuzz::require;
namespace calibration = ostrel::calibration;
namespace fs = std::filesystem;

struct Drives {
    Drives() {
        const fs::path dataFolder = ostrel::fuzz::ScratchFolder::path() / "C" / "DR_DATA";
        fs::create_directories(dataFolder);
        sourceFile = dataFolder / "calibrationsource.txt";
    }
    ostrel::platform::DrivePaths paths{ostrel::fuzz::ScratchFolder::path() / "C"};
    fs::path sourceFile;
};

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Drives drives;
    ostrel::fuzz::writeInput(drives.sourceFile, {data, size});

    const auto folder = calibration::readCalibrationSourceFolder(drives.paths);
    require(folder.has_value());
    require(folder->size() <= ostrel::platform::kMaxFirstLineBytes);
    require(folder->find('\n') == std::string::npos && folder->find('\0') == std::string::npos);

    const bool hostPath = !folder->empty() && folder->front() == '/';
    for (const std::string_view name : {calibration::kBrightListFileName, calibration::kDarkFileName,
                                        calibration::kBadPixelMapFileName, std::string_view("Ostrel.ini")}) {
        const std::string logical = calibration::calibrationPath(*folder, name);
        const fs::path host = drives.paths.toHost(logical);
        require(host.filename() == name);
        if (!hostPath) {
            require(inside(host, ostrel::fuzz::ScratchFolder::path()));
        }
    }
    const fs::path list = calibration::brightListHostPath(
        drives.paths, calibration::calibrationPath(*folder, calibration::kBrightListCaptureFileName));
    if (!hostPath) {
        require(inside(list, ostrel::fuzz::ScratchFolder::path()));
    }
    return 0;
}
