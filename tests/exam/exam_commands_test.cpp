// The Patient page's commands without widgets, against the real Orthanc on 127.0.0.1: the worklist shown and
// picked into the model's exam, an unscheduled patient typed, the servers tested, and a refused image sent again.
#include <gtest/gtest.h>

#include <memory>

#include "control_ids.h"
#include "exam_commands.h"
#include "loopback_ports.h"
#include "memory_controls.h"
#include "orthanc_server.h"
#include "outbound_queue.h"
#include "performed_step_peer.h"
#include "recording_log.h"
#include "temp_folder.h"

namespace ostrel::exam {
namespace {

using test::OrthancServer;
using test::ScheduledPatient;
using test::TempFolder;

constexpr const char* kConsoleAe = "OSTREL";
constexpr const char* kToday = "20261218";

// Stands in for the page's two tables. Each show call replaces the rows kept from the one before,
// and a test makes a selection by setting the row index; -1 means nothing is selected.
class RecordingView final : public PatientView {
public:
    void showWorklist(const std::vector<std::vector<std::string>>& rows) override { worklist = rows; }
    int selectedWorklistRow() const override { return worklistRow; }
    void showImages(const std::vector<std::vector<std::string>>& rows) override { images = rows; }
    int selectedImageRow() const override { return imageRow; }

    std::vector<std::vector<std::string>> worklist;
    std::vector<std::vector<std::string>> images;
    int worklistRow = -1;
    int imageRow = -1;
};

// One Orthanc server and one folder serve the whole suite, because they are static. The model,
// controls, view and log are members, so each test starts with new ones and no exam is carried
// over.
class ExamCommandsTest : public ::testing::Test {
protected:
    // A failed start is only stored in startError here; SetUp then checks it, so each test reports
    // the reason itself.
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        orthanc = std::make_unique<OrthancServer>();
        test::OrthancOptions options;
        options.folder = folder->path() / "orthanc";
        options.consoleAeTitle = kConsoleAe;
        options.consoleCommitmentPort = test::freeLoopbackPort();  // registers this console with the archive
        // Only the first entry matches both this station and today. The second is for another
        // station and the third for the day after, so a query filtered on both gives exactly one
        // row.
        options.worklist = {
            {"Doe^Jane", "PID001", "19800101", "F", "ACC001", "Chest PA", "1.2.826.0.1.3680043.10.543.1", kConsoleAe,
             kToday},
            {"Roe^Richard", "PID003", "19600505", "M", "ACC003", "Knee R", "1.2.826.0.1.3680043.10.543.3", "OTHERROOM",
             kToday},
            {"Poe^Edgar", "PID004", "19500101", "M", "ACC004", "Skull", "1.2.826.0.1.3680043.10.543.4", kConsoleAe,
             "20261219"},
        };
        startError = orthanc->start(options);
    }
    // The server goes first because its data lies inside the folder that is removed next.
    static void TearDownTestSuite() {
        orthanc.reset();
        folder.reset();
    }

    void SetUp() override {
        ASSERT_EQ(startError, "") << "Orthanc could not be started";
        // The list must exist before a test selects in it; index 2 is the one that gives the exam
        // the sex "M".
        controls_.addList(id(PatientId::Sex), 4);
    }

    // With the worklist the page offers three servers: the worklist, an archive that answers and
    // one on a port where nothing listens. Without it, the query button stays disabled.
    platform::ArchiveSettings settings(bool withWorklist = true) {
        platform::ArchiveSettings s;
        s.localAeTitle = kConsoleAe;
        if (withWorklist) {
            s.worklist = platform::ServerAddress{"ARCHIVE", "127.0.0.1", orthanc->dicomPort()};
        }
        s.archives = {{"ARCHIVE", "127.0.0.1", orthanc->dicomPort()}, {"NOSUCHAE", "127.0.0.1", closedPort_}};
        s.connectTimeoutSeconds = 5;
        s.replyTimeoutSeconds = 10;
        return s;
    }

