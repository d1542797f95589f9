#pragma once
// The 8-bit PNG preview: the console's picture of a frame (BuildDisplayFrame with the given shift, brightness and
// contrast), one grey byte per pixel.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "display_frame.h"

namespace ostrel::cli {

// The grey level of every pixel as the console's display shows it; empty for a frame shorter than the panel's.
std::vector<std::uint8_t> previewPicture(std::span<const std::uint16_t> frame, const view::DisplaySettings& settings);

// `file` becomes a greyscale PNG of the panel's size, whole or not at all.
bool writePngPreview(const std::filesystem::path& file, std::span<const std::uint8_t> picture);

// ".png" in any letter case.
bool isPngPath(const std::filesystem::path& file);

}  // namespace ostrel::cli
