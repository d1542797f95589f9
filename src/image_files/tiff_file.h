#pragma once
// 16-bit greyscale TIFF through libtiff: little-endian, one sample per pixel,
// strips, uncompressed or Deflate with horizontal differencing. Called by
// image_file.cpp after it has checked the frame and the options.
#include <cstdint>
#include <filesystem>
#include <span>

#include "image_file.h"

namespace ostrel::image_files {

// Name written as the TIFF Software tag and the DICOM model name.
inline constexpr const char* kConsoleName = "Ostrel Master";

FileResult writeTiffFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                         const WriteOptions& options);

// Reads the first image of the file. It must be `shape`, 16-bit unsigned
// greyscale (black is 0), in strips, with a compression libtiff decodes.
FileResult readTiffFile(const std::filesystem::path& file, std::span<std::uint16_t> frame, const FrameShape& shape);

}  // namespace ostrel::image_files
