/*
 * Builds logical paths with backslashes, decides which names may be joined to a folder, and finds
 * the host file behind a bright list path. Host lookup goes through DrivePaths; the extra folder
 * scan in brightListHostPath exists because host file names can differ in case alone.
 */
#include "calibration_paths.h"

#include <system_error>

#include "drive_paths.h"
#include "file_io.h"

namespace ostrel::calibration {
namespace {

namespace fs = std::filesystem;

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string calibrationPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    path += '\\';
    path += name;
    return path;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // The cast matters where char is signed: a byte above 0x7F would otherwise be negative,
        // count as below 0x20 and be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

fs::path brightListHostPath(const platform::DrivePaths& drives, std::string_view logicalPath) {
    // Either slash separates the folder from the name; without one the folder part is empty.
    const std::size_t cut = logicalPath.find_last_of("\\/");
    const std::string_view name = cut == std::string_view::npos ? logicalPath : logicalPath.substr(cut + 1);
    const fs::path folder =
        drives.toHost(cut == std::string_view::npos ? std::string_view() : logicalPath.substr(0, cut));
    std::string chosen;
    std::error_code ec;
    // With the error code form, a missing or unreadable folder raises nothing: the loop is skipped
    // and the name is used as given.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Directory order is unspecified, so the smallest match is kept. Given both spellings,
        // BRIGHT_List.txt wins over Bright_List.txt because 'R' sorts before 'r'.
        if (equalsIgnoringCase(entry, name) && (chosen.empty() || entry < chosen)) {
            chosen = entry;
        }
    }
    return folder / (chosen.empty() ? std::string(name) : chosen);
}

std::optional<std::string> readCalibrationSourceFolder(const platform::DrivePaths& drives) {
    return platform::readFirstLine(drives.toHost(kCalibrationSourceFile));
}

}  // namespace ostrel::calibration
