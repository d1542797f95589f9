#pragma once
// The Calibration page's own values and how they pass to and from its edits: real numbers and unsigned
// integers read whole (blanks around them allowed), with the range checks and the warnings the operator
// has always seen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bad_pixel_marking.h"

namespace ostrel::calibration {

struct CalibrationPageValues {
    float brightHigh = 0.0f;           // edit 1025, percent
    float brightLow = 0.0f;            // edit 1026, percent
    std::uint32_t darkHigh = 0;        // edit 1027
    std::uint32_t darkLow = 0;         // edit 1028
    std::string selectedEntry;         // the selection of list 1024
    std::uint32_t darkFrameCount = 0;  // hidden edit 1073
    bool operator==(const CalibrationPageValues&) const = default;

    image_correction::BadPixelThresholds thresholds() const { return {brightHigh, brightLow, darkHigh, darkLow}; }
};

inline constexpr float kPercentMin = 0.0f;
inline constexpr float kPercentMax = 100.0f;
inline constexpr std::uint32_t kDarkValueMin = 0;
inline constexpr std::uint32_t kDarkValueMax = 65535;

inline constexpr std::string_view kEnterNumberText = "Enter a number.";
inline constexpr std::string_view kEnterPositiveIntegerText = "Enter a positive integer.";

// The whole text as a finite real number that a float holds; nullopt for anything else ("", "12a", "nan").
std::optional<float> parseRealText(std::string_view text);
// The whole text as decimal digits (a leading '+' allowed) of a value up to 4,294,967,295; nullopt otherwise.
std::optional<std::uint32_t> parseUnsignedText(std::string_view text);

// "Enter a number between 0 and 100." and "Enter an integer between 0 and 65535." for the limits given.
std::string realRangeWarning(float minimum, float maximum);
std::string integerRangeWarning(std::uint32_t minimum, std::uint32_t maximum);

// The texts the edits are given: six significant digits for reals, plain decimal for integers.
std::string realText(float value);
std::string unsignedText(std::uint32_t value);

}  // namespace ostrel::calibration
