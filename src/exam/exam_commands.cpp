/*
 * Turns the Patient page's commands into a current exam, jobs for the DICOM servers and rows for
 * two tables. A picked or typed patient goes through beginExam, which replaces the exam, gives its
 * record to the console model and reports a performed procedure step; endExam takes the exam away
 * again and reports the step's end. Server calls run in the background runner's first closure,
 * which works on copies and fills a shared result, and the second closure shows that result on the
 * UI thread. Selected rows are used as indexes into `entries_` and `images_`, so vectors and
 * tables must keep the same order.
 */
#include "exam_commands.h"

#include <algorithm>
#include <utility>

#include "control_ids.h"
#include "dicom_peer.h"
#include "echo.h"

namespace ostrel::exam {
namespace {

constexpr int kSexUnknown = 0;
// Indexed by the selected row of the page's sex list, so the order here has to match that list:
// row 2 gives "M", and row 0 gives an empty text for unknown.
constexpr const char* kSexCodes[] = {"", "F", "M", "O"};

// Keeps hours and minutes only: date "20240131" with time "143000" gives "20240131 1430". A
// shorter time is kept whole, and an empty one adds no trailing space.
std::string scheduledText(const archive::WorklistEntry& entry) {
    std::string text = entry.scheduledDate;
    if (!entry.scheduledTime.empty()) {
        text += " " + entry.scheduledTime.substr(0, std::min<std::size_t>(entry.scheduledTime.size(), 4));
    }
    return text;
}

std::string procedureText(const archive::WorklistEntry& entry) {
    return entry.requestedProcedureDescription.empty() ? entry.scheduledStepDescription
                                                       : entry.requestedProcedureDescription;
}

// A timestamp "YYYYMMDDHHMMSS..." as the date and the time DICOM keeps apart.
struct StampParts {
    std::string date;
    std::string time;
};

// "20240131143005" gives the date "20240131" and the time "143005". The size check keeps substr(8)
// from throwing on a stamp shorter than eight characters; an empty stamp gives two empty parts.
StampParts splitStamp(const std::string& stamp) {
    return {stamp.substr(0, std::min<std::size_t>(8, stamp.size())), stamp.size() > 8 ? stamp.substr(8) : ""};
}

}  // namespace

// The parameter `setup` has been moved from once `setup_` is built, so the exam and the body read
// `setup_` instead. That relies on `setup_` being declared before `exam_` in the class.
ExamCommands::ExamCommands(ConsoleModel& model, ControlAccess& controls, PatientView& view, EventLog& log,
                           BackgroundRunner background, ExamCommandsSetup setup)
    : model_(model),
      controls_(controls),
      view_(view),
      log_(log),
      background_(std::move(background)),
      setup_(std::move(setup)),
      exam_(setup_.uidRoot) {
    // The order of `servers_` is the order of rows in the server list, and testServer finds the
    // server by that row; with a worklist server set, it is row 0.
    if (setup_.settings.worklist) {
        servers_.push_back({"Worklist", *setup_.settings.worklist});
    }
    for (const platform::ServerAddress& archive : setup_.settings.archives) {
        servers_.push_back({"Archive", archive});
    }
}

void ExamCommands::initialisePage() {
    const int serverList = id(PatientId::Server);
    // Emptied first, so a second call does not list the servers twice.
    while (controls_.itemCount(serverList) > 0) {
        controls_.removeItem(serverList, 0);
    }
    for (const Server& server : servers_) {
        controls_.insertItem(serverList, -1, server.role + " " + server.address.text());
    }
    controls_.setSelectedIndex(serverList, servers_.empty() ? -1 : 0);
    controls_.setEnabled(id(PatientId::TestServer), !servers_.empty());
    controls_.setEnabled(id(PatientId::Query), setup_.settings.worklist.has_value());
    controls_.setSelectedIndex(id(PatientId::Sex), kSexUnknown);
    std::vector<std::vector<std::string>> none;
    view_.showWorklist(none);
    if (!setup_.settings.worklist) {
        showStatus("No worklist server is set ([Archive] Worklist in console.ini): type the patient below", false);
    }
    showExam();
    refreshImages();
}

void ExamCommands::queryWorklist() {
    // One query at a time: the flag holds even for a call that does not come from the disabled
    // button.
    if (querying_ || !setup_.settings.worklist) {
        return;
    }
    querying_ = true;
    controls_.setEnabled(id(PatientId::Query), false);
    const archive::DicomPeer peer = archive::peerFromSettings(setup_.settings, *setup_.settings.worklist);
    const archive::WorklistQuery query{.stationAeTitle = setup_.settings.scheduledStation(),
                                       .date = setup_.today ? setup_.today() : std::string()};
    showStatus("Asking " + setup_.settings.worklist->text() + " for the patients scheduled today...", false);
    // Both closures share ownership of the result. The worker writes it and the UI closure reads
    // it only after the work is done, so it needs no lock.
    auto result = std::make_shared<archive::WorklistResult>();
    background_([peer, query, result] { *result = archive::queryWorklist(peer, query); },
                [this, alive = alive_, result] {
                    // `alive` is this closure's own share of the flag and can be read after the
                    // commands are destroyed. Nothing may be reached through `this` before the
                    // check.
                    if (!*alive) {
                        return;
                    }
                    // Reset before the result is looked at, so a failed query can be tried again.
                    querying_ = false;
                    controls_.setEnabled(id(PatientId::Query), true);
                    // On failure the earlier entries and their rows both stay, so a selected row
                    // still points at the right patient.
                    if (!result->result) {
                        showStatus(result->result.message, true);
                        return;
                    }
                    entries_ = std::move(result->entries);
                    std::vector<std::vector<std::string>> rows;
                    rows.reserve(entries_.size());
                    for (const archive::WorklistEntry& entry : entries_) {
                        // The seven texts follow the order of kWorklistColumns; a change to one
                        // needs the same change in the other.
                        rows.push_back({entry.patientName, entry.patientId, entry.patientBirthDate, entry.patientSex,
                                        entry.accessionNumber, procedureText(entry), scheduledText(entry)});
                    }
                    view_.showWorklist(rows);
                    showStatus(std::to_string(entries_.size()) +
                                   (entries_.size() == 1 ? " patient is" : " patients are") + " scheduled today",
                               false);
                });
}

void ExamCommands::pickPatient() {
    const int row = view_.selectedWorklistRow();
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) {
        showStatus("Select a patient in the worklist first", false);
        return;
    }
    beginExam(patientFromWorklist(entries_[static_cast<std::size_t>(row)]), true);
}

