#pragma once
// The file options shared by `correct` and `convert`: pixel pitch and the DICOM details a DX file must state.
#include <optional>
#include <string>

#include "image_file.h"

namespace ostrel::cli {

struct WriteSettings {
    std::optional<double> pixelPitchMm;
    std::string patientOrientation;
    std::string imageLaterality;
    std::string patientName;
    std::string patientId;
    std::string uidRoot;
};

// The write options for `format` from the settings.
image_files::WriteOptions writeOptionsFor(image_files::ImageFormat format, const WriteSettings& settings);

// What a DICOM file would lack ("--format dicom needs --pitch, --orientation and --laterality"); nullopt when the
// settings suffice or the format is not DICOM.
std::optional<std::string> missingForFormat(image_files::ImageFormat format, const WriteSettings& settings);

}  // namespace ostrel::cli
