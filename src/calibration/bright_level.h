#pragma once
// The level of a bright frame, its file name, and the level an entry of the bright list names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::calibration {

// Pixels at this value or above count as this value; levels 0 .. kBrightLevelCap - 1 are examined.
inline constexpr int kBrightLevelCap = 16383;

// The frame's median level: the first level at which the running count of pixels reaches half the frame
// (4,718,592), values above 16,383 counting as 16,383. 0 when more than half of the pixels are at 16,383 or
// above, so the result lies in 0 .. 16,382. Reads the first kFramePixels pixels; a shorter frame gives 0.
int BrightLevel(std::span<const std::uint16_t> frame);

// "BRIGHT_" + the level in five digits + ".raw", e.g. BRIGHT_00123.raw. Levels outside 0 .. 99,999 keep all their
// digits (a negative level its sign); BrightLevel never gives one.
std::string brightFileName(int level);

// The level an entry of the bright list names: every character of {B, R, I, G, H, T, _} is taken off the front
// and every character of {., r, a, w} off the end (sets, not a prefix and a suffix; case-sensitive), then the
// leading decimal number of what is left is read (blanks and a sign allowed; 0 without digits). BRIGHT_00500.raw
// gives 500, BRIGHT_00200.RAW gives 200, abc.raw gives 0. Numbers beyond the int range are held to its ends.
int brightEntryLevel(std::string_view entry);

}  // namespace ostrel::calibration
