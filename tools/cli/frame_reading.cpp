/*
 * Turns a file path into one panel frame or a reason for failing. The extension alone picks the
 * format, and the pixel buffer gets its full size before the reader fills it.
 */
#include "frame_reading.h"

#include <system_error>

#include "frame_geometry.h"

namespace ostrel::cli {

FrameRead readFrame(const std::filesystem::path& file) {
    FrameRead result;
    std::error_code ec;
    // With an error code, a path that cannot be examined also counts as missing instead of
    // throwing.
    if (!std::filesystem::exists(file, ec)) {
        result.error = "no such file";
        return result;
    }
    const std::optional<image_files::ImageFormat> format = image_files::formatForExtension(file);
    if (!format) {
        result.error = "unknown file type (expected .raw, .tif, .tiff or .dcm)";
        return result;
    }
    result.pixels.resize(kFramePixels);
    image_files::ReadOptions options;
    options.format = *format;
    const image_files::FileResult read = image_files::readImageFile(file, result.pixels, options);
    if (!read) {
        result.pixels.clear();
        // ok() looks only at whether the error is empty, so a failure without a message needs a
        // text or it would pass as success.
        result.error = read.message.empty() ? "cannot be read" : read.message;
    }
    return result;
}

std::string extensionFor(image_files::ImageFormat format) {
    switch (format) {
        case image_files::ImageFormat::Tiff:
            return ".tif";
        case image_files::ImageFormat::Dicom:
            return ".dcm";
        case image_files::ImageFormat::Raw:
            break;
    }
    return ".raw";
}

}  // namespace ostrel::cli
