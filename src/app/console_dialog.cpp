/*
 * Builds the console's main dialog and ties the detector link to the pages. The constructor sets
 * up log, display, archive queue, frame stages and the chain from EventBridge through
 * DetectorEventHandler to ImageReception; startUp then creates tabs and pages, opens the link and
 * arms the first acquisition if a panel is there. The interface thread works with context_, while
 * the stages of an acquired frame use workerContext_, whose log and messages go through uiCalls_.
 * Frames are handled by the stages appended for their capture mode. The destructor runs shutdown
 * first, then removes the pages while their context still exists.
 */
#include "console_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "about_dialog.h"
#include "acquisition_page.h"
#include "arming_buttons.h"
#include "artwork.h"
#include "background_tasks.h"
#include "calibration_page.h"
#include "calibration_stages.h"
#include "console_event_targets.h"
#include "control_ids.h"
#include "correction_stage.h"
#include "data_paths.h"
#include "detector_event_handler.h"
#include "dicom_peer.h"
#include "event_bridge.h"
#include "event_log_list.h"
#include "exam_stage.h"
#include "exam_summary_label.h"
#include "extra_formats_stage.h"
#include "file_flusher.h"
#include "frame_worker.h"
#include "frames_per_capture_file.h"
#include "host_network_adapters.h"
#include "image_reception.h"
#include "linear_image_stage.h"
#include "login_dialog.h"
#include "network_dialog.h"
#include "outbound_queue.h"
#include "outbound_worker.h"
#include "patient_page.h"
#include "picture_stage.h"
#include "pixel_readout.h"
#include "recovery_folder.h"
#include "register_commands.h"
#include "register_profiles.h"
#include "return_escape_filter.h"
#include "rotating_log_file.h"
#include "save_stage.h"
#include "setting_page.h"
#include "standard_stages.h"
#include "string_resources.h"
#include "study_store.h"
#include "tab_control.h"
#include "template_widget.h"
#include "ui_thread_services.h"

