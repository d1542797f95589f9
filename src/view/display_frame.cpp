/*
 * Turns raw 16-bit pixels of one band or the whole frame into three grey bytes each, by finding
 * the row range and passing offset buffers to convertToGrey. The overloads differ in where the
 * grey rule and kernel come from. Band and buffer sizes are checked before the first write, so a
 * refused call leaves the display as it was.
 */
#include "display_frame.h"

#include <cstddef>
#include <cstdio>

#include "frame_geometry.h"

namespace ostrel::view {
namespace {

// Band n starts at row n * kBandRows: band 2 starts at 2 * 512 = 1024. An unknown band returns
// false and leaves both outputs alone.
bool bandRows(int band, std::size_t& firstRow, std::size_t& rows) {
    if (band == kWholeFrameBand) {
        firstRow = 0;
        rows = kFrameHeight;
        return true;
    }
    if (band >= 0 && band < kBandCount) {
        firstRow = static_cast<std::size_t>(band) * kBandRows;
        rows = kBandRows;
        return true;
    }
    return false;
}

}  // namespace

BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplayTable& table) {
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    if (!bandRows(band, firstRow, rows)) {
        return BuildStatus::InvalidBand;
    }
    if (raw.size() < kRawFrameBytes || display.size() < kDisplayFrameBytes) {
        return BuildStatus::BufferTooSmall;
    }
    // Raw pixels take two bytes and display pixels three, so one pixel index gives both offsets:
    // band 1 starts at pixel 512 * 3072 = 1,572,864, which is raw byte 3,145,728 and display byte
    // 4,718,592.
    const std::size_t firstPixel = firstRow * kFrameWidth;
    image_correction::convertToGrey(raw.data() + 2 * firstPixel, display.data() + 3 * firstPixel, rows * kFrameWidth,
                                    table);
    return BuildStatus::Built;
}

BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings, DisplayKernel kernel) {
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    if (!bandRows(band, firstRow, rows)) {
        return BuildStatus::InvalidBand;  // checked before any work: a stray band costs nothing
    }
    if (raw.size() < kRawFrameBytes || display.size() < kDisplayFrameBytes) {
        return BuildStatus::BufferTooSmall;
    }
    const std::size_t firstPixel = firstRow * kFrameWidth;
    image_correction::convertToGrey(raw.data() + 2 * firstPixel, display.data() + 3 * firstPixel, rows * kFrameWidth,
                                    settings, kernel);
    return BuildStatus::Built;
}

BuildStatus BuildDisplayFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> display, int band,
                              const DisplaySettings& settings) {
    return BuildDisplayFrame(raw, display, band, settings, image_correction::fastestDisplayKernel());
}

std::string acquisitionTimeText(const platform::LocalDateTime& t) {
    // snprintf stops at the buffer's end, so out-of-range fields shorten the text rather than
    // overrun it.
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    return text;
}

}  // namespace ostrel::view
