#pragma once
// Synthetic frames of a 14-bit flat panel, deterministic for a seed and a frame index.
//
// Model of one pixel (row r, column c), in ADU:
//   offset   = 1250 + readout-chip offset (one per 256 columns, +-120) + column offset (+-15)
//              + pixel spread (sigma 20)
//   gain     = smooth map (tilt of +-3 % plus four wide bumps of +-5 %) x pixel spread (sigma 1.5 %)
//   signal   = signalAdu x gain x transmission(scene)
//   value    = offset + signal + noise, noise sigma = sqrt(kQuantumAdu x signal + kReadNoise^2)
//   clamped to 0..16383 and rounded.
// Defects (truePixelDefects): dead pixels reading 0 or stuck at their offset, hot pixels reading near
// saturation, and a few broken rows at the 512-row seams (no signal, or stuck at 16383).
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "frame_source.h"

namespace ostrel::sim {

inline constexpr std::uint16_t kSaturation = 16383;
inline constexpr double kBaseOffset = 1250.0;
inline constexpr double kReadNoise = 6.0;   // ADU, sigma
inline constexpr double kQuantumAdu = 0.5;  // ADU per absorbed quantum: noise variance = 0.5 x signal
inline constexpr int kChipColumns = 256;    // columns per readout chip
inline constexpr int kDeadZeroCount = 300;
inline constexpr int kDeadStuckCount = 300;
inline constexpr int kHotCount = 300;
inline constexpr int kBrokenRowCount = 3;

enum class PixelDefectKind {
    DeadZero,   // reads 0 in every frame
    DeadStuck,  // reads its offset (plus read noise), never any signal
    Hot,        // reads 15,800 or more in every frame
};

enum class RowDefectKind {
    NoSignal,   // the row reads its offsets only
    StuckHigh,  // the whole row reads 16383
};

struct PixelDefect {
    int row = 0;
    int col = 0;
    PixelDefectKind kind = PixelDefectKind::DeadZero;
    bool operator==(const PixelDefect&) const = default;
};

struct RowDefect {
    int row = 0;
    RowDefectKind kind = RowDefectKind::NoSignal;
    bool operator==(const RowDefect&) const = default;
};

// The panel's true defects. Pixels are sorted by position, never on a broken row and never next to
// another defective pixel (each defect stands alone in its 5 x 5 neighbourhood).
struct BadPixelSet {
    std::vector<PixelDefect> pixels;
    std::vector<RowDefect> rows;  // sorted by row
    bool operator==(const BadPixelSet&) const = default;
};

BadPixelSet truePixelDefects(std::uint64_t seed);

// The memory test pattern: 256 x 256 blocks in a checkerboard of a horizontal rising ramp and a vertical
// falling ramp, both spanning 0..16383. Independent of the seed.
std::uint16_t patternValue(int row, int col);

// Transmission of the phantom (1 = open beam), exposed so a viewer or a test can place its features.
float phantomTransmission(int row, int col);

class FrameBuilder final : public FrameGetter {
public:
    FrameBuilder();
    ~FrameBuilder() override;
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;

    // One RawFrame (kFramePixels values, row-major from the top row). Thread-safe: the per-seed maps are
    // built once and shared; frames for the same seed may be built at the same time.
    std::vector<std::uint16_t> buildFrame(const FrameRequest& request);
    // Same, into a caller's buffer of exactly kFramePixels values; false for a wrong size.
    bool buildFrame(const FrameRequest& request, std::span<std::uint16_t> out);

    FrameResult getFrame(const FrameRequest& request) override;

    // Builds the per-seed maps (about a second) ahead of the first frame.
    void prepare(std::uint64_t seed);

private:
    struct PanelMaps;
    std::shared_ptr<const PanelMaps> mapsFor(std::uint64_t seed);
    std::shared_ptr<const std::vector<float>> phantom();

    std::mutex mutex_;
    std::shared_ptr<const PanelMaps> maps_;  // of the last seed asked for
    std::shared_ptr<const std::vector<float>> phantom_;
};

}  // namespace ostrel::sim
