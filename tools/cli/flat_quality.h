#pragma once
// Figures of merit of flat frames (uniform exposures after correction): how much pattern is left, how much noise
// there is, and how many pixels stand out. With two or more frames of one exposure the noise is measured from
// their differences and taken out of the pattern figure; with one frame the pattern figure still holds the noise.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace ostrel::cli {

struct QualityOptions {
    int margin = 64;               // pixels left out at every edge
    double thresholdPercent = 10;  // a pixel of the mean frame further than this from the median stands out
    int block = 64;                // side of the blocks whose means show the low-frequency residual
};

struct FlatQuality {
    std::size_t frames = 0;
    std::size_t measured = 0;  // pixels inside the margin and within the threshold
    std::size_t outside = 0;   // pixels inside the margin beyond the threshold in some frame (left out below)
    double mean = 0;           // of the mean frame
    // Standard deviation of the pattern the frames share, in percent of the mean.
    double fixedPatternPercent = 0;
    std::optional<double> noise;  // per frame, in counts; needs two frames
    std::optional<double> signalToNoise;
    double lowFrequencyRmsPercent = 0;  // of the block means about the mean
    double lowFrequencyMaxPercent = 0;  // the block mean furthest from the mean
};

// Frames of kFramePixels pixels each. On failure a reason: no frames, a short frame, options out of range, no
// pixel left to measure.
std::variant<FlatQuality, std::string> measureFlat(std::span<const std::span<const std::uint16_t>> frames,
                                                   const QualityOptions& options);

}  // namespace ostrel::cli
