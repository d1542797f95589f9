#pragma once
// The headerless raw frame: 16-bit pixels, low byte first, row-major from the
// top row, nothing else. Its size is its only check. Called by image_file.cpp
// after it has checked the frame against its shape.
#include <cstdint>
#include <filesystem>
#include <span>

#include "image_file.h"

namespace ostrel::image_files {

FileResult writeRawFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame);

// The file must hold exactly frame.size() pixels.
FileResult readRawFile(const std::filesystem::path& file, std::span<std::uint16_t> frame);

}  // namespace ostrel::image_files
