#pragma once
// DICOM Digital X-Ray "For Presentation" files through the DICOM toolkit:
// written in Explicit VR Little Endian; read back from any uncompressed
// transfer syntax. Called by image_file.cpp after it has checked the frame
// and the options.
#include <cstdint>
#include <filesystem>
#include <span>

#include "image_file.h"

namespace ostrel::image_files {

// Needs options.pixelPitchMm; fresh study, series and instance UIDs each time.
FileResult writeDicomFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                          const WriteOptions& options);

// The file must be a DICOM file with one greyscale frame of `shape`, 16 bits
// allocated, unsigned, black at 0, uncompressed.
FileResult readDicomFile(const std::filesystem::path& file, std::span<std::uint16_t> frame, const FrameShape& shape);

}  // namespace ostrel::image_files
