/*
 * The common entry for reading and writing frame files. It checks what the formats share, above
 * all that the frame's length matches its shape, and then hands over to the raw, TIFF or DICOM
 * functions, which rely on those checks. Failures found here and those of the format functions
 * come back alike as a FileResult.
 */
#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "dicom_file.h"
#include "raw_file.h"
#include "tiff_file.h"

namespace ostrel::image_files {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char outside ASCII can have.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// DICOM stores rows and columns as 16-bit numbers; TIFF would take more, but
// no panel frame comes near either limit.
constexpr int kMaxSide = 65535;

// The sides are tested before pixels() is called, since a negative side cast to std::size_t would
// become a huge number.
std::string shapeProblem(const FrameShape& shape, std::size_t framePixels) {
    if (shape.width <= 0 || shape.height <= 0 || shape.width > kMaxSide || shape.height > kMaxSide) {
        return "the frame size " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
               " is not possible";
    }
    if (framePixels != shape.pixels()) {
        return "the frame holds " + std::to_string(framePixels) + " pixels, but " + std::to_string(shape.width) +
               " x " + std::to_string(shape.height) + " needs " + std::to_string(shape.pixels());
    }
    return {};
}

// date.ok() settles month lengths and leap years: 29 February passes in 2024 and fails in 2023.
// The year limit keeps it to four digits, and a leap second of 60 is refused.
bool validDateTime(const platform::LocalDateTime& t) {
    using namespace std::chrono;
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && date.ok() && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

// Only the last suffix counts, so "scan.raw.TIF" is TIFF. A file named just ".raw" has no
// extension and gives nullopt.
std::optional<ImageFormat> formatForExtension(const std::filesystem::path& file) {
    const std::string extension = lowerCase(file.extension().string());
    if (extension == ".raw") {
        return ImageFormat::Raw;
    }
    if (extension == ".tif" || extension == ".tiff") {
        return ImageFormat::Tiff;
    }
    if (extension == ".dcm") {
        return ImageFormat::Dicom;
    }
    return std::nullopt;
}

std::string_view formatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Raw:
            return "raw";
        case ImageFormat::Tiff:
            return "TIFF";
        case ImageFormat::Dicom:
            return "DICOM";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

FileResult writeImageFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                          const WriteOptions& options) {
    if (std::string problem = shapeProblem(options.shape, frame.size()); !problem.empty()) {
        return FileResult::failure(std::move(problem));
    }
    // The time and the pitch are checked for raw files too, although these do not store them.
    if (options.acquired && !validDateTime(*options.acquired)) {
        return FileResult::failure("the acquisition time is not a valid date and time");
    }
    // Infinity is greater than 0, so isfinite is needed as well. The TIFF writer divides by this
    // value.
    if (options.pixelPitchMm && !(std::isfinite(*options.pixelPitchMm) && *options.pixelPitchMm > 0.0)) {
        return FileResult::failure("the pixel pitch must be a positive number of millimetres");
    }
    switch (options.format) {
        case ImageFormat::Raw:
            return writeRawFile(file, frame);
        case ImageFormat::Tiff:
            return writeTiffFile(file, frame, options);
        case ImageFormat::Dicom:
            return writeDicomFile(file, frame, options);
    }
    return FileResult::failure("unknown file format");
}

// A wrong shape is refused before the file is opened, with `frame` unchanged.
FileResult readImageFile(const std::filesystem::path& file, std::span<std::uint16_t> frame,
                         const ReadOptions& options) {
    if (std::string problem = shapeProblem(options.shape, frame.size()); !problem.empty()) {
        return FileResult::failure(std::move(problem));
    }
    switch (options.format) {
        case ImageFormat::Raw:
            return readRawFile(file, frame);
        case ImageFormat::Tiff:
            return readTiffFile(file, frame, options.shape);
        case ImageFormat::Dicom:
            return readDicomFile(file, frame, options.shape);
    }
    return FileResult::failure("unknown file format");
}

}  // namespace ostrel::image_files
