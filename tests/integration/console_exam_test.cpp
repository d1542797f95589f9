// The whole road of an exam through the console: the simulated panel on 127.0.0.1, the real Orthanc with its
// worklist beside it, a patient picked on the Patient page and exposed twice, both images in one study in the
// archive with the patient's name, ID and accession number, and committed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>

#include "acquisition_page.h"
#include "calibration_set.h"
#include "console_simulator_fixture.h"
#include "control_ids.h"
#include "image_test_support.h"
#include "loopback_ports.h"
#include "orthanc_server.h"
#include "outbound_queue.h"
#include "patient_page.h"
#include "temp_folder.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kSeed = 20110203;
// The worklist entry carries this UID, and the test later expects it both as the archived study's
// StudyInstanceUID and as the study's folder name in the store.
constexpr const char* kStudyUid = "1.2.826.0.1.3680043.10.543.7";

// Wraps an array or an object so that callers can ask for toArray() or toObject() directly. A body
// that does not parse becomes an empty object, whose toArray() is empty, so the size checks in the
// test fail with 0.
QJsonValue json(const HttpReply& reply) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// SetUp gives the drive a calibration set and starts Orthanc beside the panel, but no console. The
// test starts it with examServices(), which joins both servers to it.
class ConsoleExamTest : public ConsoleSimulatorFixture {
protected:
    ConsoleExamTest() : ConsoleSimulatorFixture(kSeed, "phantom") {}

    void SetUp() override {
        ConsoleSimulatorFixture::SetUp();
        writeCalibrationSet(tree_.paths());
        // The port is chosen before Orthanc starts because both sides need it: Orthanc receives it
        // here as an option, and examServices() hands the same number to the console.
        commitPort_ = freeLoopbackPort();
        OrthancOptions options;
        options.folder = folder_.path() / "orthanc";
        options.consoleCommitmentPort = commitPort_;
        // The entry is scheduled for the day of the run, in DICOM's yyyyMMdd form, so that it does
        // not age with the test.
        const std::string today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
        options.worklist = {{"Doe^Jane", "PID001", "19800101", "F", "ACC001", "Chest PA", kStudyUid, "OSTREL", today}};
        ASSERT_EQ(orthanc_.start(options), "");
    }

    // Call this after SetUp, since commitPort_ is 0 until then. One Orthanc plays both roles,
    // worklist and only archive.
    ConsoleServices examServices() {
        ConsoleServices services = consoleServices();
        const platform::ServerAddress archive{"ARCHIVE", "127.0.0.1", orthanc_.dicomPort()};
        services.archive.worklist = archive;
        services.archive.archives = {archive};
        services.archive.commitmentPort = commitPort_;
        services.archive.connectTimeoutSeconds = 5;
        services.archive.replyTimeoutSeconds = 10;
        services.archive.commitmentTimeoutSeconds = 30;
        // committed() opens this same file, so the two paths must stay equal.
        services.outboundQueueFile = folder_.path() / "outbound.sqlite";
        services.output.pixelPitchMm = 0.139;
        services.output.patientOrientation = "L\\F";
        services.output.imageLaterality = "U";
        return services;
    }

    // A disabled button ignores click(), so its state is asserted first; otherwise the test would
    // only notice in a later timeout.
    void click(TemplateWidget& page, int control) {
        auto* button = page.controlAs<QAbstractButton>(control);
        ASSERT_NE(button, nullptr) << control;
        ASSERT_TRUE(button->isEnabled()) << control;
        button->click();
    }

    // Opens the queue file afresh on each call, so it counts what the console has written to disk,
    // not what it holds in memory.
    int committed() {
        std::string error;
        const auto queue = archive::OutboundQueue::open(folder_.path() / "outbound.sqlite", &error);
        int count = 0;
        for (const archive::OutboundItem& item : queue->all()) {
            count += item.state == archive::OutboundState::Committed ? 1 : 0;
        }
        return count;
    }

    // Declared before orthanc_ and so destroyed after it: the server's folder is still there while
    // the server object goes away.
    TempFolder folder_;
    OrthancServer orthanc_;
    std::uint16_t commitPort_ = 0;
};

