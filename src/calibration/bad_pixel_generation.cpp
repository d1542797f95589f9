/*
 * Turns the first listed bright frame and DARK.raw into a bad pixel map and stores it as BPM.raw.
 * GenerateBadPixelMap opens the bright file before the dark one, so when both are absent the
 * bright one is reported. Both frames must be complete in memory before the map is built and
 * handed to writeWholeFile, and the calibration status is read again after a successful write.
 * Each early return carries its own outcome.
 */
#include "bad_pixel_generation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration_paths.h"
#include "drive_paths.h"
#include "frame_files.h"
#include "frame_geometry.h"

namespace ostrel::calibration {
namespace {

// An open frame file; closed when it goes out of scope.
class FrameFile {
public:
    explicit FrameFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        // Opening a folder read-only succeeds on POSIX, so the type is checked after the open.
        // Resetting the descriptor to -1 makes isOpen answer for folders too and keeps the
        // destructor from closing it twice.
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        size_ = fd_ >= 0 ? static_cast<long long>(info.st_size) : -1;
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    ~FrameFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }
    bool isOneFrame() const { return size_ == static_cast<long long>(kRawFrameBytes); }

    // Reads exactly one frame; false on a read error or when the file ends early.
    bool readInto(std::vector<std::uint16_t>& pixels) {
        // The loop below fills this buffer as raw bytes, so kRawFrameBytes must equal the size of
        // kFramePixels two-byte values. Pixels keep the byte order of the file.
        pixels.resize(kFramePixels);
        auto* out = reinterpret_cast<std::uint8_t*>(pixels.data());
        std::size_t done = 0;
        while (done < kRawFrameBytes) {
            // A read may deliver fewer bytes than asked for, so each turn continues at the bytes
            // already done.
            const ssize_t n = ::read(fd_, out + done, kRawFrameBytes - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file ended before the frame was full.
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    long long size_ = -1;
};

void report(const CalibrationServices& services, const std::string& text) {
    services.messages.messageBox({.text = text});
    services.log.addLog(text);
}

}  // namespace

std::string markedPixelsText(std::size_t markedPixels) {
    return "Bad pixels marked: " + std::to_string(markedPixels) + " of " + std::to_string(kFramePixels);
}

BadPixelMapResult GenerateBadPixelMap(const BrightList& list, const image_correction::BadPixelThresholds& thresholds,
                                      const CalibrationServices& services) {
    BadPixelMapResult result;
    if (list.empty()) {
        return result;
    }
    const std::string brightPath = calibrationPath(kCalibrationFolder, list[0]);
    const std::string darkPath = calibrationPath(kCalibrationFolder, kDarkFileName);

    FrameFile brightFile(services.drives.toHost(brightPath));
    if (!brightFile.isOpen()) {
        report(services, brightPath + std::string(kCantFindFileText));
        result.outcome = BadPixelMapOutcome::BrightMissing;
        return result;
    }
    FrameFile darkFile(services.drives.toHost(darkPath));
    if (!darkFile.isOpen()) {
        report(services, darkPath + std::string(kCantFindFileText));
        result.outcome = BadPixelMapOutcome::DarkMissing;
        return result;
    }
    std::vector<std::uint16_t> bright;
    std::vector<std::uint16_t> dark;
    // A file that shrinks while it is read is no frame either.
    if (!brightFile.isOneFrame() || !darkFile.isOneFrame() || !brightFile.readInto(bright) ||
        !darkFile.readInto(dark)) {
        report(services, std::string(kImageSizeWrongText));
        result.outcome = BadPixelMapOutcome::WrongSize;
        return result;
    }

    std::vector<std::uint16_t> map(kFramePixels);
    image_correction::buildBadPixelMap(bright, dark, thresholds, map);
    const std::string mapPath = calibrationPath(kCalibrationFolder, kBadPixelMapFileName);
    // An earlier BPM.raw is not touched until this point, so the failures above leave the old map
    // in use.
    if (!writeWholeFile(services, mapPath, services.drives.toHost(mapPath), frameBytes(map))) {
        result.outcome = BadPixelMapOutcome::WriteFailed;
        return result;
    }
    // Counts entries equal to exactly 1; another nonzero value would not be included.
    result.markedPixels = static_cast<std::size_t>(std::count(map.begin(), map.end(), std::uint16_t{1}));
    services.log.addLog(std::string(kBadPixelMapGeneratedText));
    services.log.addLog(markedPixelsText(result.markedPixels));
    result.outcome = BadPixelMapOutcome::Generated;
    // Must follow the write, since the status comes from the folder's contents at this moment.
    result.status = RefreshCalibrationStatus(services);
    return result;
}

}  // namespace ostrel::calibration
