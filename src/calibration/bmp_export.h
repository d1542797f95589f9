#pragma once
// "Save BMP": the DisplayFrame as a 24-bit top-down BMP file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::calibration {

inline constexpr std::size_t kBmpHeaderBytes = 54;

// The path a chosen name is saved under: a final ".bmp" (exactly these lower-case letters) is taken off, then
// ".bmp" is appended, so "shot" and "shot.bmp" both give "shot.bmp" and "X.BMP" gives "X.BMP.bmp".
std::string bmpPathFor(std::string_view chosen);

// The 14-byte file header and 40-byte information header of a 3072 x 3072, 24-bit picture stored top row first
// (height -3072), no compression, no colour table; file size 28,311,606.
std::array<std::uint8_t, kBmpHeaderBytes> bmpHeader();

// Writes the header and the DisplayFrame (its first kDisplayFrameBytes bytes) to `hostPath`, replacing any file
// there whole or not at all. False, with nothing changed, when the frame is short or the file cannot be written.
bool SaveDisplayBmp(const std::filesystem::path& hostPath, std::span<const std::uint8_t> displayFrame);

}  // namespace ostrel::calibration
