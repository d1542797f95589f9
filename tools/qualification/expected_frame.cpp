/*
 * Works out offline what the console should have saved for one request, and compares files with
 * it. A frame is built for the request, a bright level is chosen from its dose, the references and
 * the map come from the calibration folder, and the corrections change the frame in place. Each
 * step takes the result of the one before, so their order is part of the result.
 */
#include "expected_frame.h"

#include <bit>
#include <fstream>

#include "bright_level.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "frame_geometry.h"
#include "harness_messages.h"
#include "image_correction.h"

namespace ostrel::qualify {

namespace ic = image_correction;

namespace {

class SilentLog final : public EventLog {
public:
    void addLog(const std::string&) override {}
};

// Nullopt for a missing or short file: a failed open also reads 0 bytes. Bytes past one frame are
// not looked at.
std::optional<std::vector<std::uint16_t>> readFrame(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint16_t> frame(kFramePixels);
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(kRawFrameBytes));
    if (in.gcount() != static_cast<std::streamsize>(kRawFrameBytes)) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace

ExpectedFrames::ExpectedFrames(platform::DrivePaths drives, int rotationIndex)
    : drives_(std::move(drives)), rotationIndex_(rotationIndex) {}

std::optional<std::vector<std::uint16_t>> ExpectedFrames::corrected(const sim::FrameRequest& request,
                                                                    std::string* error) {
    std::vector<std::uint16_t> frame = builder_.buildFrame(request);
    const std::string folder = calibration::readCalibrationSourceFolder(drives_).value_or(std::string());
    HarnessMessages messages;
    SilentLog log;
    calibration::BrightList list;
    // The dose comes from the raw frame, before any correction changes its pixels, and it decides
    // which bright file is read below.
    const int dose = ic::DoseLevel(frame).value_or(0);
    const int level = calibration::SelectBrightLevel(list, {drives_, messages, log}, dose, folder);
    if (level < 0) {
        *error = "empty bright list";
        return std::nullopt;
    }
    const auto bright =
        readFrame(drives_.toHost(calibration::calibrationPath(folder, calibration::brightFileName(level))));
    const auto dark = readFrame(drives_.toHost(calibration::calibrationPath(folder, calibration::kDarkFileName)));
    if (!bright || !dark) {
        *error = "bright or dark reference unreadable";
        return std::nullopt;
    }
    const auto map = drives_.toHost(calibration::calibrationPath(folder, calibration::kBadPixelMapFileName));
    // The && keeps the bad pixel map from being applied to a frame whose gain and offset step
    // failed.
    const bool ok = ic::GainOffsetCorrection(frame, *bright, *dark, 3) == ic::CorrectionStatus::Done &&
                    ic::Implement_BPM(frame, map) == ic::CorrectionStatus::Done;
    if (!ok) {
        *error = "gain, offset or bad pixel map failed offline";
        return std::nullopt;
    }
    ic::MedianFilter(frame, 1);
    ic::ran_no(frame, 2);
    ic::sh_val(frame);
    ic::AV(frame);
    ic::MY_Rotate(frame, rotationIndex_);
    return frame;
}

bool fileHoldsFrame(const std::string& hostPath, const std::vector<std::uint16_t>& frame) {
    static_assert(std::endian::native == std::endian::little, "frames on disk are low byte first");
    // Opened at its end so that tellg() gives the size: a 3-pixel frame needs exactly 6 bytes, and
    // a shorter or longer file is refused unread. seekg(0) then goes back to the start.
    std::ifstream in(hostPath, std::ios::binary | std::ios::ate);
    if (!in || static_cast<std::size_t>(in.tellg()) != frame.size() * 2) {
        return false;
    }
    in.seekg(0);
    std::vector<std::uint16_t> file(frame.size());
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(frame.size() * 2));
    return in.gcount() == static_cast<std::streamsize>(frame.size() * 2) && file == frame;
}

}  // namespace ostrel::qualify
