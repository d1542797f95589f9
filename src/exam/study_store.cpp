/*
 * Keeps exposures as DICOM files in one folder per study and hands them to the archive queue. The
 * keepExposure functions call StudyStore::store and pass its result through queueStored, which
 * queues only what was stored. One store overload takes a record from the live exam and forwards
 * to the other, which does the writing. seriesImages reads the same folders back to tell which
 * images a series holds. Failures are returned as a message in the result.
 */
#include "study_store.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cstdio>

#include "dicom_uid.h"
#include "outbound_queue.h"

namespace ostrel::exam {
namespace {

// A refused queue entry changes only the message: `ok` stays true, because the file is already in
// the study. Without a queue or archives the result passes through unchanged.
StoredExposure queueStored(StoredExposure stored, archive::OutboundQueue* queue,
                           const std::vector<std::string>& archives, std::int64_t now) {
    if (!stored.ok || !queue || archives.empty()) {
        return stored;
    }
    if (std::string why = queue->enqueue(stored.instance, stored.file, archives, now); !why.empty()) {
        stored.message = "Kept in the study but not queued for the archive: " + why;
    }
    return stored;
}

}  // namespace

std::filesystem::path StudyStore::studyFolder(const Exam& exam) const {
    return root_ / exam.studyInstanceUid();
}

// Reads the files on disk rather than a list in memory, so images stored before a restart are
// found too.
std::vector<archive::InstanceRef> StudyStore::seriesImages(const ExamRecord& exam) const {
    std::vector<archive::InstanceRef> images;
    if (!image_files::isValidUid(exam.studyInstanceUid)) {
        return images;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A study without a folder sets `ec` and gives an end iterator, so the loop does not run and
    // the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(root_ / exam.studyInstanceUid, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".dcm") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified. The zero-padded names make the text order the number order:
    // IMG00002 comes before IMG00010.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        // The header is enough; the pixels stay on disk.
        DcmFileFormat format;
        if (format
                .loadFileUntilTag(file.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect,
                                  DCM_PixelData)
                .bad()) {
            // A file that cannot be read is left out; the others are still listed.
            continue;
        }
        DcmDataset& data = *format.getDataset();
        OFString series, sopClass, sopInstance;
        data.findAndGetOFString(DCM_SeriesInstanceUID, series);
        data.findAndGetOFString(DCM_SOPClassUID, sopClass);
        data.findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
        // Exams that share a worklist study UID share a folder, so files of another series are
        // filtered out here.
        if (exam.seriesInstanceUid == series.c_str() && !sopInstance.empty()) {
            images.push_back({sopClass.c_str(), sopInstance.c_str()});
        }
    }
    return images;
}

StoredExposure StudyStore::store(Exam& exam, std::span<const std::uint16_t> frame, image_files::WriteOptions options) {
    const std::optional<ExamRecord> record = exam.record();
    if (!record) {
        StoredExposure out;
        out.message = "The image was not kept in a study: no exam is under way";
        return out;
    }
    return store(
        *record, [&exam] { return exam.takeInstanceNumber(); }, exam.uidRoot(), frame, std::move(options));
}

// Checks the UIDs, makes the folder and the SOP instance UID, and only then takes a number, so
// those failures leave no gap in the numbering. A failed write does use its number up.
StoredExposure StudyStore::store(const ExamRecord& exam, const std::function<int()>& nextInstance,
                                 const std::string& uidRoot, std::span<const std::uint16_t> frame,
                                 image_files::WriteOptions options) {
    StoredExposure out;
    // The folder name is a checked UID of ours or the worklist's, never free text.
    if (!image_files::isValidUid(exam.studyInstanceUid) || !image_files::isValidUid(exam.seriesInstanceUid)) {
        out.message = "The image was not kept in the study: it has no valid instance UID";
        return out;
    }
    const std::filesystem::path folder = root_ / exam.studyInstanceUid;
    std::error_code ec;
    // A folder that already exists is no error, which is the normal case from the second image on.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        out.message =
            "The image was not kept in the study: cannot create its folder " + folder.string() + ": " + ec.message();
        return out;
    }
    const std::string sop = freshUid(uidRoot);
    if (sop.empty()) {
        out.message = "The image was not kept in the study: no SOP instance UID could be made";
        return out;
    }
    int number = nextInstance();
    std::filesystem::path file;
    // Numbers already on disk are passed over, so no earlier image is overwritten. With IMG00001
    // and IMG00002 there from a previous exam of the study, a new exam draws 1, 2 and 3 and writes
    // IMG00003 as instance 3.
    for (;; number = nextInstance()) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG%05d.dcm", number);
        file = folder / name;
        if (!std::filesystem::exists(file, ec)) {
            break;
        }
    }
    // Starts from the caller's details and then overwrites the patient fields from the record, so
    // an image cannot carry another patient's data. A study description the caller gave is kept.
    image_files::DicomDetails details = options.dicom.value_or(image_files::DicomDetails{});
    details.patientName = exam.patientName;
    details.patientId = exam.patientId;
    details.patientBirthDate = exam.birthDate;
    details.patientSex = exam.sex;
    details.accessionNumber = exam.accessionNumber;
    details.referringPhysicianName = exam.referringPhysicianName;
    if (details.studyDescription.empty()) {
        details.studyDescription = exam.requestedProcedure;
    }
    options.format = image_files::ImageFormat::Dicom;
    options.dicom = details;
    // The same UID and number go into the file and into the returned result, so the queue refers
    // to the image as it was written.
    options.identity = image_files::DicomIdentity{exam.studyInstanceUid, exam.seriesInstanceUid, sop, 1, number};
    const image_files::FileResult written = image_files::writeImageFile(file, frame, options);
    if (!written) {
        out.message = "The image was not kept in the study (" + file.string() + "): " + written.message;
        return out;
    }
    out.ok = true;
    out.file = file;
    // The SOP class UID comes first, as in seriesImages. It has to agree with the class written in
    // the file, because the queue is given this value.
    out.instance = {"1.2.840.10008.5.1.4.1.1.1.1", sop};
    out.instanceNumber = number;
    return out;
}

StoredExposure keepExposure(Exam& exam, StudyStore& store, archive::OutboundQueue* queue,
                            const std::vector<std::string>& archives, std::span<const std::uint16_t> frame,
                            const image_files::WriteOptions& options, std::int64_t now) {
    return queueStored(store.store(exam, frame, options), queue, archives, now);
}

// Works from a record taken earlier, so the image goes to that exam's study even when another exam
// has begun since.
StoredExposure keepExposure(const ExamRecord& exam, const std::function<int()>& nextInstance,
                            const std::string& uidRoot, StudyStore& store, archive::OutboundQueue* queue,
                            const std::vector<std::string>& archives, std::span<const std::uint16_t> frame,
                            const image_files::WriteOptions& options, std::int64_t now) {
    return queueStored(store.store(exam, nextInstance, uidRoot, frame, options), queue, archives, now);
}

}  // namespace ostrel::exam
