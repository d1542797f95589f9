/*
 * Drives a console session against a simulated panel and turns the outcome into Markdown sections
 * and fault rows. setUp() must succeed first: it builds the drive, starts the simulator, writes
 * the panel file and opens the console. Throughput then times saved frames, while the soak and
 * each fault row go through acquireChecked(), which compares a saved file with a frame calculated
 * separately. The link's counters, set against the simulator's, show when no frame is still under
 * way. A fault row photographs the folders before the fault and compares them afterwards, then
 * asks for one more good frame.
 */
#include "qualification_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "acquisition_page.h"
#include "calibration_page.h"
#include "control_ids.h"
#include "panel_registers.h"
#include "process_figures.h"
#include "template_widget.h"

namespace ostrel::qualify {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Used to predict frames in lastRequest(). startSimulator() sends the scene as literal text, so a
// change here needs the same change there, or the comparisons will fail.
constexpr sim::Scene kScene = sim::Scene::Phantom;
constexpr double kDose = 9000.0;
// Limits one acquisition, and also the wait for outstanding frames in settle().
constexpr Millis kFrameLimit = 60s;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Runs a program and waits for it, at most `limit`; true when it exited with 0.
bool runChild(const std::vector<std::string>& args, Millis limit, const fs::path& log) {
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // The child sends both output streams to the end of the log. If the log cannot be opened,
        // it runs with the inherited streams.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        // execv does not search PATH, so the first argument must be a path to the program. It
        // returns only on failure; _exit then ends the child without flushing stdio buffers copied
        // from the parent, and 127 makes the parent report failure.
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto end = Clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop can watch the limit,
    // looking every 20 ms.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            // Waits once more after the kill so that the child is reaped and leaves no zombie.
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fingerprint of a file's bytes for telling whether it changed between two snapshots. A file
// that cannot be opened yields the starting value, the same as an empty one.
std::uint64_t contentHash(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t hash = 1469598103934665603ull;
    // The last block is usually short: read() then fails, but gcount() still tells how many bytes
    // came in, and they must be hashed too.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) * 1099511628211ull;
        }
    }
    return hash;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        out += (out.empty() ? "" : separator) + p;
    }
    return out;
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings out errors, such as a full disk, that would otherwise show
    // up only when the stream closes.
    return static_cast<bool>(out.flush());
}

}  // namespace

// driveC_ is built from options_, and drives_ from driveC_. Members are initialised in the order
// of their declaration, so the class must keep them in that order.
QualificationRun::QualificationRun(RunOptions options)
    : options_(std::move(options)), driveC_(options_.workFolder / "C"), drives_(driveC_) {}

// The console is closed before the panel it is connected to is stopped.
QualificationRun::~QualificationRun() {
    session_.reset();
    simulator_.stop();
}

bool QualificationRun::startSimulator(std::string* error) {
    sim::SimulatorProcessOptions o;
    o.program = options_.simulator;
    o.passwordFile = options_.workFolder / "panel-password";
    o.logFile = options_.workFolder / "simulator.log";
    o.seed = options_.seed;
    // After the first start this holds the port in use, and a restart asks for the same one
    // because the panel file already names it.
    o.port = panelPort_;
    // The panel comes back on the same port; the old socket may linger a moment.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (simulator_.start(o, error)) {
            panelPort_ = simulator_.port();
            // The link's counters carry on across a simulator restart. This records where they
            // stood, so settle() can compare the frames since then with the new simulator's own
            // count.
            framesAtStart_ = link_.completedFrames() + link_.failedFrames();
            return simulator_.control("scene phantom") && simulator_.control("dose " + std::to_string(int(kDose)));
        }
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

