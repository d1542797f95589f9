// The exam and its study store: who the images are of, one folder per study named by a checked UID, instance
// numbers counting up, nothing overwritten, every image queued once, and a full disk told, not hidden.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <set>

#include "dicom_uid.h"
#include "exam.h"
#include "file_size_limit.h"
#include "outbound_queue.h"
#include "study_store.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::exam {
namespace {

// The shape has to agree with the frames of 32 * 32 pixels that the store tests pass in. The pitch
// and the institution name are read back from the written files further down.
image_files::WriteOptions panelOptions() {
    image_files::WriteOptions options;
    options.shape = {32, 32};
    options.pixelPitchMm = 0.139;
    image_files::DicomDetails details;
    details.patientOrientation = "L\\F";
    details.imageLaterality = "U";
    details.institutionName = "General Hospital";
    options.dicom = details;
    return options;
}

// Reads one value back from the file on disk with DCMTK, so the checks do not lean on what the
// store says about itself. A file that cannot be loaded gives a text no expectation holds, and the
// comparison then fails with a telling message. Of a tag with several values, only the first is
// returned.
std::string tag(const std::filesystem::path& file, const DcmTagKey& key) {
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad()) {
        return "<unreadable>";
    }
    OFString value;
    format.getDataset()->findAndGetOFString(key, value);
    return value.c_str();
}

// A patient with every field filled and acceptable; the refused cases copy it and spoil a single
// field, so a refusal can only come from that field.
ExamPatient scheduledJane() {
    ExamPatient p;
    p.patientName = "Doe^Jane";
    p.patientId = "PID001";
    p.birthDate = "19800101";
    p.sex = "F";
    p.accessionNumber = "ACC001";
    p.requestedProcedure = "Chest PA";
    p.studyInstanceUid = "1.2.826.0.1.3680043.10.543.1";
    return p;
}

// Each row starts a fresh exam, so no state carries over from the row before. A refused patient
// must leave the exam inactive, and an accepted one must end up with a valid study UID whatever
// text came in.
TEST(Exam, TakesOnlyPatientsItCanWriteAndNeverLetsTextNameAFolder) {
    struct Case {
        const char* name;
        ExamPatient patient;
        bool scheduled;
        bool ok;
        const char* studyUid;  // nullptr: a fresh one
    };
    // Joined to the studies folder as it stands, this text would climb out of it. The exam is
    // still accepted, but under a UID of its own.
    ExamPatient hostileUid = scheduledJane();
    hostileUid.studyInstanceUid = "../../etc";
    // Only a name is known here, so begin has to supply the patient ID and the study UID.
    ExamPatient emergency;
    emergency.patientName = "Unknown^Male";
    ExamPatient nobody;
    ExamPatient longId = scheduledJane();
    // One character more than the 64 that DICOM allows for a patient ID.
    longId.patientId = std::string(65, '1');
    ExamPatient badSex = scheduledJane();
    badSex.sex = "X";
    const Case cases[] = {
        {"scheduled", scheduledJane(), true, true, "1.2.826.0.1.3680043.10.543.1"},
        {"worklist UID that is a path", hostileUid, true, true, nullptr},
        {"emergency without ID", emergency, false, true, nullptr},
        {"nothing typed", nobody, false, false, nullptr},
        {"ID too long", longId, true, false, nullptr},
        {"sex not M F O", badSex, true, false, nullptr},
    };
    for (const Case& c : cases) {
        Exam exam;
        // begin returns the reason for a refusal and an empty string on success, so the text and
        // active() must tell the same story.
        const std::string why = exam.begin(c.patient, c.scheduled, "20261217103000");
        EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
        EXPECT_EQ(exam.active(), c.ok) << c.name;
        if (!c.ok) {
            continue;
        }
        EXPECT_TRUE(image_files::isValidUid(exam.studyInstanceUid())) << c.name << ": " << exam.studyInstanceUid();
        if (c.studyUid) {
            EXPECT_EQ(exam.studyInstanceUid(), c.studyUid) << c.name;
        } else {
            // For the emergency patient the given UID is empty, so this also shows that one was
            // filled in.
            EXPECT_NE(exam.studyInstanceUid(), c.patient.studyInstanceUid) << c.name;
        }
    }
    Exam emergencyExam;
    ASSERT_EQ(emergencyExam.begin(emergency, false, "20261217103000"), "");
    // The made-up ID carries the start time handed to begin.
    EXPECT_EQ(emergencyExam.patient().patientId, "EMERGENCY-20261217103000");
    EXPECT_NE(emergencyExam.summary().find("unscheduled"), std::string::npos);
}

