#pragma once
// Private drives for a test: drive C is an empty folder inside a fresh temporary
// folder, and any other drive letter maps to a sibling folder beside it.
#include <filesystem>
#include <string_view>

#include "drive_paths.h"
#include "temp_folder.h"

namespace ostrel::test {

class TempDrives {
public:
    TempDrives() : paths_(driveC()) { std::filesystem::create_directories(driveC()); }

    // The folder that holds the drive folders.
    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path driveC() const { return folder_.path() / "C"; }
    const platform::DrivePaths& paths() const { return paths_; }
    // The host path of a drive-form path on these drives.
    std::filesystem::path host(std::string_view logical) const { return paths_.toHost(logical); }

private:
    TempFolder folder_;
    platform::DrivePaths paths_;
};

}  // namespace ostrel::test