// The order matters: the simulator needs the password file, the panel file needs the simulator's
// port, and the console needs the panel file and the calibration set. On failure `error` holds the
// message for the user.
bool QualificationRun::setUp(std::string* error) {
    std::error_code ec;
    fs::create_directories(driveC_, ec);
    {
        const fs::path password = options_.workFolder / "panel-password";
        const int fd = open(password.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string text = "9974\n";
        const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) {
            close(fd);
        }
        if (!written) {
            *error = "cannot write the panel password file";
            return false;
        }
    }
    // The calibration set is made with the same seed as the simulator and the expected frames;
    // with different seeds the corrected images would not agree.
    if (!runChild({options_.calibrationTool.string(), driveC_.string(), std::to_string(options_.seed)}, 300s,
                  options_.workFolder / "calibration.log")) {
        *error = "the calibration set could not be laid down (see calibration.log)";
        return false;
    }
    if (!startSimulator(error)) {
        return false;
    }
    const fs::path calibration = driveC_ / "DR_DATA" / "Calibration_data";
    std::ostringstream ini;
    // The port is known only once the simulator runs, which is why this file is written after the
    // start.
    ini << "[Ostrel_Config]\r\nDR_PANEL_IP=127.0.0.1\r\nDR_PANEL_PORT=" << panelPort_
        << "\r\nDETECTOR_READYTIME=1500\r\n"
        << "GateMode=1342177383\r\nGateTimingValue=10485790\r\nGeteTiming=163840001\r\nReadyTiming=262144200\r\n"
        << "ELTiming=-2146827288\r\nChargeTiming=263996\r\nIRCustom=65536000\r\nOption=0\r\n";
    if (!writeText(driveC_ / "DR_DATA" / "calibrationsource.txt", "C:\\DR_DATA\\Calibration_data\r\n") ||
        !writeText(calibration / "Ostrel.ini", ini.str())) {
        *error = "cannot write the panel file";
        return false;
    }
    // The expected frames must be ready before the first checked acquisition; they read the
    // calibration from the same drive as the console.
    expected_ = std::make_unique<ExpectedFrames>(drives_, 1);
    expected_->builder().prepare(options_.seed);
    session_ = std::make_unique<ConsoleSession>(link_, messages_, drives_);
    if (!session_->open(error)) {
        return false;
    }
    if (!settle()) {
        *error = "the start-up frames did not all arrive";
        return false;
    }
    return true;
}

// Waits until the link has dealt with as many frames as the simulator has announced since its
// start. If the link stood at 120 then and the simulator reports 3, the wait ends at 123. Failed
// frames count too, as they will not arrive any more. Without an answer from the simulator the
// wait runs to its limit.
bool QualificationRun::settle() {
    const bool done = pumpUntil(
        [&] {
            const auto ready = simulator_.stat("ready");
            return ready && link_.completedFrames() + link_.failedFrames() - framesAtStart_ >= *ready;
        },
        kFrameLimit);
    // The counters tell what the link has received, so events are pumped a little longer for work
    // still queued behind it.
    pumpFor(300ms);
    return done;
}

// Brings everything back to a known state whatever the last fault left behind, doing just the
// steps that are needed. Pacing and fault are reset before the reconnect, so that a leftover fault
// cannot spoil it, and frames still owed are waited for so that they are not taken for the next
// acquisition's.
bool QualificationRun::ensureReady(std::string* error) {
    if (!simulator_.running() && !startSimulator(error)) {
        return false;
    }
    simulator_.control("pacing unlimited");
    simulator_.control("fault none");
    if (!session_->isOpen() && !session_->open(error)) {
        return false;
    }
    if (!session_->connected() && !session_->reconnect(20s)) {
        *error = "the console did not reconnect";
        return false;
    }
    if (!settle()) {
        *error = "a frame the panel owes did not arrive";
        return false;
    }
    return true;
}

