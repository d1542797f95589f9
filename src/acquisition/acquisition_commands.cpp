/*
 * Drives the Acquisition page: sets its starting values, arms one exposure, resets the panel and
 * changes the image folder. The settings live in the console model and are changed here by copying
 * them, editing the copy and storing it back. Arming runs in a fixed order: the refusal checks,
 * the register words, the pending exposure, and last the ready command. Reset drops the pending
 * exposure, which lets a later press arm again.
 */
#include "acquisition_commands.h"

#include "arming_checks.h"
#include "arming_refusal.h"
#include "context_codec.h"
#include "control_ids.h"
#include "data_paths.h"
#include "drive_paths.h"
#include "file_io.h"
#include "receive_progress.h"

namespace ostrel::acquisition {

namespace {
// The four characters C:\\ ; the drive mapper skips the empty name between the two backslashes.
constexpr const char* kInitialImageFolder = "C:\\\\";
constexpr const char* kDriveCRoot = "C:\\";
constexpr const char* kInitialFileName = "newimage.raw";
}  // namespace

// An empty folder comes back empty, which also keeps back() and front() off an empty string. The
// first character picks the separator: "C:\Patients" becomes "C:\Patients\", while "/data/img"
// becomes "/data/img/".
std::string withClosingSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') {
        return folder;
    }
    return folder + (folder.front() == '/' ? "/" : "\\");
}

AcquisitionCommands::AcquisitionCommands(ConsoleContext& ctx, FrameBuffers& frames, DisplayOperations& display)
    : ctx_(ctx), frames_(frames), display_(display) {}

ControlAccess& AcquisitionCommands::controls() {
    return ctx_.acquisitionControls();
}

template <class Change>
void AcquisitionCommands::changeSettings(Change change) {
    // The whole settings record is stored back, so the edit starts from the current one; starting
    // from a fresh record would wipe the fields the caller does not touch. The change runs before
    // this returns, so callers may capture locals by reference.
    AcquisitionSettings settings = model().acquisitionSettings();
    change(settings);
    model().setAcquisitionSettings(settings);
}

void AcquisitionCommands::setRotationIndex(int index) {
    changeSettings([index](AcquisitionSettings& s) { s.rotationIndex = index; });
}

void AcquisitionCommands::initialisePage() {
    setRotationIndex(0);
    frames_.displayReady = true;
    registers::ContextCodec codec(ctx_);
    codec->ShowRegisterWord(registers::Register::ReadyCommand, ctx_.state.registerSet.ReadyCommand);
    changeSettings([](AcquisitionSettings& s) { s.normalization = kFactoryNormalization; });
    frames_.allocate();
    controls().setValue(id(AcquisitionId::Progress), 0);
    display_.buildDisplayFrame(kWholeFrameBand, 0);
    changeSettings([](AcquisitionSettings& s) {
        s.imageFolder = kInitialImageFolder;
        s.fileName = kInitialFileName;
    });
    changeSettings([](AcquisitionSettings& s) {
        s.gainCorrection = true;
        s.offsetCorrection = true;
        s.badPixelCorrection = true;
        s.fullLoadImage = true;
    });
    platform::createFolder(ctx_.drives.toHost(platform::kDataFolder));
    platform::createFolder(ctx_.drives.toHost(platform::kCalibrationFolder));
}

void AcquisitionCommands::acquisition(ArmingOrder order) {
    // BehindPending passes this test, so the start-up sequence can arm a second exposure while the
    // first is pending.
    if (ctx_.state.exposure.armed() && order != ArmingOrder::BehindPending) {
        return;  // one exposure per press
    }
    // The panel test comes first, and the file and calibration checks run only when it passes.
    // Both come before any send, so a refused press leaves the registers, capture mode and pending
    // exposure as they were.
    if (refusedWithoutPanel(ctx_, "Acquisition") || refusedByChecks()) {
        return;
    }
    registers::ContextCodec codec(ctx_);
    const RegisterWords words = codec->CollectRegisterWords(0);
    const int unit = ctx_.state.unitId;
    codec->SendRegisterWords(unit, words);
    ctx_.state.captureMode = CaptureMode::Acquisition;
    const ReadyCommandFields ready = codec->ReadReadyCommand();
    controls().setValue(id(AcquisitionId::Progress), 0);
    // Arm before sending the ready command: a frame that arrives with no arming pending is handled
    // by captureMode alone.
    ctx_.state.exposure.arm(CaptureMode::Acquisition);
    codec->SendReadyCommand(unit, ready);
    ctx_.log.addLog("Ready On");
}

bool AcquisitionCommands::refusedByChecks() {
    const FrameSettings settings = model().frameSettings();
    calibration::AcquisitionPlan plan;
    plan.imageFolder = settings.imageFolder;
    plan.fileName = settings.fileName;
    plan.pattern = settings.pattern;
    plan.gainCorrection = settings.gainCorrection;
    plan.offsetCorrection = settings.offsetCorrection;
    plan.badPixelCorrection = settings.bpmCorrection;

    // Both checks run even when the first finds problems, so the operator sees them all at once.
    std::vector<std::string> problems = calibration::imageFileProblems(ctx_.drives, plan);
    const calibration::CalibrationServices services{ctx_.drives, ctx_.messages, ctx_.log};
    for (std::string& problem : calibration::calibrationProblems(services, plan)) {
        problems.push_back(std::move(problem));
    }
    if (problems.empty()) {
        return false;
    }
    std::string row = "Acquisition not armed:";
    for (const std::string& problem : problems) {
        row += " " + problem;
    }
    ctx_.log.addLog(row);
    ctx_.messages.messageBox({calibration::acquisitionRefusalText(problems)});
    return true;
}

void AcquisitionCommands::reset() {
    // With a negative unit id nothing is sent or logged, and a pending arming stays.
    if (ctx_.state.unitId < 0) {
        return;
    }
    ctx_.link.resetVision(ctx_.state.unitId);
    ctx_.log.addLog("Unit Reset");
    // The operator's way out of an arming the panel will not answer: a frame that still comes is handled in
    // CaptureMode, as one with no arming pending is.
    ctx_.state.exposure.clear();
}

void AcquisitionCommands::browse() {
    const std::optional<std::string> folder =
        ctx_.messages.pickFolder("Folder Path..", ctx_.drives.toHost(kDriveCRoot).string());
    // A cancelled or empty choice keeps the current folder.
    if (!folder || folder->empty()) {
        return;
    }
    // The operator knows the folder by its drive form (C:\Patients\), and the saved file's path is shown and
    // logged in that form; only a folder outside every drive keeps its host path.
    const std::string chosen = withClosingSeparator(ctx_.drives.toLogical(*folder).value_or(*folder));
    changeSettings([&chosen](AcquisitionSettings& s) { s.imageFolder = chosen; });
    controls().setText(id(AcquisitionId::ImageFolder), chosen);
}

void AcquisitionCommands::Normalization() {
    // Build first, so that the paint shows the rebuilt frame.
    display_.buildDisplayFrame(kWholeFrameBand, 0);
    display_.paintDisplay();
}

}  // namespace ostrel::acquisition
