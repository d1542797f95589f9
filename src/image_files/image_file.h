#pragma once
// Frame files in the forms other programs open: the headerless raw frame,
// 16-bit greyscale TIFF and DICOM Digital X-Ray ("For Presentation"), written
// and read back. Nothing here throws. Every write goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so
// a failed write leaves the old file (or none) and never a partial one.
//
// Messages say what is wrong with the file or the request; they do not repeat
// the path, which the caller knows and shows with them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame_geometry.h"
#include "message_service.h"

namespace ostrel::image_files {

enum class ImageFormat { Raw, Tiff, Dicom };

// ".raw", ".tif"/".tiff" or ".dcm", in any letter case; nullopt otherwise.
std::optional<ImageFormat> formatForExtension(const std::filesystem::path& file);

// "raw", "TIFF", "DICOM": for messages and command lines.
std::string_view formatName(ImageFormat format);

// Pixels per row and rows; the panel's frame unless told otherwise.
struct FrameShape {
    int width = kFrameWidth;
    int height = kFrameHeight;

    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    bool operator==(const FrameShape&) const = default;
};

enum class TiffCompression { None, Deflate };

// What a DICOM file says about the patient, the study, the site and how the
// patient lay on the panel. Patient, study and site texts may stay empty: the
// attributes DICOM requires are then present without a value, never made up.
// Texts must fit their DICOM value representation (one value, no backslash);
// a text that does not is refused with a message naming the attribute.
struct DicomDetails {
    std::string patientName;       // "Family^Given^Middle^Prefix^Suffix"
    std::string patientId;         // up to 64 characters
    std::string patientBirthDate;  // YYYYMMDD
    std::string patientSex;        // "M", "F", "O"
    std::string studyId;           // up to 16 characters
    std::string accessionNumber;   // up to 16 characters
    std::string referringPhysicianName;
    std::string studyDescription;
    std::string institutionName;
    std::string stationName;
    std::string operatorsName;
    std::string detectorId;  // the panel's serial or asset number
    // A DX image for presentation must state these, and viewers print them
    // on the picture, so they are never guessed: without them no DICOM file
    // is written. Patient orientation is the patient direction along the
    // rows, then down the columns, from A P R L H F ("L\F": rows run to the
    // patient's left, columns to the feet). Image laterality is "R", "L",
    // "B" (both) or "U" (an unpaired body part).
    std::string patientOrientation;
    std::string imageLaterality;
};

// The UID root used when WriteOptions::uidRoot is empty: the root that the
// DICOM toolkit offers to programs without one of their own. A site with its
// own registered root passes it instead (digits and dots, at most
// kMaxUidRootLength characters, so that the generated part keeps room).
inline constexpr std::string_view kDefaultUidRoot = "1.2.276.0.7230010.3";
inline constexpr std::size_t kMaxUidRootLength = 24;

// Where a DICOM image belongs when it is one of a study's images: its UIDs
// (each checked to be a UID) and its series and instance numbers.
struct DicomIdentity {
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string sopInstanceUid;
    int seriesNumber = 1;
    int instanceNumber = 1;
};

struct WriteOptions {
    ImageFormat format = ImageFormat::Raw;
    FrameShape shape;
    // When the frame was taken (local time): TIFF DateTime, DICOM study,
    // acquisition and content date and time. Unknown: left out (TIFF) or
    // empty (DICOM).
    std::optional<platform::LocalDateTime> acquired;
    // Centre-to-centre distance of the panel's pixels in millimetres. TIFF
    // without it has resolution unit "none" (square pixels, size unknown);
    // DICOM DX cannot be written without it (Imager Pixel Spacing is
    // mandatory, and a guessed one would make every measurement wrong).
    std::optional<double> pixelPitchMm;
    TiffCompression tiffCompression = TiffCompression::None;
    // Needed for DICOM (patient orientation and image laterality at least).
    std::optional<DicomDetails> dicom;
    std::string uidRoot;  // empty: kDefaultUidRoot
    // DICOM: unset gives fresh study, series and instance UIDs and numbers 1.
    std::optional<DicomIdentity> identity;
    // DICOM: a DX image "For Processing" (the linear image, before any processing for display) instead of one
    // "For Presentation".
    bool forProcessing = false;
};

struct ReadOptions {
    ImageFormat format = ImageFormat::Raw;
    // The frame the file must hold; a file of another size is refused.
    FrameShape shape;
};

struct FileResult {
    bool ok = false;
    std::string message;  // why it failed; empty on success

    explicit operator bool() const { return ok; }
    static FileResult success() { return {true, {}}; }
    static FileResult failure(std::string why) { return {false, std::move(why)}; }
};

// Writes `frame` (options.shape, row-major from the top row) as `file` in
// options.format, replacing an existing file only on success.
FileResult writeImageFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                          const WriteOptions& options);

// Reads `file` in options.format into `frame`, which must hold
// options.shape's pixels. On failure `frame` may be partly overwritten.
FileResult readImageFile(const std::filesystem::path& file, std::span<std::uint16_t> frame, const ReadOptions& options);

}  // namespace ostrel::image_files
