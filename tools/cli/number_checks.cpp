/*
 * Builds option validators that parse the whole word, test it against limits and word the refusal.
 * Each one shares a strict parser with its siblings of the same kind, and plainNumber writes the
 * limits for both the help and the error line, so the two read alike. A validator returns an empty
 * string to accept a value and a message to refuse it, and leaves the user's text unchanged.
 */
#include "number_checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

namespace ostrel::cli {
namespace {

std::optional<double> realIn(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so a leading plus is stepped over first.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Parsing must use up the whole word, so 12mm is refused. from_chars also reads inf and nan,
    // which the finite test turns away.
    if (error != std::errc() || stop != end || begin == end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> wholeIn(const std::string& text) {
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    // For 1.5 the parser stops at the point, short of the end, so the word is not taken as whole.
    if (error != std::errc() || stop != end || begin == end) {
        return std::nullopt;
    }
    return value;
}

std::string rangeText(double min, double max) {
    return "[" + plainNumber(min) + " - " + plainNumber(max) + "]";
}

std::string notBetween(const std::string& input, double min, double max) {
    return input + " is not between " + plainNumber(min) + " and " + plainNumber(max);
}

}  // namespace

// Below 1e15 a double holds whole numbers exactly, so %.0f prints their true digits; 0.25 goes
// through %.9g and stays 0.25.
std::string plainNumber(double value) {
    char text[64];
    // Whole values as integers (a short %g would write 100 as 1e+02); others with the digits a float holds,
    // without trailing zeros.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.9g", value);
    }
    return text;
}

// Both limits are themselves allowed. The lambda copies them because the validator outlives this
// call.
CLI::Validator realBetween(const std::string& typeName, double min, double max) {
    return CLI::Validator(
        [min, max](std::string& input) -> std::string {
            const std::optional<double> value = realIn(input);
            if (!value) {
                return input + " is not a number";
            }
            if (*value < min || *value > max) {
                return notBetween(input, min, max);
            }
            return {};
        },
        typeName + " in " + rangeText(min, max));
}

CLI::Validator wholeBetween(const std::string& typeName, long long min, long long max) {
    return CLI::Validator(
        [min, max](std::string& input) -> std::string {
            const std::optional<long long> value = wholeIn(input);
            if (!value) {
                return input + " is not a whole number";
            }
            if (*value < min || *value > max) {
                // The limits become doubles only for the message; the comparison above stays in
                // whole numbers.
                return notBetween(input, static_cast<double>(min), static_cast<double>(max));
            }
            return {};
        },
        typeName + " in " + rangeText(static_cast<double>(min), static_cast<double>(max)));
}

CLI::Validator positiveReal(const std::string& typeName) {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            const std::optional<double> value = realIn(input);
            if (!value) {
                return input + " is not a number";
            }
            // Zero itself is refused, unlike the inclusive limits of the range checks.
            if (*value <= 0) {
                return input + " is not above 0";
            }
            return {};
        },
        typeName + " above 0");
}

}  // namespace ostrel::cli