std::optional<sim::FrameRequest> QualificationRun::lastRequest() {
    const auto words = simulator_.control("words");
    const auto ready = simulator_.stat("ready");
    // With no frame served there is no last request, and the subtraction below would have no valid
    // index.
    if (!words || !ready || *ready == 0) {
        return std::nullopt;
    }
    std::uint32_t w[9] = {};
    std::istringstream in(*words);
    for (auto& word : w) {
        // Each word is read as text and converted from hexadecimal; one missing from the answer
        // becomes 0.
        std::string hex;
        in >> hex;
        word = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    }
    // Report order: GateMode, GateTimingValue, GateTiming, ReadyTiming, ELTiming, ChargeTiming, ReadyCommand,
    // IRCustom, Option.
    sim::PanelWords held{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
    ReadyCommandFields fields{};
    OSTREL_ChangeToReadyCommand(&fields, held.ReadyCommand);
    // The simulator reports a count, while the frame index starts at 0: after 7 frames the last
    // one has index 6.
    return sim::frameRequestFor(held, fields, kScene, kDose, options_.seed, *ready - 1);
}

// Acquires one frame and judges it in two steps: `saved` means the console reported success and
// the file exists, `matches` that its contents are as expected. Whenever either is false, `note`
// says why.
QualificationRun::Checked QualificationRun::acquireChecked(const std::string& name) {
    Checked checked;
    const AcquireOutcome outcome = session_->acquire(name, kFrameLimit);
    // The console may have closed during the acquisition, so this is tested before its image
    // folder is asked for.
    if (!session_->isOpen()) {
        checked.note = "no console";
        return checked;
    }
    const fs::path path = fs::path(session_->imageFolder()) / name;
    checked.saved = outcome == AcquireOutcome::Saved && fs::exists(path);
    if (!checked.saved) {
        checked.note = std::string(outcomeName(outcome)) + (fs::exists(path) ? "" : ", no file");
        return checked;
    }
    // Must be read before another acquisition, because the simulator's answer describes the latest
    // request.
    const auto request = lastRequest();
    // Preset for the case without a request, where corrected() is not called and cannot supply a
    // reason.
    std::string error = "the simulator did not tell its last request";
    const auto frame = request ? expected_->corrected(*request, &error) : std::nullopt;
    if (!frame) {
        checked.note = error;
        return checked;
    }
    checked.matches = fileHoldsFrame(path.string(), *frame);
    if (!checked.matches) {
        checked.note = "the saved file differs from the frame worked out offline";
    }
    return checked;
}

std::string QualificationRun::throughput(bool& passed) {
    const std::string loadBefore = loadAverage();
    std::vector<double> latency;
    std::vector<double> resident;
    std::map<std::string, std::vector<double>> steps;
    std::vector<std::string> notes;
    int saved = 0;
    session_->resetStallWatch();
    const auto start = Clock::now();
    for (int i = 0; i < options_.frames; ++i) {
        // The same name is used for each frame, so the files do not pile up during the
        // measurement.
        const AcquireOutcome outcome = session_->acquire("throughput.raw", kFrameLimit);
        if (outcome != AcquireOutcome::Saved) {
            notes.push_back("frame " + std::to_string(i + 1) + ": " + std::string(outcomeName(outcome)));
            // A timeout ends the loop, since every further frame could cost another 60 s; other
            // failures are noted and the next frame is tried.
            if (outcome == AcquireOutcome::TimedOut) {
                break;
            }
            continue;
        }
        ++saved;
        const FrameTiming& t = session_->lastTiming();
        latency.push_back(t.latencyMs);
        double stages = 0;
        for (const auto& [step, ms] : t.stepMs) {
            steps[step].push_back(ms);
            // Just the frame stages are added up. The correction stage's own steps are already
            // contained in their stage, and steps marked kAlongside are listed but not charged to
            // the latency.
            if (step.rfind("stage ", 0) == 0 && !step.ends_with(kAlongside)) {
                stages += ms;
            }
        }
        // What the stages do not explain: a latency of 120 ms with stages of 110 ms leaves 10 ms.
        steps["hand-over and copy (latency less the stages)"].push_back(t.latencyMs - stages);
        resident.push_back(residentMiB());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    fs::remove(driveC_ / "throughput.raw", ec);
    // `passed` is shared by the sections and can only go from true to false here, so an earlier
    // failure is kept.
    passed = passed && saved == options_.frames;

    const std::size_t n = resident.size();
    // Indexes 49 and 499 are the 50th and 500th saved frames; starting at the 50th leaves the
    // warm-up out of the growth. Shorter runs use their last frame: with 20 saved, both are index
    // 19 and the growth is 0. The test for zero keeps n - 1 from wrapping round.
    const std::size_t from = std::min<std::size_t>(49, n == 0 ? 0 : n - 1);
    const std::size_t to = std::min<std::size_t>(499, n == 0 ? 0 : n - 1);
    std::ostringstream md;
    md << "Acquisitions back to back through the console's Acquisition button, every correction on (Gain, Offset, "
          "BPM, G-Filter, post-processing ran_no/sh_val/AV) and rotation 90, phantom scene at "
       << int(kDose)
       << " ADU, simulator unpaced (`--unlimited`) on 127.0.0.1. Latency runs from the link's complete-frame event "
          "(on its I/O thread, before the hand-over to the UI thread) to the end of the display stage, by which the "
          "file has been renamed into place and the picture painted.\n\n"
       << "Machine: " << machineLine() << ", shared with other builds; load average " << loadBefore << " before, "
       << loadAverage() << " after.\n\n"
       << "| figure | value |\n|---|---|\n"
       << "| acquisitions asked / saved | " << options_.frames << " / " << saved << " |\n"
       << "| wall time | " << format("%.1f s", seconds) << " |\n"
       << "| sustained rate | " << format("%.2f frames/s", saved / seconds) << " ("
       << format("%.0f ms", 1000.0 * seconds / std::max(saved, 1)) << " per frame, transfer included) |\n"
       << "| latency median | " << format("%.1f ms", percentile(latency, 0.5)) << " |\n"
       << "| latency 99th percentile | " << format("%.1f ms", percentile(latency, 0.99)) << " |\n"
       << "| longest UI stall (gap of a 10 ms UI timer; the chain runs on the frame worker) | "
       << format("%.0f ms", session_->longestStallMs()) << " |\n"
       << "| peak RSS (VmHWM) | " << format("%.0f MiB", peakResidentMiB()) << " |\n";
    if (n > 0) {
        md << "| RSS after frame " << from + 1 << " / " << to + 1 << " | " << format("%.0f", resident[from]) << " / "
           << format("%.0f MiB", resident[to]) << " |\n"
           << "| RSS growth, frame " << from + 1 << " to " << to + 1 << " | "
           << format("%+.1f MiB", resident[to] - resident[from]) << " |\n";
    }
    md << "\nPer step (ms per frame; `stage` rows are the frame stages, the others the correction stage's own steps):"
          "\n\n| step | median | 99th percentile |\n|---|---|---|\n";
    for (const auto& [step, values] : steps) {
        md << "| " << step << " | " << format("%.1f", percentile(values, 0.5)) << " | "
           << format("%.1f", percentile(values, 0.99)) << " |\n";
    }
    if (!notes.empty()) {
        md << "\nFrames not saved: " << joined(notes, "; ") << "\n";
    }
    return md.str();
}

std::string QualificationRun::soak(bool& passed) {
    const std::string loadBefore = loadAverage();
    // The event log may already hold such rows, from start-up or an earlier section, so the soak
    // counts the difference.
    const int rowsBefore = session_->logCount("Recv Image Success");
    int lost = 0;
    int corrupted = 0;
    int verified = 0;
    std::vector<std::string> notes;
    const auto start = Clock::now();
    for (int i = 0; i < options_.soakFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "soak_%03d.raw", i + 1);
        const Checked c = acquireChecked(name);
        // Each frame lands in exactly one of the three counts. Their sum falls short of the number
        // asked only when the loop ends early.
        if (!c.saved) {
            ++lost;
        } else if (!c.matches) {
            ++corrupted;
        } else {
            ++verified;
        }
        if (!c.saved || !c.matches) {
            // Five notes are enough to show the kind of failure without flooding the report.
            if (notes.size() < 5) {
                notes.push_back(std::string(name) + ": " + c.note);
            }
            if (!c.saved && !session_->connected()) {
                break;  // the panel is gone: the rest would all be lost for the same reason
            }
        }
        std::error_code ec;
        fs::remove(fs::path(session_->imageFolder()) / name, ec);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int rows = session_->logCount("Recv Image Success") - rowsBefore;
    // The log is checked independently of the files: 500 verified files with 499 new rows still
    // fail.
    passed = passed && lost == 0 && corrupted == 0 && verified == options_.soakFrames && rows == options_.soakFrames;
    std::ostringstream md;
    md << "Each acquisition is saved under its own name (`soak_NNN.raw`), then compared byte for byte with the frame "
          "worked out offline: the simulator's frame builder for the request the simulator served (seed, frame index, "
          "kind, scene, signal, read back over its control channel), through the image-correction library's one-off "
          "functions (GainOffsetCorrection, Implement_BPM, MedianFilter, ran_no, sh_val, AV, MY_Rotate) with the "
          "calibration set on the drive. The console uses its cached FlatField and BadPixelMap instead, so the check "
          "also ties the two paths together. A checked file is deleted to keep the disk use flat.\n\n"
       << "Load average " << loadBefore << " before, " << loadAverage() << " after; " << format("%.0f s", seconds)
       << " wall time.\n\n"
       << "| figure | value |\n|---|---|\n"
       << "| acquisitions | " << options_.soakFrames << " |\n"
       << "| saved and identical to the offline result | " << verified << " |\n"
       << "| lost (no file or no \"Recv Image Success\") | " << lost << " |\n"
       << "| corrupted (bytes differ) | " << corrupted << " |\n"
       << "| \"Recv Image Success\" rows added to the event log | " << rows << " |\n";
    if (!notes.empty()) {
        md << "\nFirst failures: " << joined(notes, "; ") << "\n";
    }
    return md.str();
}

// Records the name and content hash of the regular files directly in the folder, without going
// into subfolders. A folder that cannot be opened gives an empty snapshot.
QualificationRun::Snapshot QualificationRun::snapshot(const fs::path& folder) const {
    Snapshot s;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) {
            s.files[entry.path().filename().string()] = contentHash(entry.path());
        }
    }
    return s;
}