// Walks three exposures through the exam, the store and the queue, then starts a second exam of
// the same study to see that the two stay apart.
TEST(StudyStore, KeepsEveryExposureOfAnExamInOneStudyAndQueuesEachOnce) {
    test::TempFolder folder;
    std::string error;
    auto queue = archive::OutboundQueue::open(folder.path() / "outbound.sqlite", &error);
    ASSERT_TRUE(queue) << error;
    Exam exam;
    ASSERT_EQ(exam.begin(scheduledJane(), true, "20261217103000"), "");
    StudyStore store(folder.path() / "studies");
    // A file already in the way is never replaced.
    std::filesystem::create_directories(store.studyFolder(exam));
    // This is the name that image number 1 would take, so numbering has to step over it: the three
    // exposures become 2, 3 and 4. The content is no DICOM, which also lets the listing by series
    // below meet a foreign file.
    test::writeText(store.studyFolder(exam) / "IMG00001.dcm", "kept");
    std::vector<std::uint16_t> frame(32 * 32, 1000);
    std::set<std::string> sops;
    for (int i = 0; i < 3; ++i) {
        const StoredExposure stored =
            keepExposure(exam, store, queue.get(), {"PACS@127.0.0.1:104"}, frame, panelOptions(), 100 + i);
        ASSERT_TRUE(stored.ok) << stored.message;
        EXPECT_EQ(stored.message, "");
        EXPECT_EQ(stored.file.parent_path(), folder.path() / "studies" / "1.2.826.0.1.3680043.10.543.1");
        EXPECT_EQ(stored.instanceNumber, i + 2);
        EXPECT_EQ(tag(stored.file, DCM_InstanceNumber), std::to_string(i + 2));
        EXPECT_EQ(tag(stored.file, DCM_PatientName), "Doe^Jane");
        EXPECT_EQ(tag(stored.file, DCM_PatientID), "PID001");
        EXPECT_EQ(tag(stored.file, DCM_AccessionNumber), "ACC001");
        EXPECT_EQ(tag(stored.file, DCM_StudyInstanceUID), "1.2.826.0.1.3680043.10.543.1");
        EXPECT_EQ(tag(stored.file, DCM_SeriesInstanceUID), exam.seriesInstanceUid());
        EXPECT_EQ(tag(stored.file, DCM_SOPInstanceUID), stored.instance.sopInstanceUid);
        EXPECT_EQ(tag(stored.file, DCM_InstitutionName), "General Hospital");
        EXPECT_EQ(tag(stored.file, DCM_ImagerPixelSpacing), "0.139");  // the first of its two values
        // A set drops duplicates, so a size of 3 after the loop proves that no two images share a
        // UID.
        sops.insert(stored.instance.sopInstanceUid);
    }
    EXPECT_EQ(sops.size(), 3u);
    EXPECT_EQ(test::readText(store.studyFolder(exam) / "IMG00001.dcm"), "kept");
    // One destination and three images make three entries; an image queued twice would show up
    // here.
    EXPECT_EQ(queue->all().size(), 3u);

    // A second exam of the same patient is a new series in the same study.
    const ExamRecord first = *exam.record();
    exam.end();
    ASSERT_EQ(exam.begin(scheduledJane(), true, "20261217110000"), "");
    EXPECT_NE(exam.seriesInstanceUid(), first.seriesInstanceUid);
    // With no destination given, the image must still be stored.
    ASSERT_TRUE(keepExposure(exam, store, queue.get(), {}, frame, panelOptions(), 200).ok);

    // Each exam's images are told apart by their series (the file in the way is no image of either).
    const std::vector<archive::InstanceRef> firstImages = store.seriesImages(first);
    ASSERT_EQ(firstImages.size(), 3u);
    EXPECT_EQ(std::set<std::string>(
                  {firstImages[0].sopInstanceUid, firstImages[1].sopInstanceUid, firstImages[2].sopInstanceUid}),
              sops);
    // The study folder now holds four images and the text file, yet only the one image of the
    // running exam may be listed.
    EXPECT_EQ(store.seriesImages(*exam.record()).size(), 1u);
}

// A limit on file size stands in for the full disk, so the write fails partway without filling
// anything.
TEST(StudyStore, AFullDiskIsToldAndLeavesNoPartFile) {
    test::TempFolder folder;
    Exam exam;
    ASSERT_EQ(exam.begin(scheduledJane(), true, "20261217103000"), "");
    StudyStore store(folder.path() / "studies");
    std::vector<std::uint16_t> frame(32 * 32, 1000);
    StoredExposure stored;
    {
        // The pixels alone take 32 * 32 * 2 = 2048 bytes, twice the limit. The inner block ends
        // the limit before the folder is examined and the next image is stored.
        test::FileSizeLimit limit(1024);  // far less than one image
        stored = store.store(exam, frame, panelOptions());
    }
    EXPECT_FALSE(stored.ok);
    EXPECT_NE(stored.message.find("not kept"), std::string::npos) << stored.message;
    std::size_t files = 0;
    // Counts entries of whatever name, so a leftover under a temporary name is caught too. The
    // iterator throws if the folder does not exist, so the failed store must have left the folder
    // itself in place.
    for (const auto& entry : std::filesystem::directory_iterator(store.studyFolder(exam))) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 0u);
    // Room again: the next exposure is kept.
    EXPECT_TRUE(store.store(exam, frame, panelOptions()).ok);
}

}  // namespace
}  // namespace ostrel::exam