void ExamCommands::startUnscheduled() {
    ExamPatient patient;
    patient.patientName = controls_.text(id(PatientId::PatientName));
    patient.patientId = controls_.text(id(PatientId::PatientIdText));
    patient.birthDate = controls_.text(id(PatientId::BirthDate));
    const int sex = controls_.selectedIndex(id(PatientId::Sex));
    // Both "nothing selected" (-1) and a row beyond the table of codes become an empty sex instead
    // of an out-of-range read.
    patient.sex = sex > 0 && sex < static_cast<int>(std::size(kSexCodes)) ? kSexCodes[sex] : "";
    beginExam(std::move(patient), false);
}

// Builds the new exam aside and replaces the current one only when the patient is accepted. An
// exam under way is closed through endExam, so picking the next patient without ending the last
// one still reports the end of its step.
void ExamCommands::beginExam(ExamPatient patient, bool scheduled) {
    // A patient that cannot be written leaves the exam under way as it is.
    Exam next(setup_.uidRoot);
    const std::string problem = next.begin(std::move(patient), scheduled, stamp());
    if (!problem.empty()) {
        showStatus(problem, false);
        return;
    }
    // Must come before the assignment below: endExam reads the old exam from `exam_` and its step
    // from `step_`, and both are overwritten afterwards.
    if (exam_.active()) {
        endExam();
    }
    exam_ = std::move(next);
    model_.setExam(exam_.record());
    log_.addLog("Exam started: " + exam_.summary());
    showStatus("Every exposure now belongs to this exam", false);
    showExam();
    startPerformedStep();
}

