#pragma once
// The grey picture built from the RawFrame with the operator's display settings. Pure: no widgets.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "frame_geometry.h"
#include "message_service.h"

namespace ostrel::view {

struct DisplaySettings {
    int normalizationShift = 7;      // raw values are divided by 2 to this power; a negative shift counts as 0
    std::int32_t brightValue = 0;    // offset; when non-zero the sum is held to 0 .. (256 << shift) - 1 (at most 65535)
    std::int32_t contrastValue = 0;  // percent around 128; when non-zero the result is held to 0 .. 255
};

// The grey level of one raw value: offset, shift, contrast, then the low eight bits.
std::uint8_t DisplayLevel(std::uint16_t raw, const DisplaySettings& settings);

// DisplayLevel for every raw value, so a frame is converted by lookup.
class DisplayTable {
public:
    explicit DisplayTable(const DisplaySettings& settings);
    std::uint8_t operator[](std::uint16_t raw) const { return levels_[raw]; }

private:
    std::array<std::uint8_t, 65536> levels_;
};

enum class BuildStatus {
    Built,
    InvalidBand,     // not 0 .. 5 nor 255: nothing touched
    BufferTooSmall,  // raw shorter than kRawFrameBytes or display shorter than kDisplayFrameBytes: nothing touched
};

// Converts band 0 .. 5 (its 512 rows) or kWholeFrameBand of the RawFrame (pixels low byte first) into the
// DisplayFrame (three equal bytes per pixel). Rows outside the band are left as they were. No allocation.
// Computed 32 pixels at a time with AVX-512 or 16 at a time with AVX2 where the processor has them (contrast
// -100 .. 100), otherwise by table lookup; every kernel gives the same bytes.
BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings);

// The kernels BuildDisplayFrame chooses from; exposed so tests can hold each one to the table.
enum class DisplayKernel { Table, Avx2, Avx512 };
bool DisplayKernelSupported(DisplayKernel kernel);
// BuildDisplayFrame forced onto one kernel; an unsupported kernel, or a contrast outside -100 .. 100, falls back
// to the table.
BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings, DisplayKernel kernel);
// The same through a prepared table (the portable path).
BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplayTable& table);

// Only a refresh flag of exactly 1 rewrites the acquisition time label.
constexpr bool RefreshesTimeLabel(int refreshFlag) {
    return refreshFlag == 1;
}

// The acquisition time label's text, "MM/DD/YYYY hh:mm:ss".
std::string AcquisitionTimeText(const platform::LocalDateTime& time);

}  // namespace ostrel::view