    // Builds the page over the fixture's members with a fixed clock and date, so IDs and dates can
    // be compared exactly. The queue is only borrowed. A second call replaces the first page, so a
    // reference returned earlier must not be used after it.
    ExamCommands& commands(platform::ArchiveSettings archive, archive::OutboundQueue* queue = nullptr,
                           std::vector<archive::InstanceRef> examImages = {}) {
        ExamCommandsSetup setup;
        setup.settings = std::move(archive);
        setup.queue = queue;
        // Counts the requests to wake the sender instead of running one, which lets a test see
        // whether a retry really asked for sending.
        setup.wakeSender = [this] { ++wakes_; };
        setup.now = [] { return std::int64_t{1'800'000'000}; };
        setup.today = [] { return std::string(kToday); };
        setup.timestamp = [] { return std::string("20261218093000"); };
        // Captures the list by value, because the parameter is gone once this function returns
        // while the page may ask for the images later, when an exam ends.
        setup.examImages = [examImages](const ExamRecord&) { return examImages; };
        // The work and its end one after the other, as the console's threads would run them.
        auto runner = [](std::function<void()> work, std::function<void()> then) {
            // Both parts finish before the runner returns, so a test can check the status right
            // after a command without waiting.
            work();
            then();
        };
        commands_ = std::make_unique<ExamCommands>(model_, controls_, view_, log_, runner, std::move(setup));
        commands_->initialisePage();
        return *commands_;
    }

    std::string status() const { return controls_.text(id(PatientId::Status)); }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::unique_ptr<OrthancServer> orthanc;
    static inline std::string startError;

    // A port that was free when asked for and that nothing here listens on, so connecting to it is
    // refused at once instead of running into the timeout.
    std::uint16_t closedPort_ = test::freeLoopbackPort();
    ConsoleModel model_;
    test::MemoryControls controls_;
    RecordingView view_;
    test::RecordingLog log_;
    int wakes_ = 0;
    // Declared last, so the page is destroyed before the model, controls, view and log it was
    // given references to.
    std::unique_ptr<ExamCommands> commands_;
};

TEST_F(ExamCommandsTest, TodaysPatientsOfThisStationArePickedIntoTheExamEveryArmingTakes) {
    ExamCommands& page = commands(settings());
    EXPECT_EQ(controls_.text(id(PatientId::CurrentExam)), "No exam");
    EXPECT_FALSE(controls_.isEnabled(id(PatientId::EndExam)));

    // The selected row is still -1, so the command must refuse and leave the model without an
    // exam.
    page.pickPatient();  // nothing listed yet
    EXPECT_EQ(status(), "Select a patient in the worklist first");
    EXPECT_FALSE(model_.exam().has_value());

    page.queryWorklist();
    ASSERT_EQ(view_.worklist.size(), 1u) << status() << "\n" << orthanc->log();
    EXPECT_EQ(view_.worklist[0], (std::vector<std::string>{"Doe^Jane", "PID001", "19800101", "F", "ACC001", "Chest PA",
                                                           std::string(kToday) + " 0900"}));
    EXPECT_EQ(status(), "1 patient is scheduled today");
    EXPECT_TRUE(controls_.isEnabled(id(PatientId::Query)));

    view_.worklistRow = 0;
    page.pickPatient();
    ASSERT_TRUE(model_.exam().has_value());
    // Refers into the model's exam, so it is good only until endExam clears that exam below.
    const ExamRecord& exam = *model_.exam();
    EXPECT_EQ(exam.patientName, "Doe^Jane");
    EXPECT_EQ(exam.patientId, "PID001");
    EXPECT_EQ(exam.accessionNumber, "ACC001");
    EXPECT_EQ(exam.studyInstanceUid, "1.2.826.0.1.3680043.10.543.1");  // the worklist's study
    EXPECT_FALSE(exam.seriesInstanceUid.empty());
    EXPECT_TRUE(exam.scheduled);
    // The settings a frame is taken with must carry the same exam as the model, or an exposure
    // would be filed without its patient.
    EXPECT_EQ(model_.frameSettings().exam, model_.exam());
    EXPECT_EQ(controls_.text(id(PatientId::CurrentExam)), "Exam: Doe^Jane (PID001), ACC001");
    EXPECT_TRUE(controls_.isEnabled(id(PatientId::EndExam)));
    EXPECT_EQ(log_.lines().back(), "Exam started: Doe^Jane (PID001), ACC001");

    page.endExam();
    EXPECT_FALSE(model_.exam().has_value());
    // Ending the exam has to clear it here too; otherwise later frames would still be given to the
    // patient who has left.
    EXPECT_FALSE(model_.frameSettings().exam.has_value());
    EXPECT_EQ(controls_.text(id(PatientId::CurrentExam)), "No exam");
    EXPECT_EQ(log_.lines().back(), "Exam ended: Doe^Jane (PID001), ACC001");
}

TEST_F(ExamCommandsTest, AnUnscheduledPatientNeedsNoWorklistAndWhatCannotBeWrittenIsRefused) {
    ExamCommands& page = commands(settings(false));
    EXPECT_FALSE(controls_.isEnabled(id(PatientId::Query)));
    EXPECT_NE(status().find("No worklist server is set"), std::string::npos) << status();

    struct Case {
        const char* name;
        const char* id;
        const char* birthDate;
        const char* says;  // empty: the exam starts
    };
    // Each row fails one check: no name and no ID, a date with hyphens, and a backslash, which
    // DICOM uses to separate values. After each the model must still hold no exam.
    const Case refused[] = {
        {"", "", "", "Type at least the patient's name or ID"},
        {"Doe^John", "", "1980-01-01", "The birth date must be YYYYMMDD"},
        {"Doe\\John", "", "", "The patient's name is too long or holds a backslash"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.says);
        controls_.setText(id(PatientId::PatientName), c.name);
        controls_.setText(id(PatientId::PatientIdText), c.id);
        controls_.setText(id(PatientId::BirthDate), c.birthDate);
        page.startUnscheduled();
        EXPECT_EQ(status(), c.says);
        EXPECT_FALSE(model_.exam().has_value());
    }

    // An emergency: a name only, the ID made from the time.
    controls_.setText(id(PatientId::PatientName), "Unknown^Male");
    controls_.setText(id(PatientId::PatientIdText), "");
    controls_.setText(id(PatientId::BirthDate), "");
    controls_.setSelectedIndex(id(PatientId::Sex), 2);
    page.startUnscheduled();
    ASSERT_TRUE(model_.exam().has_value()) << status();
    // The typed ID was empty, so it is made from the fixture's timestamp: "EMERGENCY-" followed by
    // 20261218093000.
    EXPECT_EQ(model_.exam()->patientId, "EMERGENCY-20261218093000");
    EXPECT_EQ(model_.exam()->sex, "M");
    EXPECT_FALSE(model_.exam()->scheduled);
    EXPECT_FALSE(model_.exam()->studyInstanceUid.empty());  // a study of its own
    EXPECT_EQ(controls_.text(id(PatientId::CurrentExam)), "Exam: Unknown^Male (EMERGENCY-20261218093000), unscheduled");
}

TEST_F(ExamCommandsTest, TheWorklistsServerHearsOfEachExamsStartAndEndWhenItTakesPerformedSteps) {
    test::PerformedStepPeer ris;
    ASSERT_TRUE(ris.started());
    platform::ArchiveSettings s = settings();
    // Puts the recording peer in the worklist server's place; the messages about performed steps
    // go to that server, not to the archives.
    s.worklist = platform::ServerAddress{"RIS", "127.0.0.1", ris.port()};
    const archive::InstanceRef image{"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.4.1"};
    ExamCommands& page = commands(s, nullptr, {image});

    controls_.setText(id(PatientId::PatientName), "Unknown^Female");
    page.startUnscheduled();
    ASSERT_EQ(ris.count(), 1u) << status();
    EXPECT_EQ(ris.message(0)->text(DCM_PerformedProcedureStepStatus), "IN PROGRESS");
    EXPECT_EQ(ris.message(0)->text(DCM_PatientID), "EMERGENCY-20261218093000");
    // A second patient ends the first exam, with its image.
    controls_.setText(id(PatientId::PatientName), "Unknown^Male");
    page.startUnscheduled();
    // Starting the second exam adds two messages to the first one: the end of the old step, then
    // the start of the new one, so the count goes from 1 to 3.
    ASSERT_EQ(ris.count(), 3u) << status();
    EXPECT_EQ(ris.message(1)->text(DCM_PerformedProcedureStepStatus), "COMPLETED");
    // The same instance UID ties the completion to the step opened by message 0; with another UID
    // the server could not tell which exam had ended.
    EXPECT_EQ(ris.message(1)->sopInstanceUid, ris.message(0)->sopInstanceUid);
    EXPECT_EQ(ris.message(2)->text(DCM_PerformedProcedureStepStatus), "IN PROGRESS");
    EXPECT_EQ(status(), "Every exposure now belongs to this exam");
}

TEST_F(ExamCommandsTest, EachServerIsTestedAndAFailureIsToldAndLogged) {
    ExamCommands& page = commands(settings());
    // One worklist server plus two archives, in that order, so index 1 below is the archive that
    // answers and index 2 the closed port.
    ASSERT_EQ(controls_.itemCount(id(PatientId::Server)), 3);
    EXPECT_EQ(controls_.itemText(id(PatientId::Server), 0), "Worklist " + orthanc->address());

    controls_.setSelectedIndex(id(PatientId::Server), 1);
    page.testServer();
    EXPECT_EQ(status(), "Archive " + orthanc->address() + " answers");
    EXPECT_TRUE(controls_.isEnabled(id(PatientId::TestServer)));

    controls_.setSelectedIndex(id(PatientId::Server), 2);
    page.testServer();
    EXPECT_NE(status().find("refused the connection"), std::string::npos) << status();
    // A failure is written to the log in the same words as the status line.
    EXPECT_EQ(log_.lines().back(), status());
}

TEST_F(ExamCommandsTest, ARefusedImageIsShownWithItsReasonAndOnlyItIsSentAgain) {
    std::string error;
    std::unique_ptr<archive::OutboundQueue> queue =
        archive::OutboundQueue::open(folder->path() / "outbound.sqlite", &error);
    ASSERT_TRUE(queue) << error;
    // Serves only as the destination's key in the queue. No sender runs in this test, so nothing
    // has to listen at this address.
    const std::string archive = "ARCHIVE@127.0.0.1:104";
    ASSERT_EQ(queue->enqueue({"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.1"}, "/studies/1/IMG1.dcm", {archive}, 100), "");
    ASSERT_EQ(queue->enqueue({"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.2"}, "/studies/1/IMG2.dcm", {archive}, 200), "");
    // Fails the first image only. The enqueue times 100 and 200 put the second image on top, so
    // the failed one is shown in row 1.
    ASSERT_TRUE(queue->markFailed("1.2.3.1", archive, "Refused: out of resources"));

    ExamCommands& page = commands(settings(), queue.get());
    ASSERT_EQ(view_.images.size(), 2u);
    EXPECT_EQ(view_.images[0], (std::vector<std::string>{"IMG2.dcm", archive, "stored", ""}));  // newest first
    EXPECT_EQ(view_.images[1], (std::vector<std::string>{"IMG1.dcm", archive, "failed", "Refused: out of resources"}));

    // Row 0 is the image still waiting to be sent, so the retry is refused and the sender is not
    // woken.
    view_.imageRow = 0;
    page.retryImage();
    EXPECT_EQ(status(), "Only an image that failed is sent again");
    EXPECT_EQ(wakes_, 0);

    view_.imageRow = 1;
    page.retryImage();
    EXPECT_EQ(wakes_, 1);
    // The retry refreshes the table itself; the test does not ask for it. The queue's own record
    // is checked next, so a change to the display alone would not pass.
    EXPECT_EQ(view_.images[1][2], "stored");
    EXPECT_EQ(queue->find("1.2.3.1", archive)->state, archive::OutboundState::Stored);
}

}  // namespace
}  // namespace ostrel::exam