TEST_F(ConsoleExamTest, APickedPatientsExposuresReachTheArchiveInOneStudyAndAreCommitted) {
    startConsole(examServices());
    ASSERT_TRUE(pumpUntil(
        [&] { return logHas(*console_, "Detector Init Success") && !console_->state().exposure.armed(); }, 60s))
        << joinedLog();
    // The start-up exposure had no exam: saved as always, kept nowhere else.
    EXPECT_EQ(received(), 1);
    // A search with rfind from position 0 can only match at the start, so a result of 0 means that
    // the text begins with the prefix.
    EXPECT_EQ(console_->form().controls().text(id(ConsoleId::ExamSummary)).rfind("No exam", 0), 0u);

    PatientPage& page = *console_->patientPage();
    click(page, id(PatientId::Query));
    ASSERT_TRUE(pumpUntil([&] { return page.commands().worklist().size() == 1; }, 30s))
        << page.controls().text(id(PatientId::Status));
    auto* worklist = page.controlAs<QTableWidget>(PatientId::WorklistList);
    ASSERT_EQ(worklist->rowCount(), 1);
    EXPECT_EQ(worklist->item(0, 0)->text(), QStringLiteral("Doe^Jane"));
    worklist->selectRow(0);
    click(page, id(PatientId::Pick));
    ASSERT_TRUE(console_->state().model.exam().has_value());
    EXPECT_EQ(console_->form().controls().text(id(ConsoleId::ExamSummary)).rfind("Exam: Doe^Jane (PID001), ACC001", 0),
              0u);

    // Counting starts at 2 because received() counts over the whole log and the start-up frame was
    // the first. Waiting until nothing is armed keeps the second press from meeting a capture
    // still under way.
    for (int exposure = 2; exposure <= 3; ++exposure) {
        click(*console_->acquisitionPage(), id(AcquisitionId::Acquisition));
        ASSERT_TRUE(pumpUntil([&] { return received() == exposure && !console_->state().exposure.armed(); }, 60s))
            << joinedLog();
    }
    EXPECT_EQ(logCount(*console_, "Recv Image Fail"), 0);
    // Commitment comes after reception, by way of the archive, hence the longer wait. Exactly two
    // items are expected: the start-up frame had no exam.
    ASSERT_TRUE(pumpUntil([&] { return committed() == 2; }, 120s)) << joinedLog();

    // In the archive: one study, the worklist's, with the patient and both images.
    const QJsonArray studies = json(orthanc_.get("/studies?expand")).toArray();
    ASSERT_EQ(studies.size(), 1) << orthanc_.log();
    const QJsonObject study = studies.at(0).toObject();
    EXPECT_EQ(study["MainDicomTags"].toObject()["StudyInstanceUID"].toString(), QString::fromUtf8(kStudyUid));
    EXPECT_EQ(study["MainDicomTags"].toObject()["AccessionNumber"].toString(), QStringLiteral("ACC001"));
    EXPECT_EQ(study["PatientMainDicomTags"].toObject()["PatientName"].toString(), QStringLiteral("Doe^Jane"));
    EXPECT_EQ(study["PatientMainDicomTags"].toObject()["PatientID"].toString(), QStringLiteral("PID001"));
    // Without expand, this lists one identifier per image. Two of them show that the start-up
    // frame was not archived.
    EXPECT_EQ(json(orthanc_.get("/instances")).toArray().size(), 2);

    // The study store: one folder, the worklist's study, both images passing the standard's verifier.
    const std::filesystem::path store = tree_.paths().toHost("C:\\DR_DATA\\Studies");
    ASSERT_EQ(image_files::test::filesIn(store), std::vector<std::string>{kStudyUid});
    const std::vector<std::string> images = image_files::test::filesIn(store / kStudyUid);
    ASSERT_EQ(images.size(), 2u);
    for (const std::string& image : images) {
        // No value means that the verifier could not be run; an empty string means that it ran and
        // reported no errors.
        const std::optional<std::string> errors = image_files::test::dicomValidatorErrors(store / kStudyUid / image);
        ASSERT_TRUE(errors.has_value()) << "dciodvfy is missing (Debian package dicom3tools)";
        EXPECT_EQ(*errors, "") << image;
    }

    // The page shows each image committed.
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto* images = page.controlAs<QTableWidget>(PatientId::ImageList);
            return images->rowCount() == 2 && images->item(0, 2)->text() == QStringLiteral("committed") &&
                   images->item(1, 2)->text() == QStringLiteral("committed");
        },
        30s));

    // Ending the exam returns to the road without one: the next exposure is saved and kept nowhere else.
    click(page, id(PatientId::EndExam));
    click(*console_->acquisitionPage(), id(AcquisitionId::Acquisition));
    // The fourth frame of the session: one at start-up, two in the exam and this one.
    ASSERT_TRUE(pumpUntil([&] { return received() == 4 && !console_->state().exposure.armed(); }, 60s));
    int kept = 0;
    for (const std::string& line : logMessages(*console_)) {
        kept += line.rfind("Kept in the study as C:\\DR_DATA\\Studies\\", 0) == 0 ? 1 : 0;
    }
    // The log covers all four frames, yet only the two exam images have such a line.
    EXPECT_EQ(kept, 2);
}

}  // namespace
}  // namespace ostrel::test
