#pragma once
// Small DICOM DX files of one patient for the archive tests, written by the
// console's own DICOM writer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image_file.h"

namespace ostrel::test {

struct PatientFiles {
    std::string patientName = "Doe^Jane";
    std::string patientId = "PID001";
    std::string accessionNumber = "ACC001";
};

// Writes `count` 64 x 64 frames as DICOM into `folder`; returns their paths (empty on failure).
inline std::vector<std::filesystem::path> writeDxFiles(const std::filesystem::path& folder, const PatientFiles& who,
                                                       int count, const std::string& prefix = "image") {
    std::vector<std::filesystem::path> files;
    image_files::WriteOptions options;
    options.format = image_files::ImageFormat::Dicom;
    options.shape = {64, 64};
    options.pixelPitchMm = 0.139;
    image_files::DicomDetails details;
    details.patientName = who.patientName;
    details.patientId = who.patientId;
    details.accessionNumber = who.accessionNumber;
    details.patientOrientation = "L\\F";
    details.imageLaterality = "U";
    options.dicom = details;
    std::vector<std::uint16_t> frame(options.shape.pixels());
    for (int i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < frame.size(); ++p) {
            frame[p] = static_cast<std::uint16_t>((p * 37 + i) & 0x3fff);
        }
        const std::filesystem::path file = folder / (prefix + std::to_string(i) + ".dcm");
        if (!image_files::writeImageFile(file, frame, options)) {
            return {};
        }
        files.push_back(file);
    }
    return files;
}

}  // namespace ostrel::test
