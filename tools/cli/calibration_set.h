#pragma once
// A calibration folder as the console stores it (DARK.raw, Bright_List.txt and its BRIGHT_*.raw frames, BPM.raw),
// applied to frames the way the console's correction stage applies it: the bright frame nearest to the frame's
// dose level by SelectBrightLevel, then the shared correction chain. References and the map are read once and kept
// for the next frame.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bright_bracket.h"
#include "correction_chain.h"
#include "drive_paths.h"
#include "image_correction.h"

namespace ostrel::cli {

class CalibrationSet {
public:
    // `folder` is a host folder; file names in it are matched without regard to case, as the console matches them.
    explicit CalibrationSet(const std::filesystem::path& folder);

    // Corrects one frame (kFramePixels pixels) in place. On failure the reason, naming the calibration file
    // concerned, and the frame is left as it was.
    // With `linear`, the linear image (correction/linear_image.h) is also handed back through it.
    std::optional<std::string> correct(std::span<std::uint16_t> frame, const correction::ChainSwitches& switches,
                                       std::vector<std::uint16_t>* linear = nullptr);

    // Linear: a frame between two listed levels takes its gain between their frames (InterpolatedGain); at or
    // beyond the listed range, with a single level, or without gain correction it is the nearest road.
    void setGainInterpolation(calibration::GainInterpolation interpolation) { interpolation_ = interpolation; }

    // The level of the bright frame the last successful correct() used.
    int lastBrightLevel() const { return brightLevel_; }

private:
    std::optional<std::string> loadFrameFile(std::string_view name, std::vector<std::uint16_t>& pixels) const;
    std::optional<std::string> prepareGain(int level, int mode);
    std::optional<std::string> prepareBadPixelMap();
    std::optional<std::string> prepareBetween(calibration::BrightBracket bracket, int mode);

    std::string folder_;  // host path, without a closing separator
    platform::DrivePaths drives_;

    std::optional<std::vector<std::uint16_t>> dark_;
    int brightLevel_ = -1;
    int flatFieldMode_ = -1;
    image_correction::FlatField flatField_;
    calibration::GainInterpolation interpolation_ = calibration::GainInterpolation::Nearest;
    std::optional<calibration::BrightBracket> bracket_;  // of the prepared interpolatedGain_
    int interpolatedMode_ = -1;
    image_correction::InterpolatedGain interpolatedGain_;
    std::optional<image_correction::BadPixelMap> badPixelMap_;
};

}  // namespace ostrel::cli
