/*
 * Turns the shared file settings into the library's write options and names what a DICOM file
 * would still lack. Ask missingForFormat first: writeOptionsFor copies empty fields without
 * complaint.
 */
#include "write_settings.h"

#include <vector>

namespace ostrel::cli {

image_files::WriteOptions writeOptionsFor(image_files::ImageFormat format, const WriteSettings& settings) {
    image_files::WriteOptions options;
    options.format = format;
    options.pixelPitchMm = settings.pixelPitchMm;
    options.uidRoot = settings.uidRoot;
    // For other formats `options.dicom` stays as constructed, so patient details given with raw or
    // TIFF output are dropped.
    if (format == image_files::ImageFormat::Dicom) {
        image_files::DicomDetails details;
        details.patientOrientation = settings.patientOrientation;
        details.imageLaterality = settings.imageLaterality;
        details.patientName = settings.patientName;
        details.patientId = settings.patientId;
        options.dicom = details;
    }
    return options;
}

std::optional<std::string> missingForFormat(image_files::ImageFormat format, const WriteSettings& settings) {
    if (format != image_files::ImageFormat::Dicom) {
        return std::nullopt;
    }
    // Patient name, patient ID and UID root may stay empty; only the three options below are
    // demanded.
    std::vector<std::string> missing;
    if (!settings.pixelPitchMm) {
        missing.push_back("--pitch");
    }
    if (settings.patientOrientation.empty()) {
        missing.push_back("--orientation");
    }
    if (settings.imageLaterality.empty()) {
        missing.push_back("--laterality");
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    std::string text = "a DICOM file needs ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // Three names read "--pitch, --orientation and --laterality", two read "--pitch and
        // --laterality".
        text += (i == 0 ? "" : (i + 1 == missing.size() ? " and " : ", ")) + missing[i];
    }
    return text + " (the pixel pitch in mm, the patient orientation such as L\\F, the image laterality R, L, B or U)";
}

}  // namespace ostrel::cli
