#pragma once
// Which files the console writes for each acquired image besides the raw
// file, from the [Output] section of the console's settings file:
//
//   [Output]
//   Formats=raw,tiff,dicom   raw, tiff, dicom, comma separated; raw is always written
//   TiffCompression=none     none or deflate
//   PixelPitchMm=            the panel's pixel pitch; DICOM needs it
//   PatientOrientation=      DICOM: rows, then columns, from A P R L H F, such as L\F
//   ImageLaterality=         DICOM: R, L, B or U
//   InstitutionName=
//   UidRoot=                 empty: the default root
//   Linear=                  raw, tiff, dicom: the linear image (gain, offset and bad pixels done, nothing of the
//                            post-processing) beside the saved image as <name>_linear.<ext>; empty: none
//
// Comments in the file go on lines of their own starting with ';' (text after
// a value is part of the value).
// Nothing here knows the file formats themselves; the correction chain turns
// these values into write options.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

inline constexpr std::string_view kOutputSection = "Output";

// The [Output] values as they stand in the file (absent keys empty).
struct OutputSettingTexts {
    std::string formats = {};
    std::string tiffCompression = {};
    std::string pixelPitchMm = {};
    std::string patientOrientation = {};
    std::string imageLaterality = {};
    std::string institutionName = {};
    std::string uidRoot = {};
    std::string linear = {};
};

struct OutputSettings {
    bool tiff = false;
    bool dicom = false;
    bool tiffDeflate = false;
    // The linear image, in each format asked for.
    bool linearRaw = false;
    bool linearTiff = false;
    bool linearDicom = false;
    std::optional<double> pixelPitchMm;
    std::string patientOrientation;
    std::string imageLaterality;
    std::string institutionName;
    std::string uidRoot;
    // DICOM (either image) asked for but a value it needs is not set: the keys, such as
    // "PixelPitchMm, ImageLaterality". Empty when DICOM can be written (or is
    // not asked for).
    std::string dicomMissing;
    // One log line per value that could not be used, for the start-up log.
    std::vector<std::string> problems;

    bool anyExtra() const { return tiff || dicom; }
    bool anyLinear() const { return linearRaw || linearTiff || linearDicom; }
};

// Formats words and TiffCompression are matched without regard to case;
// blanks around words and empty words are ignored. Unusable values fall back
// to their defaults and are named in `problems`.
OutputSettings parseOutputSettings(const OutputSettingTexts& texts);

// Reads the [Output] section of `file`; a missing file or section gives the
// defaults (raw only).
OutputSettings readOutputSettings(const std::filesystem::path& file);

// The section as a newly created settings file holds it, comments included.
std::string defaultOutputSection();

}  // namespace ostrel::platform
