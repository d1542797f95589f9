/*
 * Finds what on disk would spoil an acquisition before the panel is armed, and words it for the
 * operator. imageFileProblems looks at the place the image will be written to and stops at the
 * first obstacle, while calibrationProblems gathers the faults of the dark, bright and bad pixel
 * files together. acquisitionRefusalText joins such a list into one message. An empty list, and so
 * an empty text, means that nothing was found. Files are tested under their host path but named by
 * their logical path, the one the operator knows.
 */
#include "arming_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>

#include "bright_level.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "drive_paths.h"
#include "frame_geometry.h"

namespace ostrel::calibration {
namespace {

namespace fs = std::filesystem;

// Written out by hand for the message, so it must be changed together with kRawFrameBytes, which
// the size test uses.
constexpr std::string_view kWholeFrameText = "18,874,368 bytes";

// Root may write where the mode bits forbid it; the operator who cleared them meant "do not write here".
bool writableByMode(const struct stat& info) {
    // For other users this is true and access() decides. For root, mode 0444 has no write bit and
    // gives false, while 0644 gives true.
    return ::geteuid() != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Follows symbolic links. Any failure gives nullopt, so a path that cannot be reached looks the
// same as one that does not exist.
std::optional<struct stat> statOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// A calibration file as the chain opens it: a regular file that opens for reading, and its size.
std::optional<std::uintmax_t> openableSize(const fs::path& path) {
    // The type is tested before the open, because opening a named pipe for reading would block
    // until a writer came.
    const std::optional<struct stat> info = statOf(path);
    if (!info || !S_ISREG(info->st_mode)) {
        return std::nullopt;
    }
    // Opening the file tests the actual right to read it, which the stat alone does not show.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    return static_cast<std::uintmax_t>(info->st_size);
}

std::string withThousands(std::uintmax_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that the positions still to come stay valid: 1234567 gets a comma at
    // 4, then at 1, and becomes 1,234,567. The index is signed because it may step below zero; 123
    // starts at 0 and gets no comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

// "" when the file is there and whole enough for its use; otherwise what is wrong with it.
std::string frameFileFault(const fs::path& host, bool mustBeWhole) {
    // No size also covers a folder or a file that cannot be read, and these are reported as
    // missing too.
    const std::optional<std::uintmax_t> size = openableSize(host);
    if (!size) {
        return "is missing";
    }
    // When mustBeWhole is false, a file of any size passes, even an empty one.
    if (mustBeWhole && *size != kRawFrameBytes) {
        return "is not one whole frame (" + withThousands(*size) + " bytes, not " + std::string(kWholeFrameText) + ")";
    }
    return {};
}

// Everything up to and including the last separator.
std::string folderPart(const std::string& logicalPath) {
    const std::size_t cut = logicalPath.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : logicalPath.substr(0, cut + 1);
}

// An empty text counts as blank, since all_of holds for an empty range.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

// Collapses runs of backslashes and puts the drive before a path that starts with one:
// \cal\\dark.raw becomes C:\cal\dark.raw. For display only; files are opened through toHost.
std::string operatorPath(std::string logicalPath) {
    std::string out;
    for (char c : logicalPath) {
        if (c == '\\' && !out.empty() && out.back() == '\\') {
            continue;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.front() == '\\') {
        out.insert(0, "C:");
    }
    return out;
}

// Returns at most one problem, since each check relies on the one before it having passed.
std::vector<std::string> imageFileProblems(const platform::DrivePaths& drives, const AcquisitionPlan& plan) {
    if (isBlank(plan.fileName)) {
        return {"No file name is given for the image: type one under File Name on the Acquisition page."};
    }
    // Joined without a separator, so imageFolder has to end with its own.
    const std::string logical = plan.imageFolder + plan.fileName;
    const fs::path host = drives.toHost(logical);
    const std::string folder = operatorPath(folderPart(logical));
    const std::string file = operatorPath(logical);

    const std::optional<struct stat> folderInfo = statOf(host.parent_path());
    if (!folderInfo || !S_ISDIR(folderInfo->st_mode)) {
        return {"The image folder " + folder + " does not exist: choose one with Browse on the Acquisition page."};
    }
    // Creating a file needs both write and search permission on the folder.
    if (::access(host.parent_path().c_str(), W_OK | X_OK) != 0 || !writableByMode(*folderInfo)) {
        return {"The image folder " + folder +
                " cannot be written: choose another with Browse on the Acquisition page, or make it writable."};
    }
    // A file that does not exist yet is no problem and skips both checks below; an existing one
    // must be a regular file that can be written.
    const std::optional<struct stat> fileInfo = statOf(host);
    if (fileInfo && !S_ISREG(fileInfo->st_mode)) {
        return {file + " is not a file: change the file name on the Acquisition page."};
    }
    if (fileInfo && (::access(host.c_str(), W_OK) != 0 || !writableByMode(*fileInfo))) {
        return {file + " is read-only: change the file name on the Acquisition page, or make the file writable."};
    }
    return {};
}

std::vector<std::string> calibrationProblems(const CalibrationServices& services, const AcquisitionPlan& plan) {
    // An unreadable source file and one that names no folder both give an empty folder here. The
    // optional is kept because the closing hint tells them apart.
    const std::optional<std::string> sourceLine = readCalibrationSourceFolder(services.drives);
    const std::string folder = sourceLine.value_or(std::string());
    // With a pattern set, the dark and bright files must still be there, but their size does not
    // matter and the bad pixel map is not looked at.
    const bool corrected = !plan.pattern;
    // Both helpers start from the same calibrationPath, so a message names exactly the file that
    // was tested.
    auto hostOf = [&](std::string_view name) { return services.drives.toHost(calibrationPath(folder, name)); };
    auto shownPath = [&](std::string_view name) { return operatorPath(calibrationPath(folder, name)); };

    std::vector<std::string> problems;

    const std::string darkFault = frameFileFault(hostOf(kDarkFileName), corrected && plan.offsetCorrection);
    if (!darkFault.empty()) {
        problems.push_back(shownPath(kDarkFileName) + " " + darkFault +
                           ": take a dark frame on the Calibration page (Get Dark).");
    }

    // The chain's own choice, made once for a level it cannot know yet: the list it leaves tells every frame it
    // may open, an empty list with a level the fallback it opens when the list file cannot be opened.
    BrightList listed;
    // Fills `listed` as well as returning the level, so it must run before the list is examined.
    const int level = SelectBrightLevel(listed, services, 0, folder);
    const std::string listPath = shownPath(kBrightListFileName);
    if (level < 0) {
        problems.push_back("No bright frame is listed in " + listPath +
                           ": take bright frames on the Calibration page (Get Bright).");
    } else if (listed.empty()) {
        const std::string fault = frameFileFault(hostOf(brightFileName(level)), corrected && plan.gainCorrection);
        if (!fault.empty()) {
            problems.push_back(listPath + " cannot be opened, and " + shownPath(brightFileName(level)) +
                               ", used in its place, " + fault +
                               ": take bright frames on the Calibration page (Get Bright).");
        }
    } else {
        // Several entries may share a level; the set checks each level's file once and reports in
        // ascending order.
        std::set<int> levels;
        for (const std::string& entry : listed.entries()) {
            levels.insert(brightEntryLevel(entry));
        }
        for (int each : levels) {
            const std::string name = brightFileName(each);
            const std::string fault = frameFileFault(hostOf(name), corrected && plan.gainCorrection);
            if (!fault.empty()) {
                problems.push_back(shownPath(name) + ", listed in " + listPath + ", " + fault +
                                   ": take that bright frame again, or delete its entry, on the Calibration page.");
            }
        }
    }

    if (corrected && plan.badPixelCorrection) {
        const std::string fault = frameFileFault(hostOf(kBadPixelMapFileName), true);
        if (!fault.empty()) {
            problems.push_back(shownPath(kBadPixelMapFileName) + " " + fault +
                               ": make it with BPM Generate on the Calibration page, or clear BPM Correction.");
        }
    }

    // The source folder is mentioned only as a likely cause of faults already found; an unusual
    // folder whose files are in order is not a problem.
    if (!problems.empty()) {
        const std::string sourceFile = std::string(kCalibrationSourceFile);
        if (folder.empty()) {
            problems.push_back(sourceFile + (sourceLine ? " names no folder" : " cannot be read") +
                               ", so the calibration files are looked for at the root of drive C; it should name "
                               "the calibration folder, " +
                               std::string(kCalibrationFolder) + ".");
        } else if (services.drives.toHost(folder) != services.drives.toHost(kCalibrationFolder)) {
            // Compared as host paths, so two spellings that lead to the same place raise no hint.
            problems.push_back("The Calibration page stores its frames in " + std::string(kCalibrationFolder) +
                               ", but " + sourceFile + " names " + operatorPath(folder) + ".");
        }
    }
    return problems;
}

std::string acquisitionRefusalText(const std::vector<std::string>& problems) {
    if (problems.empty()) {
        return {};
    }
    std::string text = "The panel was not armed, so no exposure is taken.";
    for (const std::string& problem : problems) {
        text += "\n\n" + problem;
    }
    return text;
}

}  // namespace ostrel::calibration
