#pragma once
// The console window: the image view, the pixel readout, the event log, the
// tabbed pages and the register buttons; it owns all console state and runs
// the start-up sequence that brings the panel into service.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QDialog>

#include "archive_settings.h"
#include "bright_list_holder.h"
#include "calibration_settings.h"
#include "capture_completion.h"
#include "console_context.h"
#include "display_controller.h"
#include "drive_paths.h"
#include "frame.h"
#include "frame_stage.h"
#include "output_settings.h"

class QTableWidget;

namespace ostrel {

class CAcquisition;
class CCalibration;
class CLOGIN;
class CSetting;
class ExamSummaryLabel;
class PatientPage;
class ConsoleEventTargets;
class DetectorEventHandler;
class EventBridge;
class EventLogList;
class FrameWorker;
class ImageReception;
class UiThreadCalls;
class UiThreadDisplay;
class UiThreadLog;
class UiThreadMessages;
class TabControl;
class TemplateWidget;
namespace archive {
class OutboundQueue;
class OutboundWorker;
}  // namespace archive
namespace exam {
class StudyStore;
}  // namespace exam
namespace calibration {
class FramesPerCaptureFile;
}  // namespace calibration
namespace correction {
class FileFlusher;
class RecoveryFolder;
}  // namespace correction
namespace platform {
class BackgroundTasks;
class RotatingLogFile;
}  // namespace platform
namespace registers {
class RegisterCommands;
class RegisterProfiles;
}  // namespace registers

struct ConsoleServices {
    LinkApi& link;
    platform::MessageService& messages;
    platform::DrivePaths drives;
    std::string linkPassword;
    std::string adminPasswordHash = {};              // empty: no administrator login succeeds
    platform::OutputSettings output = {};            // raw only by default
    std::filesystem::path logFile = {};              // every log row is also appended here; empty: the list only
    platform::ArchiveSettings archive = {};          // the worklist and the archives; none by default
    std::filesystem::path outboundQueueFile = {};    // the images waiting for the archives; empty: none are sent
    platform::CalibrationSettings calibration = {};  // one frame per capture, nearest gain by default
    std::filesystem::path settingsFile = {};         // where a changed frames per capture is kept; empty: nowhere
};

class CDQDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDQDlg(ConsoleServices services, QWidget* parent = nullptr);
    ~CDQDlg() override;

    // The console's initialisation: pages, event log, buffer, link, then
    // Load Value, Connect, Initial and one Acquisition. Leaves the window
    // shown minimised.
    void startUp();

    void AddLog(const std::string& message);

    static constexpr const char* kQuitWhileReceivingText = "An image is being received. Quit anyway?";
    static constexpr const char* kQuitWhileArmedText = "The panel is ready for an exposure. Quit anyway?";

    ConsoleState& state() { return state_; }
    ConsoleContext& context() { return context_; }
    TemplateWidget& form() { return *form_; }
    CSetting* settingPage() const { return setting_; }
    CAcquisition* acquisitionPage() const { return acquisition_; }
    CCalibration* calibrationPage() const { return calibration_; }
    PatientPage* patientPage() const { return patient_; }
    // The RawFrame: the frame the picture shows.
    std::span<std::uint16_t> rawFrame() { return display_->rawFrame(); }
    // The bright list the operator sees, for whoever reloads it (the correction of acquired frames).
    calibration::BrightListHolder& brightListHolder() { return calibrationLink_; }
    QWidget* currentPage() const { return currentPage_; }
    CLOGIN& loginDialog() const { return *login_; }
    TabControl& tabs() const { return *tabs_; }
    void openAbout();
    // Times every frame stage and every step of the correction chain (qualification, profiling).
    void setTimingHooks(StageTimingHook stages,
                        std::function<void(std::string_view step, std::chrono::nanoseconds elapsed)> steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Which stages a complete frame goes through, by capture mode.
    void composeFrameStages();
    // The study store, the queue and its sender when an exam's images are to be kept and sent.
    void openArchiveRoad();
    void createTabs();
    void createPages();
    void switchPage(int index);
    void connectConsoleButtons();
    void mouseMovedOverConsole(QPoint position);
    // Over the image control itself: the pixel the picture shows there.
    void mouseMovedOverImage(QPoint at, const view::Viewport& viewport);
    // Asks first while the panel is armed or an image is arriving; false keeps the console running.
    bool mayQuit();
    void shutdown();

    ConsoleServices services_;
    ConsoleState state_;
    TemplateWidget* form_ = nullptr;
    std::unique_ptr<platform::RotatingLogFile> logFile_;  // outlives the list that writes to it
    std::unique_ptr<EventLogList> log_;
    ConsoleContext context_;
    acquisition::FrameBuffers picture_;  // the Acquisition page initialises it, the display builds into it
    std::unique_ptr<DisplayController> display_;
    // What the stages off the UI thread reach: the log, the boxes and the display, each call carried over to
    // this thread; a context of their own whose windows answer as empty pages.
    std::unique_ptr<UiThreadCalls> uiCalls_;
    std::unique_ptr<UiThreadLog> workerLog_;
    std::unique_ptr<UiThreadMessages> workerMessages_;
    std::unique_ptr<UiThreadDisplay> workerDisplay_;
    ConsoleState workerState_;
    std::unique_ptr<ConsoleContext> workerContext_;
    std::unique_ptr<ConsoleEventTargets> targets_;
    std::unique_ptr<correction::FileFlusher> flusher_;
    std::unique_ptr<correction::RecoveryFolder> recovery_;
    std::unique_ptr<FrameStage> correctionStage_;
    std::unique_ptr<FrameStage> pictureStage_;
    std::unique_ptr<FrameStage> saveStage_;
    std::unique_ptr<FrameStage> extraFormatsStage_;
    // Outlives the frame worker and the sender, which post to it; what it has not run when it goes is dropped.
    std::unique_ptr<platform::BackgroundTasks> background_;
    std::unique_ptr<exam::StudyStore> studyStore_;
    std::unique_ptr<archive::OutboundQueue> stageQueue_;  // the frame worker's connection
    std::unique_ptr<archive::OutboundQueue> pageQueue_;   // the Patient page's, on this thread
    std::unique_ptr<archive::OutboundWorker> sender_;
    std::unique_ptr<FrameStage> examStage_;
    std::unique_ptr<ExamSummaryLabel> examLabel_;
    std::unique_ptr<FrameStage> linearImageStage_;
    std::unique_ptr<FrameStage> displayStage_;
    std::unique_ptr<FrameStage> initialisationStage_;
    calibration::CalibrationPageLink calibrationLink_;
    std::unique_ptr<calibration::FramesPerCaptureFile> framesPerCaptureFile_;
    std::unique_ptr<FrameStage> brightStoreStage_;
    std::unique_ptr<FrameStage> darkStoreStage_;
    FrameStages stages_;
    std::unique_ptr<FrameWorker> worker_;
    std::unique_ptr<ImageReception> reception_;
    std::unique_ptr<DetectorEventHandler> handler_;
    std::unique_ptr<EventBridge> bridge_;
    std::unique_ptr<registers::RegisterCommands> registerCommands_;
    std::unique_ptr<registers::RegisterProfiles> profiles_;
    std::unique_ptr<CLOGIN> login_;
    TabControl* tabs_ = nullptr;
    CSetting* setting_ = nullptr;
    CAcquisition* acquisition_ = nullptr;
    CCalibration* calibration_ = nullptr;
    PatientPage* patient_ = nullptr;
    QWidget* currentPage_ = nullptr;
    bool shutDown_ = false;
};

}  // namespace ostrel
