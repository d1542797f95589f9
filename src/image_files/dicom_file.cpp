/*
 * Writes one frame as a DICOM file and reads one back. The writer settles the UIDs, lets
 * fillDxDataset build the dataset around the caller's frame, and streams it through FdConsumer
 * into the descriptor that writeFileAtomicallyWith hands out. The reader loads the file, has
 * imageProblem compare the attributes with the wanted shape, and copies the pixels only once these
 * checks have passed. Both depend on the toolkit's global data dictionary and report trouble as
 * text in a FileResult.
 */
#include "dicom_file.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcwcache.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "dicom_dataset.h"
#include "dicom_uid.h"
#include "file_io.h"

namespace ostrel::image_files {
namespace {

// Hands the toolkit's output straight to the temporary file's descriptor.
class FdConsumer : public DcmConsumer {
public:
    explicit FdConsumer(int fd) : fd_(fd) {}
    OFBool good() const override { return status_.good(); }
    OFCondition status() const override { return status_; }
    // write passes its bytes to the kernel before it returns, so nothing is held back here and
    // flush has no work.
    OFBool isFlushed() const override { return OFTrue; }
    // A descriptor has no fixed room, so a large constant stands for "go on"; 0 after a failure
    // tells the toolkit that no more will be taken.
    offile_off_t avail() const override { return good() ? INT_MAX : 0; }
    // Returns how many bytes were taken, which is less than buflen only after a failure. The first
    // failure sticks: status_ stays bad and later calls write nothing.
    offile_off_t write(const void* buf, offile_off_t buflen) override {
        if (!good()) {
            return 0;
        }
        const auto* bytes = static_cast<const char*>(buf);
        offile_off_t done = 0;
        // The system may take only part of a buffer. If 600 of 1000 bytes go out, the next round
        // starts at byte 600 with 400 left.
        while (done < buflen) {
            const ssize_t n = ::write(fd_, bytes + done, static_cast<std::size_t>(buflen - done));
            // A signal that arrives before any byte is written is not a failure; the same bytes
            // are offered again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 sets no errno and could repeat for ever, so it ends the write and is
            // reported as a full disk.
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                status_ = EC_InvalidStream;
                return done;
            }
            done += n;
        }
        return done;
    }
    void flush() override {}
    // errno of the write that failed, 0 while none has.
    int error() const { return error_; }

private:
    // Borrowed from the caller and not closed here.
    int fd_;
    int error_ = 0;
    OFCondition status_ = EC_Normal;
};

// Gives access to the toolkit's protected constructor. The stream works through a pointer to the
// consumer, so the consumer must be declared first and outlive it.
class FdOutputStream : public DcmOutputStream {
public:
    explicit FdOutputStream(FdConsumer& consumer) : DcmOutputStream(&consumer) {}
};

// The dictionary is global to the process, so it is looked at under its read lock, and the answer
// is copied out before the lock is released.
bool dictionaryLoaded() {
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const bool loaded = dictionary.isDictionaryLoaded();
    dcmDataDict.rdunlock();
    return loaded;
}

// text() is tested first because building a std::string from a null pointer is undefined.
std::string conditionText(const OFCondition& condition) {
    return condition.text() ? condition.text() : "unknown";
}

// `present` tells a stored 0 from an attribute that is missing or cannot be read as a 16-bit
// number; both return 0.
Uint16 numberOf(DcmDataset& dataset, const DcmTagKey& tag, bool& present) {
    Uint16 value = 0;
    present = dataset.findAndGetUint16(tag, value).good();
    return value;
}

// What is wrong with the image attributes for reading into `shape`, or empty.
std::string imageProblem(DcmDataset& dataset, const FrameShape& shape, Uint16& bitsStored) {
    bool hasRows = false, hasColumns = false, hasAllocated = false, hasStored = false, hasSamples = false,
         hasRepresentation = false, hasHighBit = false;
    const Uint16 rows = numberOf(dataset, DCM_Rows, hasRows);
    const Uint16 columns = numberOf(dataset, DCM_Columns, hasColumns);
    const Uint16 allocated = numberOf(dataset, DCM_BitsAllocated, hasAllocated);
    bitsStored = numberOf(dataset, DCM_BitsStored, hasStored);
    const Uint16 highBit = numberOf(dataset, DCM_HighBit, hasHighBit);
    const Uint16 samples = numberOf(dataset, DCM_SamplesPerPixel, hasSamples);
    const Uint16 representation = numberOf(dataset, DCM_PixelRepresentation, hasRepresentation);
    // Presence is settled before any comparison, since a missing attribute reads as 0 and would
    // otherwise give a misleading message.
    if (!hasRows || !hasColumns || !hasAllocated || !hasStored || !hasSamples || !hasRepresentation || !hasHighBit ||
        !dataset.tagExists(DCM_PixelData)) {
        return "the DICOM file holds no image";
    }
    if (rows != shape.height || columns != shape.width) {
        return "the DICOM image is " + std::to_string(columns) + " x " + std::to_string(rows) + " pixels, expected " +
               std::to_string(shape.width) + " x " + std::to_string(shape.height);
    }
    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (samples != 1 || photometric != "MONOCHROME2") {
        return "the DICOM image is " + std::string(photometric.c_str()) +
               ", only greyscale with black at 0 (MONOCHROME2) is supported";
    }
    // The high bit must be one below the stored count, which puts the value in the low bits: 12
    // stored bits need high bit 11. The mask in readDicomFile relies on this.
    if (allocated != 16 || bitsStored < 1 || bitsStored > 16 || highBit != bitsStored - 1) {
        return "the DICOM image has " + std::to_string(allocated) + " bits allocated and " +
               std::to_string(bitsStored) + " stored, expected 16 allocated";
    }
    if (representation != 0) {
        return "the DICOM image has signed pixels, expected unsigned";
    }
    // Number of Frames may be absent from a single image, so only a value that is present and
    // differs from 1 is refused.
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames != 1) {
        return "the DICOM file holds " + std::to_string(frames) + " frames, expected one";
    }
    return {};
}

}  // namespace

