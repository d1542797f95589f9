/*
 * Fills a toolkit dataset with the attributes and pixels of one digital X-ray image and reports
 * the result as text: an empty string means success, anything else is a message for the user.
 * fillDxDataset drives the work: it measures the pixel range, stores the caller's texts through
 * putDetails, then a table of fixed and derived values, the display window and finally the pixels.
 * The first problem ends the run, and what was stored before it stays in the dataset, so a dataset
 * that came back with a message is incomplete. The pixel element refers to the caller's frame
 * instead of holding a copy, so the frame must stay alive and unchanged until the dataset has been
 * written or destroyed.
 */
#include "dicom_dataset.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tiff_file.h"

#ifndef OSTREL_VERSION
// Fallback when the build defines no version; the text ends up in the Software Versions attribute.
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel::image_files {
namespace {

// The value is a pointer to the caller's string, so a table of these must not outlive the
// DicomDetails it was built from. The label opens the error messages.
struct TextAttribute {
    DcmTagKey tag;
    const std::string* value;
    const char* label;
};

// Zero padding keeps the fixed eight-digit form that DICOM dates need: month 3 becomes "03".
std::string dicomDate(const platform::LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    return text;
}

// Same fixed width for times, without separators: 9 h 5 min 3 s becomes "090503".
std::string dicomTime(const platform::LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.hour, t.minute, t.second);
    return text;
}

// A decimal string (DS) of at most 16 characters.
std::string decimal(double value) {
    // Six significant digits stay within the 16 characters even with a sign and an exponent, and
    // they hold window values of 16-bit pixels exactly, for example 32767.5.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Lowest and highest pixel. Independent lanes of signed values (the top bit
// flipped) let the compiler use the SSE2 signed 16-bit minimum and maximum;
// std::minmax_element compares one pixel at a time and took longer than the
// rest of building the dataset.
std::pair<std::uint16_t, std::uint16_t> valueRange(std::span<const std::uint16_t> frame) {
    constexpr std::size_t kLanes = 32;
    std::array<std::int16_t, kLanes> low, high;
    // The starting values lose against any pixel. An empty frame leaves them in place and yields
    // low 65535 and high 0.
    low.fill(INT16_MAX);
    high.fill(INT16_MIN);
    // Flipping the top bit keeps the order while moving to the signed range: 0 becomes -32768 and
    // 65535 becomes 32767.
    const auto flipped = [](std::uint16_t v) { return static_cast<std::int16_t>(v ^ 0x8000u); };
    std::size_t i = 0;
    for (; i + kLanes <= frame.size(); i += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            low[l] = std::min(low[l], flipped(frame[i + l]));
            high[l] = std::max(high[l], flipped(frame[i + l]));
        }
    }
    // The fewer than 32 pixels left over go into lane 0, which is enough because the lanes are
    // merged at the end.
    for (; i < frame.size(); ++i) {
        low[0] = std::min(low[0], flipped(frame[i]));
        high[0] = std::max(high[0], flipped(frame[i]));
    }
    const auto back = [](std::int16_t v) {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
    };
    // Reduces the 32 lanes to one value and flips the top bit back to get the unsigned pixel.
    return {back(*std::min_element(low.begin(), low.end())), back(*std::max_element(high.begin(), high.end()))};
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Characters of a UTF-8 text: every byte that does not continue one.
std::size_t characterCount(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx. The two bytes C3 A9 count as one character: C3
    // masks to C0 and is counted, A9 masks to 80 and is not.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Puts a caller's text and checks it against its value representation.
std::string putCheckedText(DcmDataset& dataset, const TextAttribute& attribute) {
    // An empty text still creates the element, so the attribute is present without a value.
    if (attribute.value->empty()) {
        return dataset.insertEmptyElement(attribute.tag).good() ? std::string()
                                                                : "cannot store " + std::string(attribute.label);
    }
    // DICOM separates multiple values with a backslash, so one inside a text would split it in
    // two.
    if (attribute.value->find('\\') != std::string::npos) {
        return std::string(attribute.label) + " must not contain a backslash";
    }
    // Points into the dataset, which keeps ownership. The value is stored first and checked
    // afterwards, so a rejected text remains in the dataset; "1" asks for exactly one value.
    DcmElement* element = nullptr;
    if (dataset.putAndInsertString(attribute.tag, attribute.value->c_str()).bad() ||
        dataset.findAndGetElement(attribute.tag, element).bad() || element->checkValue("1").bad()) {
        return std::string(attribute.label) + " \"" + *attribute.value + "\" is not a valid DICOM value";
    }
    // The toolkit's check leaves out the length, which DICOM counts in characters.
    const Uint32 maxLength = DcmVR(element->getVR()).getMaxValueLength();
    // Counting characters instead of bytes matters for UTF-8: 64 two-byte letters fit a limit of
    // 64 although they take 128 bytes.
    if (characterCount(*attribute.value) > maxLength) {
        return std::string(attribute.label) + " is longer than " + std::to_string(maxLength) + " characters";
    }
    return {};
}

// Exact, case-sensitive comparison; an empty value passes where the list contains "".
bool oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// One patient direction: up to three letters from A P R L H F, at most one
// from each of the axes A/P, R/L, H/F.
bool isPatientDirection(std::string_view value) {
    if (value.empty() || value.size() > 3) {
        return false;
    }
    // The letters are ordered in pairs, so position / 2 gives the axis: A and P are 0, R and L are
    // 1, H and F are 2. "LF" sits at positions 3 and 5, axes 1 and 2, and passes; "AP" hits axis 0
    // twice and fails.
    int axes[3] = {0, 0, 0};
    for (char c : value) {
        const std::string_view letters = "APRLHF";
        const std::size_t at = letters.find(c);
        if (at == std::string_view::npos || ++axes[at / 2] > 1) {
            return false;
        }
    }
    return true;
}

// Splits at the first backslash. A second one stays in the right-hand part and is refused there,
// since it is not a direction letter.
bool isPatientOrientation(const std::string& text) {
    const std::size_t split = text.find('\\');
    return split != std::string::npos && isPatientDirection(std::string_view(text).substr(0, split)) &&
           isPatientDirection(std::string_view(text).substr(split + 1));
}

// Returns the first problem found, or an empty string. Sex, orientation and laterality are checked
// against their permitted values before anything is stored.
std::string putDetails(DcmDataset& dataset, const DicomDetails& d) {
    if (!oneOf(d.patientSex, {"", "M", "F", "O"})) {
        return "Patient's Sex must be M, F, O or empty";
    }
    if (d.patientOrientation.empty()) {
        return "DICOM needs the patient orientation (for example L\\F)";
    }
    if (!isPatientOrientation(d.patientOrientation)) {
        return "the patient orientation \"" + d.patientOrientation +
               "\" is not two directions from A P R L H F such as L\\F";
    }
    if (!oneOf(d.imageLaterality, {"R", "L", "B", "U"})) {
        return "DICOM needs the image laterality: R, L, B or U (unpaired)";
    }
    // These bypass putCheckedText, which would refuse the backslash between the two directions;
    // both values have already been checked above.
    if (dataset.putAndInsertString(DCM_PatientOrientation, d.patientOrientation.c_str()).bad() ||
        dataset.putAndInsertString(DCM_ImageLaterality, d.imageLaterality.c_str()).bad()) {
        return "cannot store the patient orientation";
    }
    const TextAttribute texts[] = {
        {DCM_PatientName, &d.patientName, "Patient's Name"},
        {DCM_PatientID, &d.patientId, "Patient ID"},
        {DCM_PatientBirthDate, &d.patientBirthDate, "Patient's Birth Date"},
        {DCM_PatientSex, &d.patientSex, "Patient's Sex"},
        {DCM_StudyID, &d.studyId, "Study ID"},
        {DCM_AccessionNumber, &d.accessionNumber, "Accession Number"},
        {DCM_ReferringPhysicianName, &d.referringPhysicianName, "Referring Physician's Name"},
    };
    // Unlike the optional texts below, these are stored even when empty.
    for (const TextAttribute& attribute : texts) {
        if (std::string problem = putCheckedText(dataset, attribute); !problem.empty()) {
            return problem;
        }
    }
    // Optional attributes are left out when empty.
    const TextAttribute optionalTexts[] = {
        {DCM_StudyDescription, &d.studyDescription, "Study Description"},
        {DCM_InstitutionName, &d.institutionName, "Institution Name"},
        {DCM_StationName, &d.stationName, "Station Name"},
        {DCM_OperatorsName, &d.operatorsName, "Operators' Name"},
        {DCM_DetectorID, &d.detectorId, "Detector ID"},
    };
    for (const TextAttribute& attribute : optionalTexts) {
        if (attribute.value->empty()) {
            continue;
        }
        if (std::string problem = putCheckedText(dataset, attribute); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

// Must list each free text that putDetails stores, or a non-ASCII one could go out without its
// character set being declared. Orientation and laterality are absent because putDetails admits
// only ASCII letters and the backslash there.
bool anyNonAscii(const DicomDetails& d) {
    for (const std::string* text : {&d.patientName, &d.patientId, &d.patientBirthDate, &d.patientSex, &d.studyId,
                                    &d.accessionNumber, &d.referringPhysicianName, &d.studyDescription,
                                    &d.institutionName, &d.stationName, &d.operatorsName, &d.detectorId}) {
        if (!isAscii(*text)) {
            return true;
        }
    }
    return false;
}

// The toolkit reads the pixel value from the caller's frame while it writes,
// through its write cache, instead of first copying the whole frame into the
// dataset: no second 18 MB buffer, and the copy stays in cache-sized blocks.
class FrameStreamFactory : public DcmInputStreamFactory {
public:
    // Keeps a view, not the pixels; clones share that view and depend on the same frame.
    explicit FrameStreamFactory(std::span<const std::uint16_t> frame) : frame_(frame) {}
    // A new stream starts at the first pixel, so the value can be read more than once. The caller
    // takes ownership of it.
    DcmInputStream* create() const override {
        auto* stream = new DcmInputBufferStream();
        stream->setBuffer(frame_.data(), static_cast<offile_off_t>(frame_.size_bytes()));
        // Marks the buffer as the whole input; without it the stream would count as waiting for
        // more data.
        stream->setEos();
        return stream;
    }
    DcmInputStreamFactory* clone() const override { return new FrameStreamFactory(frame_); }
    // Not a named file: nothing may take it for one.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    std::span<const std::uint16_t> frame_;
};

bool putPixelsInPlace(DcmDataset& dataset, std::span<const std::uint16_t> frame) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    // The frame holds native 16-bit words, so the toolkit is told the machine's own byte order and
    // can swap when the file needs the other one.
    constexpr E_ByteOrder kOrder = std::endian::native == std::endian::little ? EBO_LittleEndian : EBO_BigEndian;
    auto pixelData = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, EVR_OW));
    if (pixelData
            ->createValueFromTempFile(new FrameStreamFactory(frame), static_cast<Uint32>(frame.size_bytes()), kOrder)
            .bad()) {
        return false;
    }
    // Replaces any pixel data already present. The dataset owns the element only after a
    // successful insert, so the unique_ptr lets go after this check and frees the element on
    // failure.
    if (dataset.insert(pixelData.get(), true).bad()) {
        return false;
    }
    pixelData.release();
    return true;
}

}  // namespace

std::string fillDxDataset(DcmDataset& dataset, std::span<const std::uint16_t> frame, const WriteOptions& options,
                          const DicomUidSet& uids) {
    if (!options.dicom) {
        return "DICOM needs the patient orientation and image laterality";
    }
    const DicomDetails& details = *options.dicom;
    // The caller must have set the pixel pitch before calling.
    const double pitch = *options.pixelPitchMm;
    // Without an acquisition time both texts are empty, and the study, content and acquisition
    // dates and times are stored without a value.
    const std::string date = options.acquired ? dicomDate(*options.acquired) : std::string();
    const std::string time = options.acquired ? dicomTime(*options.acquired) : std::string();
    // Supplies the display window further down: a range of 100 to 4100 gives centre 2100 and width
    // 4001. The added 1 counts both ends and keeps the width of a uniform frame at 1 instead of 0.
    const auto [low, high] = valueRange(frame);

    // Texts beyond ASCII are UTF-8.
    if (anyNonAscii(details) && dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192").bad()) {
        return "cannot store the character set";
    }
    if (std::string problem = putDetails(dataset, details); !problem.empty()) {
        return problem;
    }

    // Owns its text, unlike TextAttribute, because several values are temporaries built in the
    // table.
    struct Fixed {
        DcmTagKey tag;
        std::string value;
    };
    // Backslashes here are deliberate separators between values: a pitch of 0.139 is stored as
    // "0.139\0.139", once for rows and once for columns. Series and instance numbers fall back to
    // 1 when no identity is given.
    const std::vector<Fixed> fixed = {
        // SOP common
        {DCM_SOPClassUID,
         options.forProcessing ? UID_DigitalXRayImageStorageForProcessing : UID_DigitalXRayImageStorageForPresentation},
        {DCM_SOPInstanceUID, uids.instance},
        // General study
        {DCM_StudyInstanceUID, uids.study},
        {DCM_StudyDate, date},
        {DCM_StudyTime, time},
        // General series and DX series
        {DCM_Modality, "DX"},
        {DCM_SeriesInstanceUID, uids.series},
        {DCM_SeriesNumber, std::to_string(options.identity ? options.identity->seriesNumber : 1)},
        {DCM_PresentationIntentType, options.forProcessing ? "FOR PROCESSING" : "FOR PRESENTATION"},
        // General equipment
        {DCM_Manufacturer, ""},
        {DCM_ManufacturerModelName, kConsoleName},
        {DCM_SoftwareVersions, OSTREL_VERSION},
        // General image and DX image
        {DCM_InstanceNumber, std::to_string(options.identity ? options.identity->instanceNumber : 1)},
        {DCM_ContentDate, date},
        {DCM_ContentTime, time},
        {DCM_AcquisitionDate, date},
        {DCM_AcquisitionTime, time},
        {DCM_ImageType, "ORIGINAL\\PRIMARY"},
        {DCM_PixelIntensityRelationship, "LIN"},
        {DCM_RescaleIntercept, "0"},
        {DCM_RescaleSlope, "1"},
        {DCM_RescaleType, "US"},
        {DCM_PresentationLUTShape, "IDENTITY"},
        {DCM_LossyImageCompression, "00"},
        {DCM_BurnedInAnnotation, "NO"},
        // DX detector
        {DCM_DetectorType, ""},
        {DCM_ImagerPixelSpacing, decimal(pitch) + "\\" + decimal(pitch)},
        {DCM_DetectorElementSpacing, decimal(pitch) + "\\" + decimal(pitch)},
        {DCM_DetectorBinning, "1\\1"},
        {DCM_DetectorActiveShape, "RECTANGLE"},
        // Image pixel
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
    };
    for (const Fixed& f : fixed) {
        if (dataset.putAndInsertString(f.tag, f.value.c_str()).bad()) {
            return std::string("cannot store ") + DcmTag(f.tag).getTagName();
        }
    }
    // VOI LUT: the frame's own range. Only an image for presentation says how it is to be shown.
    if (!options.forProcessing &&
        (dataset.putAndInsertString(DCM_WindowCenter, decimal((static_cast<double>(low) + high) / 2.0).c_str()).bad() ||
         dataset.putAndInsertString(DCM_WindowWidth, decimal(static_cast<double>(high) - low + 1.0).c_str()).bad())) {
        return "cannot store the window";
    }
    // A sign of 1 states that higher pixel values mean more X-ray intensity. The two sequences are
    // present but have no items.
    if (dataset.putAndInsertSint16(DCM_PixelIntensityRelationshipSign, 1).bad() ||
        dataset.insertEmptyElement(DCM_AcquisitionContextSequence).bad() ||
        // The anatomy is not known to the console.
        dataset.insertEmptyElement(DCM_AnatomicRegionSequence).bad()) {
        return "cannot store the image description";
    }

    // The chain stops at the first failure and attaches the pixels last. The shape must match the
    // frame, with width times height equal to its pixel count and both fitting 16 bits. High bit
    // 15 and representation 0 describe full-range unsigned 16-bit pixels.
    const bool pixelsStored =
        dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1).good() &&
        dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(options.shape.height)).good() &&
        dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(options.shape.width)).good() &&
        dataset.putAndInsertUint16(DCM_BitsAllocated, 16).good() &&
        dataset.putAndInsertUint16(DCM_BitsStored, 16).good() && dataset.putAndInsertUint16(DCM_HighBit, 15).good() &&
        dataset.putAndInsertUint16(DCM_PixelRepresentation, 0).good() && putPixelsInPlace(dataset, frame);
    if (!pixelsStored) {
        return "cannot store the pixel data";
    }
    return {};
}

}  // namespace ostrel::image_files
