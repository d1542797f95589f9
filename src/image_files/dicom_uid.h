#pragma once
// Study, series and SOP instance UIDs for one image, from the DICOM toolkit's
// generator under a root: root + ".1.2" for studies, ".1.3" for series and
// ".1.4" for instances, then the host, process, time and a counter.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::image_files {

struct DicomUidSet {
    std::string study;
    std::string series;
    std::string instance;
};

// A whole UID: digits and single dots, no component with a leading zero, at most 64 characters.
bool isValidUid(std::string_view uid);

// Digits and single dots, no component with a leading zero, not too long.
bool isValidUidRoot(std::string_view root);

// Three fresh UIDs under `root`; nullopt when the root is not valid or the
// generator had to cut a UID short to fit 64 characters.
std::optional<DicomUidSet> freshUidSet(std::string_view root);

}  // namespace ostrel::image_files
