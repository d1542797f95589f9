// With an exam under way each acquired image is also kept in the exam's study and queued; without one the
// line-up works as before. The raw file never depends on the study store.
#include <filesystem>
#include <memory>

#include "chain_fixture.h"
#include "exam.h"
#include "exam_stage.h"
#include "image_file.h"
#include "outbound_queue.h"
#include "output_settings.h"
#include "study_store.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Runs acquired frames through correction, save, exam and display stages and compares the raw file
// with what the study folder and the outbound queue received. Here the exam stage is given the
// exam object itself, so a successful begin is enough for the next frame to belong to that exam.
// Each test calls lineUpWith before its first acquisition, since the store and the stage are
// created there.
platform::OutputSettings dicomSettings() {
    return platform::parseOutputSettings(
        {.pixelPitchMm = "0.139", .patientOrientation = "L\\F", .imageLaterality = "U"});
}

class ExamStageTest : public ChainFixture {
protected:
    void SetUp() override {
        // Calibration data is written before any frame is acquired, since the correction stage is
        // the first in the line-up.
        writeCalibrationSet({{4000, noisyFrame(2, 4200, 300)}}, noisyFrame(3, 200, 20));
        controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
        targets.rotation = 1;
        frame = noisyFrame(4, 3000, 2500);
        std::string error;
        queue = archive::OutboundQueue::open(root.path() / "outbound.sqlite", &error);
        ASSERT_TRUE(queue) << error;
    }
    void lineUpWith(const platform::OutputSettings& settings, const fs::path& studies) {
        store = std::make_unique<exam::StudyStore>(studies);
        // The stage receives the exam, the store and a plain pointer to the queue, all owned by
        // the fixture. The last argument counts its wake-ups in wakes.
        stage = std::make_unique<correction::ExamStage>(context, exam, *store, queue.get(),
                                                        std::vector<std::string>{"PACS@127.0.0.1:104"}, settings,
                                                        [this] { ++wakes; });
        for (FrameStage* s : std::initializer_list<FrameStage*>{&correction, &save, stage.get(), &display})
            lineUp.append(CaptureMode::Acquisition, *s);
    }
    std::vector<fs::path> studyFiles() const {
        std::vector<fs::path> files;
        // Without this check the recursive iterator would throw when no study has been written
        // yet, which is the expected state before an exam begins.
        if (fs::is_directory(root.path() / "studies"))
            for (const auto& entry : fs::recursive_directory_iterator(root.path() / "studies"))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        return files;
    }

    Frame frame;
    // Shares its name with the namespace. Names such as exam::StudyStore still resolve, because a
    // name before :: is looked up among namespaces, types and templates, not variables.
    exam::Exam exam;
    std::unique_ptr<archive::OutboundQueue> queue;
    std::unique_ptr<exam::StudyStore> store;
    std::unique_ptr<correction::ExamStage> stage;
    int wakes = 0;
    FrameStages lineUp;
    ImageReception lineUpReception{context, targets, lineUp};
    DetectorEventHandler lineUpHandler{context, targets, targets, lineUpReception};
};

TEST_F(ExamStageTest, KeepsEachImageOfAnExamInItsStudyAndNothingWithoutOne) {
    lineUpWith(dicomSettings(), root.path() / "studies");
    ASSERT_EQ(acquireThrough(lineUpHandler, frame), 0);  // no exam: as before
    const std::vector<std::uint8_t> raw = readBytes(savedHost());
    ASSERT_EQ(raw.size(), kRawFrameBytes);
    EXPECT_TRUE(studyFiles().empty());
    // With no exam begun, the frame leaves neither a study file nor a queue entry.
    EXPECT_TRUE(queue->all().empty());

    exam::ExamPatient patient;
    patient.patientName = "Doe^Jane";
    patient.patientId = "PID001";
    patient.studyInstanceUid = "1.2.826.0.1.3680043.10.543.1";
    // begin answers with an empty string on success. The study UID set above becomes the name of
    // the folder that holds both images.
    ASSERT_EQ(exam.begin(patient, true, "20261217103000"), "");
    ASSERT_EQ(acquireThrough(lineUpHandler, frame), 0);
    ASSERT_EQ(acquireThrough(lineUpHandler, frame), 0);
    EXPECT_TRUE(messages.boxTexts().empty());
    EXPECT_EQ(readBytes(savedHost()), raw);
    const std::vector<fs::path> files = studyFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path().filename(), "1.2.826.0.1.3680043.10.543.1");
        // The frame is sized in pixels of two bytes each, hence half the raw byte count.
        Frame kept(kRawFrameBytes / 2);
        ASSERT_TRUE(image_files::readImageFile(file, kept, {image_files::ImageFormat::Dicom, {}}));
        EXPECT_TRUE(kept == pixelsOf(raw));  // the saved image, not the received one
    }
    EXPECT_EQ(queue->all().size(), 2u);
    // One wake-up for each queued image: two acquisitions, two entries, two calls.
    EXPECT_EQ(wakes, 2);
}

TEST_F(ExamStageTest, AStudyStoreThatCannotBeWrittenIsToldWhileTheRawFileIsSaved) {
    struct Case {
        const char* name;
        platform::OutputSettings settings;
        const char* says;
    };
    const Case cases[] = {
        {"no place for the study", dicomSettings(), "not kept in the study"},
        {"DICOM details missing", platform::OutputSettings{}, "needs PixelPitchMm"},
    };
    exam::ExamPatient patient;
    patient.patientName = "Doe^Jane";
    ASSERT_EQ(exam.begin(patient, false, "20261217103000"), "");
    // A file where the studies folder would go.
    writeText(root.path() / "blocked", "x");
    for (const Case& c : cases) {
        // Drops the stages of the previous case before lineUpWith replaces the stage object;
        // appending alone would leave the old entries in place.
        lineUp = FrameStages{};
        lineUpWith(c.settings, root.path() / "blocked");
        fs::remove(savedHost());
        // Clears the boxes of the previous case, so that exactly one box can be expected for this
        // one.
        messages.clearRecords();
        ASSERT_EQ(acquireThrough(lineUpHandler, frame), 0) << c.name;
        EXPECT_EQ(readBytes(savedHost()).size(), kRawFrameBytes) << c.name;
        ASSERT_EQ(messages.boxTexts().size(), 1u) << c.name;
        EXPECT_NE(messages.boxTexts()[0].find(c.says), std::string::npos) << messages.boxTexts()[0];
        EXPECT_TRUE(queue->all().empty()) << c.name;
    }
}

}  // namespace
}  // namespace ostrel::test
