#pragma once
// How a field's edit text becomes a number and back, the way the console always has.
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Leading white space, one optional sign, digits up to the first non-digit. No digits gives 0. Values beyond
// the 32-bit range saturate instead of wrapping.
std::int32_t parseLeadingInt(std::string_view text);

// "%d": no padding, a leading minus for negative values.
std::string formatInt(std::int32_t value);

}  // namespace ostrel
