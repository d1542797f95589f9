#pragma once
// The Patient page's commands, without widgets: the worklist asked off the UI thread, a patient picked or typed
// into the exam the model holds (every arming takes it), the servers tested, and each kept image's way to the
// archives shown and, when an archive refused it, sent again at the operator's word.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "archive_settings.h"
#include "console_model.h"
#include "control_access.h"
#include "event_log.h"
#include "exam.h"
#include "outbound_queue.h"
#include "performed_step.h"
#include "worklist.h"

namespace ostrel::exam {

// The page's two tables, as rows of texts in the columns below.
class PatientView {
public:
    virtual ~PatientView() = default;
    virtual void showWorklist(const std::vector<std::vector<std::string>>& rows) = 0;
    virtual int selectedWorklistRow() const = 0;  // -1: none
    virtual void showImages(const std::vector<std::vector<std::string>>& rows) = 0;
    virtual int selectedImageRow() const = 0;
};

inline constexpr const char* kWorklistColumns[] = {"Patient Name", "Patient ID", "Birth Date", "Sex",
                                                   "Accession",    "Procedure",  "Scheduled"};
inline constexpr const char* kImageColumns[] = {"Image", "Archive", "State", "Reason"};

// Runs `work` on another thread, then `then` on the caller's (UI) thread; `then` is dropped when the console goes
// first. Neither may be empty.
using BackgroundRunner = std::function<void(std::function<void()> work, std::function<void()> then)>;

struct ExamCommandsSetup {
    platform::ArchiveSettings settings;
    // The queue as the UI thread reads it (null: no archives configured or it could not be opened).
    archive::OutboundQueue* queue = nullptr;
    // Wakes the sender after an operator's retry.
    std::function<void()> wakeSender;
    // Seconds since the epoch, and the local date and time as YYYYMMDD and YYYYMMDDHHMMSS.
    std::function<std::int64_t()> now;
    std::function<std::string()> today;
    std::function<std::string()> timestamp;
    // The images an exam's series holds so far, for its performed procedure step (read off the UI thread).
    std::function<std::vector<archive::InstanceRef>(const ExamRecord&)> examImages;
    std::string uidRoot;            // empty: the default root
    std::size_t imagesShown = 200;  // the newest rows of the queue
};

class ExamCommands {
public:
    ExamCommands(ConsoleModel& model, ControlAccess& controls, PatientView& view, EventLog& log,
                 BackgroundRunner background, ExamCommandsSetup setup);
    ~ExamCommands() { *alive_ = false; }
    ExamCommands(const ExamCommands&) = delete;
    ExamCommands& operator=(const ExamCommands&) = delete;

    // Fills the server list and shows the exam and the images.
    void initialisePage();

    void queryWorklist();
    void pickPatient();
    void startUnscheduled();
    void endExam();
    void testServer();
    void retryImage();
    // Reads the queue again (the sender changed it, or an image was queued).
    void refreshImages();

    // One line for the main window.
    std::string examSummary() const { return exam_.summary(); }
    const std::vector<archive::WorklistEntry>& worklist() const { return entries_; }

private:
    struct Server {
        std::string role;
        platform::ServerAddress address;
    };
    void beginExam(ExamPatient patient, bool scheduled);
    // The performed procedure step of the exam just begun, and its end, at the worklist server when it takes them.
    void startPerformedStep();
    void endPerformedStep(const ExamRecord& exam);
    std::string stamp() const;  // the timestamp, empty without one
    void showExam();
    void showStatus(const std::string& text, bool logged);

    ConsoleModel& model_;
    ControlAccess& controls_;
    PatientView& view_;
    EventLog& log_;
    BackgroundRunner background_;
    ExamCommandsSetup setup_;
    Exam exam_;
    std::vector<Server> servers_;
    std::vector<archive::WorklistEntry> entries_;
    std::vector<archive::OutboundItem> images_;
    bool querying_ = false;
    struct Step {
        std::string uid;
        std::shared_future<bool> created;  // true once the server holds the step; its end waits for this
    };
    Step step_;
    // False once the commands are gone: work that finishes later has nobody to tell.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel::exam
