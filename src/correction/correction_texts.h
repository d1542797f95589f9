#pragma once
// The texts and fixed paths of the correction chain.
#include <string_view>

#include "calibration_services.h"

namespace ostrel::correction {

inline constexpr std::string_view kDoseIndicatorPath = "C:\\doseindicator.txt";

inline constexpr std::string_view kBrightListEmptyText = "BRIGHT file open Error!!tavik!";
inline constexpr std::string_view kBrightMissingText = "BRIGHT file list Error!!";
inline constexpr std::string_view kDarkMissingText = "DARK file open Error!!";
inline constexpr std::string_view kFileOpenErrorText = "File open error.";
// Follows the path of a file that could not be written completely (the old file, if any, stays); the calibration
// files use the same sentence.
using calibration::kCantWriteFileText;
// Follows the path of a written file whose flush to disk failed afterwards.
inline constexpr std::string_view kNotFlushedText = " was not flushed to disk.";
// Follow the path of a reference file shorter than one frame: the bytes read, then the rest of the sentence.
inline constexpr std::string_view kShortReferenceText = " is short: ";
inline constexpr std::string_view kShortReferenceRestText =
    " bytes read, the rest of the reference is the previous one.";
inline constexpr std::string_view kGainOffsetNotAppliedText = "Gain and offset correction not applied: ";
// Follows the path of the bad pixel map when it could not be applied.
inline constexpr std::string_view kBadPixelMapNotAppliedText = " not applied: ";

// The Normalization list's entries after a corrected frame and after a pattern frame.
inline constexpr int kCorrectedNormalization = 7;
inline constexpr int kPatternNormalization = 0;

}  // namespace ostrel::correction
