#pragma once
// The grey picture built from the RawFrame with the operator's display settings (the pixel loop is
// image_correction's convertToGrey). Pure: no widgets.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "display_levels.h"
#include "frame_geometry.h"
#include "message_service.h"

namespace ostrel::view {

using image_correction::DisplayKernel;
using image_correction::displayKernelSupported;
using image_correction::displayLevel;
using image_correction::DisplaySettings;
using image_correction::DisplayTable;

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

// BuildDisplayFrame forced onto one kernel; an unsupported kernel, or a contrast outside -100 .. 100, falls back
// to the table.
BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings, DisplayKernel kernel);
// The same through a prepared table (the portable path).
BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplayTable& table);

// Only a refresh flag of exactly 1 rewrites the acquisition time label.
constexpr bool refreshesTimeLabel(int refreshFlag) {
    return refreshFlag == 1;
}

// The acquisition time label's text, "MM/DD/YYYY hh:mm:ss".
std::string acquisitionTimeText(const platform::LocalDateTime& time);

}  // namespace ostrel::view
