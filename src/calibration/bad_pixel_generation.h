#pragma once
// "BPM Generate": the bad pixel map of the calibration folder's first bright frame and its dark frame, written
// to BPM.raw.
#include <cstddef>
#include <optional>
#include <string>

#include "bad_pixel_marking.h"
#include "bright_list.h"
#include "calibration_services.h"
#include "calibration_store.h"

namespace ostrel::calibration {

enum class BadPixelMapOutcome {
    EmptyList,      // no bright frame listed: nothing read, written, shown or logged
    BrightMissing,  // "<bright path> Can`t find file." shown and logged
    DarkMissing,    // "<dark path> Can`t find file." shown and logged
    WrongSize,      // "Image's size is wrong!!" shown and logged (a frame file not exactly one RawFrame)
    WriteFailed,    // map computed but BPM.raw could not be replaced: "<path> Can`t write file." logged
    Generated,      // BPM.raw written, "BPM Generated!!" and the number of marked pixels logged
};

struct BadPixelMapResult {
    BadPixelMapOutcome outcome = BadPixelMapOutcome::EmptyList;
    std::optional<CalibrationStatus> status;  // the refreshed status for boxes 1036 and 1037, after Generated
    std::size_t markedPixels = 0;             // entries of 1 in the map written, after Generated
};

// The log row that follows "BPM Generated!!".
std::string markedPixelsText(std::size_t markedPixels);

// Reads "C:\DR_DATA\Calibration_data\" + the list's first entry and DARK.raw there, builds the map with the
// thresholds and replaces BPM.raw, whole or not at all. The frames and the map are released before it returns.
BadPixelMapResult GenerateBadPixelMap(const BrightList& list, const image_correction::BadPixelThresholds& thresholds,
                                      const CalibrationServices& services);

}  // namespace ostrel::calibration
