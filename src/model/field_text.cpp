/*
 * Converts between edit text and 32-bit numbers without failing: unreadable text gives 0 and
 * oversized values saturate.
 */
#include "field_text.h"

#include <limits>

namespace ostrel {
namespace {

// A fixed set of characters, so the result does not depend on the locale.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // For 12345678901 the last digit is still added, since 1234567890 is within the limit;
        // further digits are skipped, so the 64-bit value cannot overflow.
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    // The limit is 2147483648, so -2147483648 is still exact while +2147483648 becomes 2147483647.
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::string formatInt(std::int32_t value) {
    return std::to_string(value);
}

}  // namespace ostrel