void ExamCommands::endExam() {
    if (!exam_.active()) {
        return;
    }
    // The summary and the record are copied before end(), because record() gives nothing once no
    // exam is active, and the step's end still needs the old patient and series.
    const std::string summary = exam_.summary();
    const ExamRecord ended = *exam_.record();
    exam_.end();
    model_.setExam(std::nullopt);
    log_.addLog("Exam ended: " + summary);
    showStatus("Exposures are saved as before, outside any exam", false);
    showExam();
    endPerformedStep(ended);
}

// Needs an active exam, since the record is used without a check. It returns at once; the server
// is asked in the background and a refusal does not stop the exam.
void ExamCommands::startPerformedStep() {
    // Cleared first, so that each early return leaves an empty UID, which tells endPerformedStep
    // there is nothing to end.
    step_ = {};
    if (!setup_.settings.worklist) {
        return;
    }
    const std::optional<ExamRecord> exam = exam_.record();
    const StampParts started = splitStamp(stamp());
    archive::PerformedStep step;
    step.sopInstanceUid = freshUid(setup_.uidRoot);
    step.patientName = exam->patientName;
    step.patientId = exam->patientId;
    step.birthDate = exam->birthDate;
    step.sex = exam->sex;
    step.accessionNumber = exam->accessionNumber;
    step.studyInstanceUid = exam->studyInstanceUid;
    step.requestedProcedureDescription = exam->requestedProcedure;
    step.stationAeTitle = setup_.settings.localAeTitle;
    step.startDate = started.date;
    step.startTime = started.time;
    if (step.sopInstanceUid.empty()) {
        return;
    }
    // Held by a shared pointer because a promise can only be moved, while the std::function the
    // runner takes needs a closure that can be copied.
    auto created = std::make_shared<std::promise<bool>>();
    // Set before the job is handed over, so an exam ended right away already has a future to wait
    // for.
    step_ = {step.sopInstanceUid, created->get_future().share()};
    const archive::DicomPeer peer = archive::peerFromSettings(setup_.settings, *setup_.settings.worklist);
    auto result = std::make_shared<archive::PerformedStepResult>();
    background_(
        [peer, step, created, result] {
            *result = archive::createPerformedStep(peer, step);
            // True needs both a good result and a server that offers the service. With an ok
            // result but no offer the value is false, and the end is not sent.
            created->set_value(result->result.ok && result->offered);
        },
        [this, alive = alive_, result] {
            if (*alive && !result->result.ok) {
                showStatus(result->result.message, true);
            }
        });
}

// Takes the ended exam's record as an argument because `exam_` is already cleared here and may
// hold the next patient by the time the job runs.
void ExamCommands::endPerformedStep(const ExamRecord& exam) {
    if (step_.uid.empty() || !setup_.settings.worklist) {
        return;
    }
    // Taking the step out leaves `step_` empty, so the same step is not ended twice.
    const Step step = std::exchange(step_, {});
    const archive::DicomPeer peer = archive::peerFromSettings(setup_.settings, *setup_.settings.worklist);
    // Read now and not in the job, so waiting for the server does not move the end time.
    const StampParts ended = splitStamp(stamp());
    auto images = setup_.examImages;
    auto result = std::make_shared<archive::PerformedStepResult>();
    // The wait for the step's creation blocks this worker, not the UI. The runner must let the
    // creating job, handed over earlier, finish meanwhile, either by running jobs in order or side
    // by side.
    background_(
        [peer, step, exam, ended, images, result] {
            // The end follows the start on the wire; a step the server never took has no end to tell.
            if (!step.created.get()) {
                *result = {{true, {}}, false};
                return;
            }
            // The images decide how the step ends: none, or no `examImages` function, makes it
            // Discontinued, while a single stored image is enough for Completed.
            const std::vector<archive::InstanceRef> made = images ? images(exam) : std::vector<archive::InstanceRef>();
            *result = archive::endPerformedStep(
                peer, step.uid, made.empty() ? archive::StepEnd::Discontinued : archive::StepEnd::Completed, ended.date,
                ended.time, exam.seriesInstanceUid, made);
        },
        [this, alive = alive_, result] {
            if (*alive && !result->result.ok) {
                showStatus(result->result.message, true);
            }
        });
}