// All checks and the building of the dataset come before writeFileAtomicallyWith, so a refused
// request does not touch the disk.
FileResult writeDicomFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                          const WriteOptions& options) {
    if (!options.pixelPitchMm) {
        return FileResult::failure("DICOM needs the panel's pixel pitch (Imager Pixel Spacing is mandatory)");
    }
    if (!dictionaryLoaded()) {
        return FileResult::failure("the DICOM data dictionary is not installed");
    }
    // A view of either the constant or the caller's string, both of which outlive this call. The
    // root is checked even when options.identity brings its own UIDs.
    const std::string_view root = options.uidRoot.empty() ? kDefaultUidRoot : std::string_view(options.uidRoot);
    if (!isValidUidRoot(root)) {
        return FileResult::failure("the UID root \"" + std::string(root) + "\" is not digits and dots of at most " +
                                   std::to_string(kMaxUidRootLength) + " characters");
    }
    std::optional<DicomUidSet> uids;
    if (const std::optional<DicomIdentity>& identity = options.identity) {
        // Pointers let the loop check the three strings without copying them.
        for (const std::string* uid :
             {&identity->studyInstanceUid, &identity->seriesInstanceUid, &identity->sopInstanceUid}) {
            if (!isValidUid(*uid)) {
                return FileResult::failure("\"" + *uid + "\" is not a valid DICOM UID");
            }
        }
        if (identity->seriesNumber < 1 || identity->instanceNumber < 1) {
            return FileResult::failure("series and instance numbers start at 1");
        }
        uids = DicomUidSet{identity->studyInstanceUid, identity->seriesInstanceUid, identity->sopInstanceUid};
    } else {
        uids = freshUidSet(root);
    }
    // Only freshUidSet can leave this empty; the identity branch has either filled it or returned.
    if (!uids) {
        return FileResult::failure("no unique identifiers could be made under the UID root \"" + std::string(root) +
                                   "\"");
    }

    DcmFileFormat fileFormat;
    // The dataset stays owned by fileFormat and refers to `frame` for its pixels, which is enough
    // because the write below ends within this call.
    if (std::string problem = fillDxDataset(*fileFormat.getDataset(), frame, options, *uids); !problem.empty()) {
        return FileResult::failure(std::move(problem));
    }

    // Kept outside the lambda so that the reason for a failure is still there when the message is
    // built.
    OFCondition status = EC_Normal;
    int writeError = 0;
    const bool written = platform::writeFileAtomicallyWith(file, [&](int fd) {
        FdConsumer consumer(fd);
        FdOutputStream stream(consumer);
        DcmWriteCache cache;
        // transferInit resets the write state of the dataset's elements and must come before
        // write; transferEnd closes the transfer whether or not write succeeded.
        fileFormat.transferInit();
        status = fileFormat.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, &cache, EGL_recalcGL,
                                  EPD_noChange, 0, 0, 0, EWM_createNewMeta);
        fileFormat.transferEnd();
        // An error may show only in the stream, so its state is taken over when write itself
        // reported success.
        if (status.good() && !stream.good()) {
            status = stream.status();
        }
        // The consumer ends with the lambda, so its errno is saved first.
        writeError = consumer.error();
        struct stat info {};
        // The file must be exactly what the stream counted.
        return status.good() && ::fstat(fd, &info) == 0 && info.st_size == stream.tell();
    });
    if (!written) {
        std::string why;
        // The errno text comes first because it names the cause, while the status then says only
        // that the stream is invalid. With neither, as when the file size differs from the
        // stream's count, the message gives no reason.
        if (writeError != 0) {
            why = std::strerror(writeError);
        } else if (status.bad()) {
            why = conditionText(status);
        }
        return FileResult::failure("the DICOM file could not be written" + (why.empty() ? "" : " (" + why + ")"));
    }
    return FileResult::success();
}