// Describes what changed between two snapshots and sets `clean` when nothing forbidden did. With
// an empty keptName every earlier file must be unchanged; otherwise that applies to keptName
// alone, and the others may change but not vanish. New files are accepted only if allowedNew lists
// them.
std::string QualificationRun::compare(const Snapshot& before, const Snapshot& after, const std::string& keptName,
                                      const std::vector<std::string>& allowedNew, bool& clean) const {
    std::vector<std::string> notes;
    clean = true;
    for (const auto& [name, hash] : before.files) {
        const auto it = after.files.find(name);
        const bool mustStay = keptName.empty() || name == keptName;
        if (it == after.files.end()) {
            notes.push_back(name + " MISSING");
            clean = false;
        } else if (mustStay && it->second != hash) {
            notes.push_back(name + " CHANGED");
            clean = false;
        } else if (mustStay && !keptName.empty()) {
            notes.push_back(name + " unchanged");
        }
    }
    for (const auto& [name, hash] : after.files) {
        if (before.files.count(name) == 0 &&
            std::find(allowedNew.begin(), allowedNew.end(), name) == allowedNew.end()) {
            notes.push_back("left behind: " + name);
            clean = false;
        }
    }
    // Closes the description with a summary. An untouched kept file gives "fault_3.raw unchanged,
    // no other file left behind"; when something is wrong, the findings stand without one.
    if (notes.empty() || (keptName.empty() && clean)) {
        notes.push_back(keptName.empty() ? "every file unchanged" : "no file left behind");
    } else if (clean) {
        notes.push_back("no other file left behind");
    }
    return joined(notes, ", ");
}

