#pragma once
// Reading one frame file for the tool: the format from the extension (raw, TIFF or DICOM), the panel's frame size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image_file.h"

namespace ostrel::cli {

struct FrameRead {
    std::vector<std::uint16_t> pixels;  // kFramePixels on success, empty otherwise
    std::string error;                  // why it could not be read; empty on success

    bool ok() const { return error.empty(); }
};

FrameRead readFrame(const std::filesystem::path& file);

// The usual extension of a format, with its dot: ".raw", ".tif", ".dcm".
std::string extensionFor(image_files::ImageFormat format);

}  // namespace ostrel::cli
