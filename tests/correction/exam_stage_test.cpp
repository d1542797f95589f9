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

// Pushes frames through a line-up of correction, save, exam and display stages and checks what
// reaches the study folder, the outbound queue, the message boxes and the raw file. A test calls
// lineUpWith first, because the store and the exam stage do not exist before it. The exam is
// handed over by hand: exam_ is changed, then its record is copied into currentExam_, so begin or
// end has no effect on the chain until that assignment. acquireThrough then delivers one frame.
platform::OutputSettings dicomSettings() {
    return platform::parseOutputSettings(
        {.pixelPitchMm = "0.139", .patientOrientation = "L\\F", .imageLaterality = "U"});
}

class ExamStageTest : public ChainFixture {
protected:
    void SetUp() override {
        writeCalibrationSet({{4000, noisyFrame(2, 4200, 300)}}, noisyFrame(3, 200, 20));
        controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
        targets_.rotation = 1;
        frame_ = noisyFrame(4, 3000, 2500);
        std::string error;
        queue_ = archive::OutboundQueue::open(root_.path() / "outbound.sqlite", &error);
        ASSERT_TRUE(queue_) << error;
    }
    // Replaces the store and the stage, then appends to lineUp_ without clearing it. A second call
    // in one test therefore needs lineUp_ reset first, or the entries of the earlier call would
    // stay in the line-up.
    void lineUpWith(const platform::OutputSettings& settings, const fs::path& studies) {
        store_ = std::make_unique<exam::StudyStore>(studies);
        stage_ = std::make_unique<correction::ExamStage>(context_, *store_, queue_.get(),
                                                         std::vector<std::string>{"PACS@127.0.0.1:104"}, settings,
                                                         [this] { ++wakes_; });
        // Save comes before the exam stage, so the raw file is on disk before anything can go
        // wrong with the study.
        for (FrameStage* s : std::initializer_list<FrameStage*>{&correction_, &save_, stage_.get(), &display_}) {
            lineUp_.append(CaptureMode::Acquisition, *s);
        }
    }
    // Collects files at any depth under "studies". A folder that does not exist gives an empty
    // list, which the case without an exam relies on. Directory order is unspecified, so callers
    // must not expect acquisition order.
    std::vector<fs::path> studyFiles() const {
        std::vector<fs::path> files;
        if (fs::is_directory(root_.path() / "studies")) {
            for (const auto& entry : fs::recursive_directory_iterator(root_.path() / "studies")) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        }
        return files;
    }

    Frame frame_;
    exam::Exam exam_;
    std::unique_ptr<archive::OutboundQueue> queue_;
    std::unique_ptr<exam::StudyStore> store_;
    // Declared after the queue and the store it uses, so that it is destroyed before them.
    std::unique_ptr<correction::ExamStage> stage_;
    int wakes_ = 0;
    FrameStages lineUp_;
    // Built while lineUp_ is still empty; lineUpWith fills that same object later.
    ImageReception lineUpReception_{context_, targets_, lineUp_};
    DetectorEventHandler lineUpHandler_{context_, targets_, targets_, lineUpReception_};
};

TEST_F(ExamStageTest, KeepsEachImageOfAnExamInItsStudyAndNothingWithoutOne) {
    lineUpWith(dicomSettings(), root_.path() / "studies");
    ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0);  // no exam: as before
    const std::vector<std::uint8_t> raw = readBytes(savedHost());
    ASSERT_EQ(raw.size(), kRawFrameBytes);
    EXPECT_TRUE(studyFiles().empty());
    EXPECT_TRUE(queue_->all().empty());

    exam::ExamPatient patient;
    patient.patientName = "Doe^Jane";
    patient.patientId = "PID001";
    patient.studyInstanceUid = "1.2.826.0.1.3680043.10.543.1";
    ASSERT_EQ(exam_.begin(patient, true, "20261217103000"), "");
    currentExam_ = exam_.record();
    ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0);
    ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0);
    EXPECT_TRUE(messages_.boxTexts().empty());
    // The same frame went in, so the raw file must match the one saved without an exam, byte for
    // byte.
    EXPECT_EQ(readBytes(savedHost()), raw);
    const std::vector<fs::path> files = studyFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path().filename(), "1.2.826.0.1.3680043.10.543.1");
        Frame kept(kRawFrameBytes / 2);
        ASSERT_TRUE(image_files::readImageFile(file, kept, {image_files::ImageFormat::Dicom, {}}));
        EXPECT_TRUE(kept == pixelsOf(raw));  // the saved image, not the received one
    }
    EXPECT_EQ(queue_->all().size(), 2u);
    EXPECT_EQ(wakes_, 2);
}

TEST_F(ExamStageTest, AnExposureBelongsToTheExamThatWasCurrentAtItsPress) {
    lineUpWith(dicomSettings(), root_.path() / "studies");
    exam::ExamPatient patient;
    patient.patientName = "Doe^Jane";
    patient.patientId = "PID001";
    ASSERT_EQ(exam_.begin(patient, false, "20261217103000"), "");
    currentExam_ = exam_.record();
    const std::string study = exam_.studyInstanceUid();
    // Pressed during the exam, ended before the frame came: the image is still the patient's.
    state_.exposure.arm(CaptureMode::Acquisition);
    // The exam ends after the arming and before the frame. If the stage looked at currentExam_
    // when the frame arrives, this image would be lost to the study.
    exam_.end();
    currentExam_ = exam_.record();
    ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0);
    const std::vector<fs::path> files = studyFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path().filename(), study);

    // Pressed with no exam, one begun before the frame came: the image is only saved.
    state_.exposure.arm(CaptureMode::Acquisition);
    patient.patientId = "PID002";
    ASSERT_EQ(exam_.begin(patient, false, "20261217104000"), "");
    currentExam_ = exam_.record();
    ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0);
    // The totals still hold the one image of the first half; a second file or queue entry would
    // mean the later exam had claimed this exposure.
    EXPECT_EQ(studyFiles().size(), 1u);
    EXPECT_EQ(queue_->all().size(), 1u);
    EXPECT_TRUE(messages_.boxTexts().empty());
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
    ASSERT_EQ(exam_.begin(patient, false, "20261217103000"), "");
    currentExam_ = exam_.record();
    // A file where the studies folder would go.
    writeText(root_.path() / "blocked", "x");
    // The folder is blocked in both cases. The second also lacks the DICOM details, and its
    // expected text shows that these are what the operator is told about.
    for (const Case& c : cases) {
        lineUp_ = FrameStages{};
        lineUpWith(c.settings, root_.path() / "blocked");
        // Removes the file of the previous case, so the size check below can pass only on a fresh
        // save. Removing a file that is not there is no error.
        fs::remove(savedHost());
        messages_.clearRecords();
        // The acquisition still returns 0: a study failure shows as one message box and an empty
        // queue, not as a failed capture.
        ASSERT_EQ(acquireThrough(lineUpHandler_, frame_), 0) << c.name;
        EXPECT_EQ(readBytes(savedHost()).size(), kRawFrameBytes) << c.name;
        ASSERT_EQ(messages_.boxTexts().size(), 1u) << c.name;
        EXPECT_NE(messages_.boxTexts()[0].find(c.says), std::string::npos) << messages_.boxTexts()[0];
        EXPECT_TRUE(queue_->all().empty()) << c.name;
    }
}

}  // namespace
}  // namespace ostrel::test