void ExamCommands::testServer() {
    const int index = controls_.selectedIndex(id(PatientId::Server));
    if (index < 0 || static_cast<std::size_t>(index) >= servers_.size()) {
        return;
    }
    // A copy, so the closures do not depend on `servers_` or on the selection, which may change
    // during the test.
    const Server server = servers_[static_cast<std::size_t>(index)];
    const archive::DicomPeer peer = archive::peerFromSettings(setup_.settings, server.address);
    controls_.setEnabled(id(PatientId::TestServer), false);
    showStatus("Testing " + server.address.text() + "...", false);
    auto result = std::make_shared<archive::PeerResult>();
    background_([peer, result] { *result = archive::echoServer(peer); },
                [this, alive = alive_, result, server] {
                    if (!*alive) {
                        return;
                    }
                    controls_.setEnabled(id(PatientId::TestServer), true);
                    showStatus(result->ok ? server.role + " " + server.address.text() + " answers" : result->message,
                               !result->ok);
                });
}

void ExamCommands::retryImage() {
    const int row = view_.selectedImageRow();
    if (row < 0 || static_cast<std::size_t>(row) >= images_.size() || setup_.queue == nullptr) {
        showStatus("Select an image that failed first", false);
        return;
    }
    // A reference into `images_`, valid only until refreshImages rebuilds that vector; the log
    // line below therefore has to come before the refresh.
    const archive::OutboundItem& item = images_[static_cast<std::size_t>(row)];
    if (!setup_.queue->retry(item.instance.sopInstanceUid, item.archive, setup_.now ? setup_.now() : 0)) {
        showStatus("Only an image that failed is sent again", false);
        return;
    }
    log_.addLog("Sending " + item.file.filename().string() + " to " + item.archive + " again");
    // Woken after the queue has accepted the retry, so the sender finds the item waiting.
    if (setup_.wakeSender) {
        setup_.wakeSender();
    }
    refreshImages();
}

// Rebuilds `images_` and the table from the queue in one go, which keeps the row numbers
// retryImage relies on in step. Without a queue both end up empty.
void ExamCommands::refreshImages() {
    images_.clear();
    if (setup_.queue != nullptr) {
        images_ = setup_.queue->all();
    }
    // The newest first: what the operator just exposed is at the top.
    std::stable_sort(
        images_.begin(), images_.end(),
        [](const archive::OutboundItem& a, const archive::OutboundItem& b) { return a.queuedAt > b.queuedAt; });
    // Cutting after the sort drops the oldest: of 250 items with 200 shown, the 50 queued first
    // are left out. Items with equal times keep the queue's order.
    if (images_.size() > setup_.imagesShown) {
        images_.resize(setup_.imagesShown);
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(images_.size());
    for (const archive::OutboundItem& item : images_) {
        rows.push_back(
            {item.file.filename().string(), item.archive, std::string(archive::stateName(item.state)), item.reason});
    }
    view_.showImages(rows);
}

std::string ExamCommands::stamp() const {
    return setup_.timestamp ? setup_.timestamp() : std::string();
}

void ExamCommands::showExam() {
    controls_.setText(id(PatientId::CurrentExam), exam_.active() ? "Exam: " + exam_.summary() : "No exam");
    controls_.setEnabled(id(PatientId::EndExam), exam_.active());
}

// The text goes to the page in either case. `logged` is passed as true for failures of server
// jobs, while hints to the operator stay out of the log.
void ExamCommands::showStatus(const std::string& text, bool logged) {
    controls_.setText(id(PatientId::Status), text);
    if (logged) {
        log_.addLog(text);
    }
}

}  // namespace ostrel::exam
