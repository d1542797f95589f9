#pragma once
// The attributes of a DICOM Digital X-Ray image "For Presentation" for one
// frame: patient, study, series, equipment, image, detector and the pixels.
#include <cstdint>
#include <span>
#include <string>

#include "dicom_uid.h"
#include "image_file.h"

class DcmDataset;

namespace ostrel::image_files {

// Fills `dataset` (empty on entry) for `frame`. Returns what is wrong with
// the caller's texts or options, or an empty text when the dataset is whole.
// options.pixelPitchMm must be set. The pixel data is read from `frame`
// when the dataset is written, so `frame` must outlive the dataset.
std::string fillDxDataset(DcmDataset& dataset, std::span<const std::uint16_t> frame, const WriteOptions& options,
                          const DicomUidSet& uids);

}  // namespace ostrel::image_files