namespace ostrel {

namespace {
constexpr const char* kApplicationTitle = "Ostrel Master";

// switchPage indexes its array of pages by these values, so both must keep the same order. Image
// numbers are separate: tab 0 shows image 1, tab 1 image 3, tab 2 image 0 and tab 3 image 2.
enum TabIndex { kAcquisitionTab = 0, kCalibrationTab = 1, kSettingTab = 2, kPatientTab = 3, kTabCount = 4 };
// Images of the tab bitmap: 0 settings, 1 acquisition, 2 a record, 3 calibration.
constexpr int kSettingImage = 0;
constexpr int kAcquisitionImage = 1;
constexpr int kPatientImage = 2;
constexpr int kCalibrationImage = 3;

std::int64_t secondsNow() {
    return QDateTime::currentSecsSinceEpoch();
}

QTableWidget& eventLogOf(TemplateWidget& form) {
    return *form.controlAs<QTableWidget>(ConsoleId::EventLog);
}
}  // namespace

// Members are initialised in the order of their declaration, not of this list. form_ must
// therefore be declared before log_, and log_ before context_, which is built from *log_. Without
// a log file path logFile_ stays null.
CDQDlg::CDQDlg(ConsoleServices services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      form_(new TemplateWidget(TemplateId::Console, this)),
      logFile_(services_.logFile.empty() ? nullptr : std::make_unique<platform::RotatingLogFile>(services_.logFile)),
      log_(std::make_unique<EventLogList>(eventLogOf(*form_), services_.messages)),
      context_{state_, services_.link, services_.messages, services_.drives, *log_, services_.linkPassword},
      background_(std::make_unique<platform::BackgroundTasks>()),
      calibrationLink_(context_) {
    // The title bar is left without a close button; the Quit button, which asks mayQuit first,
    // ends the dialog.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    setFixedSize(form_->size());
    context_.attachControls(ControlsOf::Console, form_->controls());
    lockArmingButtons(context_);
    log_->copyRowsTo(logFile_.get());
    state_.model.setFramesPerCapture(services_.calibration.framesPerCapture);
    framesPerCaptureFile_ = std::make_unique<calibration::FramesPerCaptureFile>(context_, services_.settingsFile);

    // Mouse moves over the console's background update the readout here; the
    // image control takes its own (zoom, pan, window) and reports its moves
    // with the view they were made over.
    form_->setMouseTracking(true);
    form_->installEventFilter(this);
    QWidget* image = form_->control(ConsoleId::ImageView);
    display_ = std::make_unique<DisplayController>(context_, picture_, image);
    if (view::ImageInspector* inspector = display_->inspector()) {
        inspector->setMoveHandler(
            [this](QPoint at, const view::Viewport& viewport) { mouseMovedOverImage(at, viewport); });
        // Profile lengths in mm with the panel's pitch from the [Output] settings.
        inspector->setPixelPitchMm(services_.output.pixelPitchMm.value_or(0.0));
    }
    targets_ = std::make_unique<ConsoleEventTargets>(context_, *display_, [this] { return display_->rawFrame(); });
    // uiCalls_ comes first because the log, messages and display for the worker are built on it.
    // The worker's context shares the link and the drives with context_ but has its own
    // workerState_, so stages on the worker do not touch state_ through it.
    uiCalls_ = std::make_unique<UiThreadCalls>();
    workerLog_ = std::make_unique<UiThreadLog>(*uiCalls_, *log_);
    workerMessages_ = std::make_unique<UiThreadMessages>(*uiCalls_, services_.messages);
    workerDisplay_ = std::make_unique<UiThreadDisplay>(*uiCalls_, *display_);
    workerContext_ = std::make_unique<ConsoleContext>(workerState_, services_.link, *workerMessages_, services_.drives,
                                                      *workerLog_, std::string());
    examLabel_ = std::make_unique<ExamSummaryLabel>(state_.model, form_->controls());
    // Must run before composeFrameStages, which dereferences studyStore_ and hands stageQueue_ to
    // the exam stage.
    openArchiveRoad();
    composeFrameStages();
    worker_ = std::make_unique<FrameWorker>();
    reception_ = std::make_unique<ImageReception>(context_, *targets_, stages_, worker_->runner());
    handler_ = std::make_unique<DetectorEventHandler>(context_, *targets_, *targets_, *reception_);
    bridge_ = std::make_unique<EventBridge>(*handler_);
    registerCommands_ = std::make_unique<registers::RegisterCommands>(context_);
    profiles_ = std::make_unique<registers::RegisterProfiles>(context_);
    login_ = std::make_unique<CLOGIN>(context_, services_.adminPasswordHash, this);
    tabs_ = form_->controlAs<TabControl>(ConsoleId::Tabs);

    qApp->installEventFilter(new ReturnEscapeFilter(*this));
    connectConsoleButtons();
}

CDQDlg::~CDQDlg() {
    // Stops events, link and sender while everything they use still exists; if shutdown has
    // already run, this call does nothing.
    shutdown();
    state_.exposure.setSettingsSource(nullptr);
    // The pages refer to the console's context: they go before its members do.
    setting_ = nullptr;
    acquisition_ = nullptr;
    calibration_ = nullptr;
    patient_ = nullptr;
    calibrationLink_.attach(nullptr);
    currentPage_ = nullptr;
    // The display works on the image control inside form_, so it goes first.
    display_.reset();
    // Deleted here and not left to Qt, which would delete the children only in the base
    // destructor, after context_ is gone; the acquisition page still calls detachControls on it
    // when it is destroyed.
    delete form_;
    form_ = nullptr;
}

void CDQDlg::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    services_.messages.setApplicationTitle("");
    // Nothing may write into the buffers once they are gone: stop handing
    // events over, then close every connection and join the link's threads.
    bridge_->beginShutdown();
    services_.link.closeNetwork();
    // What is not sent yet stays queued for the next start.
    if (sender_) {
        sender_->stop();
    }
    // Released only after the link has been closed. clear alone would keep the memory allocated;
    // shrink_to_fit asks for it back.
    state_.acquisitionBuffer.clear();
    state_.acquisitionBuffer.shrink_to_fit();
}

// Appends the stages to each capture mode's chain, and the order of the appends matters. An
// acquired frame meets correction, picture, save, exam, then the extra formats and the linear
// image if they are configured, and the display last. Bright and Dark frames have their store
// stage and the display.
void CDQDlg::composeFrameStages() {
    displayStage_ = std::make_unique<DisplayRefreshStage>(*display_);
    initialisationStage_ = std::make_unique<InitialisationDoneStage>(context_);
    // These two take context_, whereas the acquisition stages below take workerContext_; mixing
    // them up would let one thread work on the other's state.
    brightStoreStage_ = std::make_unique<calibration::BrightStoreStage>(context_, calibrationLink_);
    darkStoreStage_ = std::make_unique<calibration::DarkStoreStage>(context_, calibrationLink_);
    stages_.append(CaptureMode::Bright, *brightStoreStage_);
    stages_.append(CaptureMode::Dark, *darkStoreStage_);
    // The acquired frame's chain runs on the frame worker; the bright list it chooses from is the page's, on
    // this thread.
    flusher_ = std::make_unique<correction::FileFlusher>();
    recovery_ = std::make_unique<correction::RecoveryFolder>(*workerContext_, *flusher_);
    correctionStage_ = std::make_unique<correction::CorrectionStage>(
        *workerContext_, *workerDisplay_, calibrationLink_, *flusher_, *recovery_,
        [this](const std::function<void()>& work) { uiCalls_->call(work); });
    // The cast is valid because the object was created as a CorrectionStage just above;
    // setTimingHooks and the linear image stage count on the same.
    static_cast<correction::CorrectionStage&>(*correctionStage_)
        .setGainInterpolation(services_.calibration.linearGain ? calibration::GainInterpolation::Linear
                                                               : calibration::GainInterpolation::Nearest);
    saveStage_ = std::make_unique<correction::SaveStage>(*workerContext_, *flusher_, *recovery_);
    stages_.append(CaptureMode::Acquisition, *correctionStage_);
    // Built while the frame is saved; no later stage changes a pixel.
    pictureStage_ = std::make_unique<PictureStage>();
    stages_.append(CaptureMode::Acquisition, *pictureStage_);
    stages_.append(CaptureMode::Acquisition, *saveStage_);
    // After the raw save, which never waits for or depends on the study store.
    std::vector<std::string> archives;
    for (const platform::ServerAddress& archive : services_.archive.archives) {
        archives.push_back(archive.text());
    }
    // stageQueue_ is null when no archive is configured or the queue could not be opened. The
    // callback tests sender_ each time it runs, since there may be queues but no sender after a
    // failed start.
    examStage_ = std::make_unique<correction::ExamStage>(*workerContext_, *studyStore_, stageQueue_.get(),
                                                         std::move(archives), services_.output, [this] {
                                                             if (sender_) {
                                                                 sender_->wake();
                                                             }
                                                             background_->post([this] {
                                                                 // No page exists until startUp has run, and the
                                                                 // destructor clears the pointer again, so it is
                                                                 // tested when the task runs.
                                                                 if (patient_ != nullptr) {
                                                                     patient_->commands().refreshImages();
                                                                 }
                                                             });
                                                         });
    stages_.append(CaptureMode::Acquisition, *examStage_);
    if (services_.output.anyExtra()) {
        // The copies are written on their own thread; what went wrong is told on this one.
        auto post = [this](std::function<void()> report) {
            // A queued call returns at once and runs the report in this dialog's event loop; Qt
            // drops it if the dialog is destroyed first.
            QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
        };
        extraFormatsStage_ =
            std::make_unique<correction::ExtraFormatsStage>(*workerContext_, services_.output, std::move(post));
        stages_.append(CaptureMode::Acquisition, *extraFormatsStage_);
    }
    if (services_.output.anyLinear()) {
        // The linear image beside the saved one, written on its own thread as the extra formats are.
        auto post = [this](std::function<void()> report) {
            QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
        };
        linearImageStage_ = std::make_unique<correction::LinearImageStage>(
            *workerContext_, static_cast<correction::CorrectionStage&>(*correctionStage_), services_.output,
            std::move(post));
        stages_.append(CaptureMode::Acquisition, *linearImageStage_);
    }
    stages_.append(CaptureMode::Initialisation, *initialisationStage_);
    // One display stage serves all four modes. It is appended after the others so that the refresh
    // comes when their work on the frame is done.
    for (CaptureMode mode :
         {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark, CaptureMode::Initialisation}) {
        stages_.append(mode, *displayStage_);
    }
}

// Sets up what sends images to the archives. The study store is made in every case. Without an
// archive or a queue file there are no queues and no sender; if a queue cannot be opened the log
// says so and nothing is queued; otherwise the stage and the page each get a queue and the worker
// is started.
void CDQDlg::openArchiveRoad() {
    // The toolkit's own lines would only repeat, on the terminal, what the log tells in the console's words.
    archive::quietToolkitLog();
    studyStore_ = std::make_unique<exam::StudyStore>(services_.drives.toHost(platform::kStudiesFolder));
    for (const std::string& problem : services_.archive.problems) {
        log_->addLog(problem);
    }
    if (services_.archive.archives.empty() || services_.outboundQueueFile.empty()) {
        return;
    }
    std::string error;
    // The exam stage runs on the frame worker and the patient page does not, so each has its own
    // queue object over the same file; the sender is given only the path.
    stageQueue_ = archive::OutboundQueue::open(services_.outboundQueueFile, &error);
    if (stageQueue_) {
        // Tried only after the first open succeeded, so error still holds the first failure.
        pageQueue_ = archive::OutboundQueue::open(services_.outboundQueueFile, &error);
    }
    if (!stageQueue_ || !pageQueue_) {
        // pageQueue_ is already null on both ways here, so only the stage's queue has to be
        // dropped. Otherwise the exam stage would be given a queue that no sender empties.
        stageQueue_.reset();
        log_->addLog("Images are kept but not sent: the outbound queue " + services_.outboundQueueFile.string() +
                     " cannot be opened (" + error + ")");
        return;
    }
    archive::OutboundWorkerOptions options;
    options.queueFile = services_.outboundQueueFile;
    options.settings = services_.archive;
    options.now = secondsNow;
    options.changed = [this] {
        background_->post([this] {
            if (patient_ != nullptr) {
                patient_->commands().refreshImages();
            }
        });
    };
    options.log = [this](const std::string& line) { background_->post([this, line] { log_->addLog(line); }); };
    sender_ = std::make_unique<archive::OutboundWorker>(std::move(options));
    // start returns an empty text on success. After a failure the sender is dropped but both
    // queues stay open, so exams can still be queued.
    if (std::string problem = sender_->start(); !problem.empty()) {
        sender_.reset();
        log_->addLog("Images are kept but not sent: " + problem);
    }
}

void CDQDlg::setTimingHooks(StageTimingHook stages,
                            std::function<void(std::string_view step, std::chrono::nanoseconds elapsed)> steps) {
    stages_.setTimingHook(std::move(stages));
    static_cast<correction::CorrectionStage&>(*correctionStage_).setStepTimingHook(std::move(steps));
}

void CDQDlg::connectConsoleButtons() {
    auto onClick = [this](ConsoleId control, auto action) {
        if (auto* button = form_->controlAs<QAbstractButton>(control)) {
            connect(button, &QAbstractButton::clicked, this, action);
        }
    };
    onClick(ConsoleId::Quit, [this] {
        if (!mayQuit()) {
            return;
        }
        services_.messages.setApplicationTitle("");
        accept();
    });
    onClick(ConsoleId::ReadRegister, [this] { registerCommands_->readRegister(); });
    onClick(ConsoleId::WriteRegister, [this] { registerCommands_->writeRegister(); });
    onClick(ConsoleId::Default, [this] { registerCommands_->showDefaults(); });
    onClick(ConsoleId::SaveValue, [this] { profiles_->saveValue(); });
    onClick(ConsoleId::LoadValue, [this] { profiles_->loadValue(); });
    onClick(ConsoleId::Admin, [this] { login_->exec(); });
}

bool CDQDlg::mayQuit() {
    const ExposureState& exposure = state_.exposure;
    // Tested first, so an exposure that is both receiving and armed gets one question, about the
    // reception. Answering yes allows the quit.
    if (exposure.receiving()) {
        return services_.messages.askYesNo({kQuitWhileReceivingText});
    }
    // The panel may expose at any moment; its image would be lost with the console.
    if (exposure.armed()) {
        return services_.messages.askYesNo({kQuitWhileArmedText});
    }
    return true;
}

// The order counts: the pages must exist before their commands are used below, and the acquisition
// buffer has its full size before the link is given its handler.
void CDQDlg::startUp() {
    services_.messages.setApplicationTitle(kApplicationTitle);
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowIcon(applicationIcon());

    state_.registerSet = kFactoryRegisterWords;
    state_.captureMode = CaptureMode::Acquisition;

    createTabs();
    createPages();
    log_->setUpColumns();
    // Files are asked for by drive-form paths; the operator needs to know where drive C lives on this machine.
    log_->addLog("Drive C is " + services_.drives.driveRoot('C').string());
    // Settings that cannot be used are told once, before the first frame needs them.
    for (const std::string& problem : services_.output.problems) {
        AddLog(problem);
    }
    for (const std::string& problem : services_.calibration.problems) {
        AddLog(problem);
    }

    state_.acquisitionBuffer.assign(kFrameBufferBytes, 0);

    services_.link.initNetwork();
    services_.link.setHandler(&OnDetectorEvent);
    // -1 stands for no panel. The value is set before connect and Initial, and if it is still
    // negative after them the first acquisition is not armed.
    state_.unitId = -1;

    showMinimized();

    profiles_->loadValue();
    setting_->commands().connect();
    setting_->commands().Initial();
    // Initial has told the operator when no panel is connected; one box is enough.
    if (state_.unitId >= 0) {
        // The one place two armings queue on purpose: each frame is handled in the mode of its own arming.
        acquisition_->commands().acquisition(acquisition::ArmingOrder::BehindPending);
    }
}

void CDQDlg::createTabs() {
    tabs_->setImageList(tabImages());
    tabs_->insertTab(kAcquisitionTab, QStringLiteral("Acquisition"), kAcquisitionImage);
    tabs_->insertTab(kCalibrationTab, QStringLiteral("Calibration"), kCalibrationImage);
    tabs_->insertTab(kSettingTab, QStringLiteral("Setting"), kSettingImage);
    tabs_->insertTab(kPatientTab, QStringLiteral("Patient"), kPatientImage);
    // Connected after the tabs are inserted, so inserting them cannot call switchPage before the
    // pages exist.
    connect(tabs_, &TabControl::selectionChanged, this, &CDQDlg::switchPage);
}

void CDQDlg::createPages() {
    const QRect client = tabs_->rect();
    // In a tab control of 800 x 600 the page is 790 x 570 at (5, 25): 25 above for the tabs and 5
    // on the other three sides.
    const QRect pageRect(5, 25, client.width() - 10, client.height() - 30);

    setting_ = new CSetting(context_, tabs_);
    setting_->setGeometry(pageRect);
    setting_->hide();
    setting_->initialisePage();
    setting_->commands().setNetworkDialog([this](const std::string& address, const std::string& port) {
        const platform::HostNetworkAdapters adapters;
        CNetworkDlg dialog(services_.messages, adapters, this);
        return dialog.run(address, port);
    });

    acquisition_ = new CAcquisition(context_, *display_, picture_, tabs_);
    acquisition_->setGeometry(pageRect);
    acquisition_->initialisePage();
    acquisition_->show();
    currentPage_ = acquisition_;

    // Works on the same picture vector as the acquisition page, whose initialisePage has allocated
    // it by now.
    calibration_ = new CCalibration(context_, *display_, picture_.display, tabs_);
    // The store and correction stages were given this link in the constructor; from here on it
    // leads to the page's commands.
    calibrationLink_.attach(&calibration_->commands());
    calibration_->setGeometry(pageRect);
    calibration_->hide();
    calibration_->initialisePage();

    // Designated initialisers must follow the order of the members' declaration. queue is null
    // when there is no outbound queue.
    exam::ExamCommandsSetup setup{
        .settings = services_.archive,
        .queue = pageQueue_.get(),
        .wakeSender =
            [this] {
                if (sender_) {
                    sender_->wake();
                }
            },
        .now = secondsNow,
        .today = [] { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString(); },
        .timestamp =
            [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString(); },
        // A store of its own over the same folder: this runs on the page's threads, which may outlive studyStore_.
        .examImages = [root = services_.drives.toHost(platform::kStudiesFolder)](
                          const ExamRecord& exam) { return exam::StudyStore(root).seriesImages(exam); },
        .uidRoot = services_.output.uidRoot,
    };
    patient_ = new PatientPage(
        state_.model, *log_,
        [this](std::function<void()> work, std::function<void()> then) {
            background_->run(std::move(work), std::move(then));
        },
        std::move(setup), tabs_);
    patient_->setGeometry(pageRect);
    patient_->hide();
    patient_->initialisePage();
}

// An index outside the tabs, or a page not yet created, leaves no page shown and currentPage_
// null.
void CDQDlg::switchPage(int index) {
    if (currentPage_ != nullptr) {
        currentPage_->hide();
        currentPage_ = nullptr;
    }
    QWidget* pages[kTabCount] = {acquisition_, calibration_, setting_, patient_};
    if (index >= 0 && index < kTabCount && pages[index] != nullptr) {
        pages[index]->show();
        currentPage_ = pages[index];
    }
}

void CDQDlg::AddLog(const std::string& message) {
    log_->addLog(message);
}

void CDQDlg::openAbout() {
    AboutDialog about(this);
    about.exec();
}

void CDQDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QString text = QString::fromUtf8(loadString(StringId::AboutMenu).data(),
                                           static_cast<int>(loadString(StringId::AboutMenu).size()));
    if (!text.isEmpty()) {
        menu.addAction(text, this, &CDQDlg::openAbout);
        menu.exec(event->globalPos());
    }
}

void CDQDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        openAbout();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Only watches: the event goes on to the base class, so form_ still gets its mouse moves.
bool CDQDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::MouseMove) {
        mouseMovedOverConsole(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QDialog::eventFilter(watched, event);
}

void CDQDlg::mouseMovedOverConsole(QPoint position) {
    QWidget* image = form_->control(ConsoleId::ImageView);
    if (image == nullptr) {
        return;
    }
    const QRect r = image->geometry();
    // Right and bottom are one past the last pixel: left 10 and width 100 give 110, whereas
    // QRect::right() would give 109.
    const view::ImageRect rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    // The readout reads the RawFrame as the file bytes it also is (low byte first on this host).
    const std::span<const std::uint16_t> pixels = display_->rawFrame();
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size_bytes());
    const auto text = view::readoutForMouseMove(position.x(), position.y(), rect, state_.unitId, raw);
    // No text means that the readout keeps what it shows.
    if (text) {
        form_->controls().setText(id(ConsoleId::PixelReadout), *text);
    }
}

// Called by the image control for moves over itself, with the viewport in place of the control's
// rectangle, so zoom and pan are taken into account.
void CDQDlg::mouseMovedOverImage(QPoint at, const view::Viewport& viewport) {
    const std::span<const std::uint16_t> raw = display_->rawFrame();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size_bytes());
    const auto text = view::readoutForMouseMove(at.x(), at.y(), viewport, state_.unitId, bytes);
    if (text) {
        form_->controls().setText(id(ConsoleId::PixelReadout), *text);
    }
}

}  // namespace ostrel
