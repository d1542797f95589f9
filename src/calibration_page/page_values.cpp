/*
 * Converts between the text of the edits and numbers. Both parsers trim blanks, drop one leading
 * plus, which from_chars does not accept, and return nullopt unless all that remains is a number
 * in range. The formatters also supply the limits quoted in the range warnings.
 */
#include "page_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ostrel::calibration {
namespace {

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<float> parseRealText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus itself, so without this test "+-5" would be read as -5.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return std::nullopt;
        }
    }
    // Read as a double so the size can be checked before narrowing: 1e39 fits a double but exceeds
    // the float maximum of about 3.4e38, and gives nullopt.
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

std::optional<std::uint32_t> parseUnsignedText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // 4294967296 passes the digit test but overflows here, which from_chars reports as an error,
    // so the caller gets nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string realText(float value) {
    char text[32];
    // digits10 is 6 for a float, so 0.1f prints as 0.1 and 1234567 as 1.23457e+06.
    std::snprintf(text, sizeof text, "%.*g", std::numeric_limits<float>::digits10, static_cast<double>(value));
    return text;
}

std::string unsignedText(std::uint32_t value) {
    return std::to_string(value);
}

std::string realRangeWarning(float minimum, float maximum) {
    return "Enter a number between " + realText(minimum) + " and " + realText(maximum) + ".";
}

std::string integerRangeWarning(std::uint32_t minimum, std::uint32_t maximum) {
    return "Enter an integer between " + unsignedText(minimum) + " and " + unsignedText(maximum) + ".";
}

}  // namespace ostrel::calibration