// Runs one fault from a good frame before it to a good frame after it. `arrange` prepares the
// conditions, `inject` causes the fault and waits for its effects, and `restore` undoes both. A
// row that stops early leaves `passed` as the caller set it.
FaultRow QualificationRun::runFault(FaultRow row, const std::function<void()>& arrange,
                                    const std::function<void()>& inject, const std::function<void()>& restore) {
    std::printf("fault: %s\n", row.fault.c_str());
    std::fflush(stdout);
    std::string error;
    // Nothing has been arranged yet, so this exit does not call restore(); the one after a bad
    // first frame must.
    if (!ensureReady(&error)) {
        row.sees = "not run: " + error;
        return row;
    }
    arrange();
    // The counter is raised once per row and used for both names, giving fault_1.raw and
    // fault_1_after.raw.
    const std::string name = "fault_" + std::to_string(++faultIndex_) + ".raw";
    const std::string after = "fault_" + std::to_string(faultIndex_) + "_after.raw";
    currentName_ = name;
    const Checked first = acquireChecked(name);
    if (!first.saved || !first.matches) {
        row.survives = "the good frame before the fault was not saved: " + first.note;
        restore();
        return row;
    }
    const fs::path imageFolder = session_->imageFolder();
    const fs::path calibrationFolder = driveC_ / "DR_DATA" / "Calibration_data";
    // Taken after the good frame, so its file belongs to the starting state and must come through
    // the fault byte for byte.
    const Snapshot images = snapshot(imageFolder);
    const Snapshot calibration = snapshot(calibrationFolder);
    // The log mark, the boxes and the stall watch are reset just before the injection, so the row
    // shows what the fault caused and not the good frame before it.
    const std::size_t mark = session_->logMark();
    faultMark_ = mark;
    injectNote_.clear();
    messages_.clear();
    session_->resetStallWatch();

    inject();

    row.stallMs = session_->longestStallMs();
    // When quitLog_ holds lines they take the place of the session's log. It is emptied afterwards
    // so that they cannot appear in the next row.
    std::vector<std::string> sees = quitLog_.empty() ? session_->logSince(mark) : quitLog_;
    quitLog_.clear();
    for (const std::string& box : messages_.boxTexts()) {
        sees.push_back("box \"" + box + "\"");
    }
    row.sees = joined(sees, "; ") + injectNote_;
    // The private work folder's random name means nothing to a reader.
    for (std::string* text : {&row.sees, &row.injected}) {
        const std::string work = options_.workFolder.string();
        // The replacement does not contain the folder's path, so each pass removes one occurrence
        // and the loop ends.
        for (auto at = text->find(work); at != std::string::npos; at = text->find(work)) {
            text->replace(at, work.size(), "<work>");
        }
    }
    // Undone before the folders are compared, so the second snapshot reads them with the fault's
    // conditions lifted.
    restore();

    bool imagesClean = false;
    bool calibrationClean = false;
    row.survives =
        "image folder: " +
        compare(images, snapshot(imageFolder), name, {"newimage.raw", "doseindicator.txt"}, imagesClean) +
        "; calibration folder: " + compare(calibration, snapshot(calibrationFolder), "", {}, calibrationClean);

    bool again = false;
    // Restarts the simulator or reopens the console if the fault ended them, so the last frame
    // tests the recovery of the whole chain.
    if (!ensureReady(&error)) {
        row.again = "no: " + error;
    } else {
        const Checked c = acquireChecked(after);
        again = c.saved && c.matches;
        row.again = again ? "yes: the next frame saved and identical to the offline result" : "no: " + c.note;
    }
    std::error_code ec;
    fs::remove(imageFolder / name, ec);
    // The first file's folder was remembered earlier, but the second one's is asked of the
    // session, which must be open for that.
    if (session_->isOpen()) {
        fs::remove(fs::path(session_->imageFolder()) / after, ec);
    }
    // The verdict rests on the two folders and the following frame; the messages seen and the
    // stall time are reported without being judged.
    row.passed = imagesClean && calibrationClean && again;
    return row;
}

}  // namespace ostrel::qualify