// `frame` stays untouched until the attributes, the pixel length and the loaded values have all
// been accepted.
FileResult readDicomFile(const std::filesystem::path& file, std::span<std::uint16_t> frame, const FrameShape& shape) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return FileResult::failure("no such file, or not a regular file");
    }
    if (!dictionaryLoaded()) {
        return FileResult::failure("the DICOM data dictionary is not installed");
    }
    DcmFileFormat fileFormat;
    // Only files with the DICOM file header; values are read when asked for.
    const OFCondition loaded =
        fileFormat.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_fileOnly);
    if (loaded.bad()) {
        return FileResult::failure("not a readable DICOM file (" + conditionText(loaded) + ")");
    }
    DcmDataset& dataset = *fileFormat.getDataset();
    // Encapsulated pixel data is a sequence of compressed fragments, not an array of 16-bit
    // values, so it is refused before the attributes are looked at.
    const DcmXfer transfer(dataset.getOriginalXfer());
    if (transfer.isEncapsulated()) {
        return FileResult::failure("the DICOM transfer syntax \"" + std::string(transfer.getXferName()) +
                                   "\" is compressed; only uncompressed DICOM files are supported");
    }
    Uint16 bitsStored = 0;
    if (std::string problem = imageProblem(dataset, shape, bitsStored); !problem.empty()) {
        return FileResult::failure(std::move(problem));
    }

    DcmElement* pixelData = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, pixelData).bad() || pixelData == nullptr) {
        return FileResult::failure("the DICOM file holds no image");
    }
    // The copy below takes frame.size_bytes() bytes, so the element must hold exactly that many:
    // 1000 x 1000 pixels need 2000000.
    if (pixelData->getLength() != frame.size_bytes()) {
        return FileResult::failure("the DICOM pixel data holds " + std::to_string(pixelData->getLength()) +
                                   " bytes, expected " + std::to_string(frame.size_bytes()));
    }
    Uint16* pixels = nullptr;
    // Loads the values if they are still in the file and gives them in the host's byte order. The
    // array belongs to the element, so it is copied out while fileFormat is alive.
    const OFCondition read = pixelData->getUint16Array(pixels);
    if (read.bad() || pixels == nullptr) {
        return FileResult::failure("the DICOM pixel data cannot be read (" + conditionText(read) + ")");
    }
    std::memcpy(frame.data(), pixels, frame.size_bytes());
    // With 12 stored bits the mask is 0x0FFF, and 0xF123 becomes 0x0123. With 16 the mask would
    // change nothing, so the pass is skipped.
    if (bitsStored < 16) {
        // Bits above the stored ones carry nothing that belongs to the pixel.
        const auto mask = static_cast<std::uint16_t>((1u << bitsStored) - 1u);
        for (std::uint16_t& v : frame) {
            v &= mask;
        }
    }
    return FileResult::success();
}

}  // namespace ostrel::image_files
