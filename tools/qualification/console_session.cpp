/*
 * Drives a whole console from the UI thread and reads results back from what it shows: event log
 * rows, the unit id and the timing hooks. Opening builds the console and waits for its first
 * frame; an acquisition presses the button, then runs events until a new log row tells the end.
 * The hooks gather one frame's timings in a buffer that becomes the last timing when the display
 * stage ends. Log rows and the frame count outlive single operations, so acquiring and
 * reconnecting compare with counts taken beforehand.
 */
#include "console_session.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>
#include <thread>

#include "acquisition_page.h"
#include "control_ids.h"
#include "setting_page.h"
#include "template_widget.h"

namespace ostrel::qualify {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kLinkPassword = "9974";  // the simulator is started with the same shipped password

double toMs(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// Each pass gives events up to 10 ms and then sleeps 1 ms; one slow event handler can carry the
// wait past the limit. done() is therefore asked once more after the deadline, so a condition met
// during the last pass still counts.
bool pumpUntil(const std::function<bool()>& done, Millis limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pumpFor(Millis time) {
    pumpUntil([] { return false; }, time);
}

std::string_view outcomeName(AcquireOutcome outcome) {
    switch (outcome) {
        case AcquireOutcome::Saved:
            return "saved";
        case AcquireOutcome::Failed:
            return "reception failed";
        case AcquireOutcome::Stopped:
            return "stopped by the correction chain";
        case AcquireOutcome::TimedOut:
            break;
    }
    return "timed out";
}

ConsoleSession::ConsoleSession(TimedLinkApi& link, HarnessMessages& messages, platform::DrivePaths drives)
    : link_(link), messages_(messages), drives_(std::move(drives)) {}

// console_ is declared ahead of building_ and timing_, so in plain member order those would be
// destroyed while the console still holds hooks that write to them. The reset here ends the
// console first.
ConsoleSession::~ConsoleSession() {
    delete heartbeat_;
    console_.reset();
}

void ConsoleSession::resetStallWatch() {
    longestStallMs_ = 0;
    lastTick_ = Clock::now();
}

bool ConsoleSession::open(std::string* error) {
    console_ = std::make_unique<CDQDlg>(ConsoleServices{link_, messages_, drives_, kLinkPassword});
    // Set before startUp(), otherwise the start-up frame would go uncounted and the wait below
    // would run out.
    console_->setTimingHooks(
        [this](const FrameStage& stage, std::chrono::nanoseconds elapsed) { onStage(stage, elapsed); },
        [this](std::string_view step, std::chrono::nanoseconds elapsed) {
            building_.stepMs[std::string(step)] += toMs(elapsed);
        });
    // The timer is made once and runs on through quit() and a later open(). A gap is measured when
    // the next tick arrives: ticks at 10, 20 and 270 ms give 250. After a freeze, events have to
    // run before the figure includes it.
    if (heartbeat_ == nullptr) {
        heartbeat_ = new QTimer;
        heartbeat_->setInterval(10);
        QObject::connect(heartbeat_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longestStallMs_ = std::max(longestStallMs_, toMs(now - lastTick_));
            lastTick_ = now;
        });
        heartbeat_->start();
    }
    resetStallWatch();
    const std::uint64_t shown = framesShown_;
    console_->startUp();
    // Start-up connects, initialises and acquires once; its frame is corrected with the set on the drive.
    if (!pumpUntil([&] { return framesShown_ > shown || logCount("Connect Fail") > 0; }, Millis(60000))) {
        *error = "the start-up acquisition did not arrive within 60 s";
        return false;
    }
    // A failed connection also ends the wait above, at once instead of after 60 s, and is told
    // apart here.
    if (!connected()) {
        *error = "the console did not connect at start-up";
        return false;
    }
    CAcquisition& page = *console_->acquisitionPage();
    ControlAccess& c = page.controls();
    for (AcquisitionId box : {AcquisitionId::GainCorrection, AcquisitionId::OffsetCorrection,
                              AcquisitionId::BpmCorrection, AcquisitionId::GFilter}) {
        c.setChecked(id(box), true);
    }
    if (auto* rotate = page.controlAs<QAbstractButton>(id(AcquisitionId::Rotate90))) {
        rotate->click();
    }
    if (page.commands().rotationIndex() != 1) {
        *error = "the rotation 90 button did not take";
        return false;
    }
    return true;
}

void ConsoleSession::quit() {
    if (!console_) {
        return;
    }
    if (auto* button = console_->form().controlAs<QAbstractButton>(ConsoleId::Quit)) {
        button->click();
    }
    console_.reset();
}

// Called with the time each stage took. Durations add up under their name, so a stage that runs
// twice before the display gives its sum.
void ConsoleSession::onStage(const FrameStage& stage, std::chrono::nanoseconds elapsed) {
    const std::string name(stage.name());
    // A stage alongside the next one runs at the same time as it, so it adds nothing to the latency.
    building_.stepMs["stage " + name + (stage.runsAlongsideNext() ? std::string(kAlongside) : std::string())] +=
        toMs(elapsed);
    if (name != "display") {
        return;
    }
    // Only acquisitions go through the correction stage; captures and initialisation are not timed here.
    if (building_.stepMs.count("stage correction") != 0) {
        building_.latencyMs = toMs(Clock::now() - link_.lastFrameComplete());
        timing_ = std::move(building_);
        ++framesShown_;
    }
    building_ = {};
}

void ConsoleSession::pressAcquisition(const std::string& fileName) {
    CAcquisition& page = *console_->acquisitionPage();
    page.controls().setText(id(AcquisitionId::FileName), fileName);
    // A frame stopped before the display stage leaves its timings behind; without this they would
    // be added to the new frame's.
    building_ = {};
    if (auto* button = page.controlAs<QAbstractButton>(id(AcquisitionId::Acquisition))) {
        button->click();
    }
}

// Log rows from earlier frames are still there, so the end is a count above the one taken before
// the press: with 4 successes at the start, a fifth row ends the wait.
AcquireOutcome ConsoleSession::acquire(const std::string& fileName, Millis limit) {
    const int received = logCount("Recv Image Success");
    const int failed = logCount("Recv Image Fail");
    const std::uint64_t shown = framesShown_;
    timing_ = {};
    pressAcquisition(fileName);
    const bool ended = pumpUntil(
        [&] { return logCount("Recv Image Success") > received || logCount("Recv Image Fail") > failed; }, limit);
    if (!ended) {
        return AcquireOutcome::TimedOut;
    }
    if (logCount("Recv Image Fail") > failed) {
        return AcquireOutcome::Failed;
    }
    // The frame arrived; whether it was also shown separates Saved from Stopped, which leaves
    // lastTiming() empty.
    return framesShown_ > shown ? AcquireOutcome::Saved : AcquireOutcome::Stopped;
}

bool ConsoleSession::connected() const {
    if (!console_ || console_->state().unitId < 0) {
        return false;
    }
    auto* list = console_->form().controlAs<QTableWidget>(ConsoleId::EventLog);
    // The newest connection row decides: a unit id is handed out before the link knows the outcome.
    for (int r = 0; list != nullptr && r < list->rowCount(); ++r) {
        const QTableWidgetItem* item = list->item(r, 1);
        const std::string text = item != nullptr ? item->text().toStdString() : std::string();
        if (text == "Connect Success") {
            return true;
        }
        if (text == "Connect Fail" || text.rfind("Disconnect Unit ID", 0) == 0) {
            return false;
        }
    }
    return false;
}

bool ConsoleSession::reconnect(Millis limit) {
    auto& commands = console_->settingPage()->commands();
    if (console_->state().unitId >= 0) {
        commands.disconnect();
        if (!pumpUntil([&] { return console_->state().unitId < 0; }, limit)) {
            return false;
        }
    }
    const int before = logCount("Connect Success");
    const int failedBefore = logCount("Connect Fail");
    commands.connect();
    pumpUntil([&] { return logCount("Connect Success") > before || logCount("Connect Fail") > failedBefore; }, limit);
    return logCount("Connect Success") > before && console_->state().unitId >= 0;
}

std::size_t ConsoleSession::logMark() const {
    auto* list = console_ ? console_->form().controlAs<QTableWidget>(ConsoleId::EventLog) : nullptr;
    return list != nullptr ? static_cast<std::size_t>(list->rowCount()) : 0;
}

// With 12 rows now and a mark of 9 the loop starts at row 2 and looks at three rows. A mark at or
// above the row count, as one taken from a console since closed can be, gives an empty list.
std::vector<std::string> ConsoleSession::logSince(std::size_t mark) const {
    std::vector<std::string> rows;
    auto* list = console_ ? console_->form().controlAs<QTableWidget>(ConsoleId::EventLog) : nullptr;
    if (list == nullptr) {
        return rows;
    }
    // Newest row on top: the rows added since the mark are the first ones, read bottom up.
    for (int r = list->rowCount() - static_cast<int>(mark) - 1; r >= 0; --r) {
        if (auto* item = list->item(r, 1)) {
            rows.push_back(item->text().toStdString());
        }
    }
    return rows;
}

int ConsoleSession::logCount(const std::string& message) const {
    auto* list = console_ ? console_->form().controlAs<QTableWidget>(ConsoleId::EventLog) : nullptr;
    int n = 0;
    for (int r = 0; list != nullptr && r < list->rowCount(); ++r) {
        if (auto* item = list->item(r, 1); item != nullptr && item->text().toStdString() == message) {
            ++n;
        }
    }
    return n;
}

std::string ConsoleSession::imageFolder() const {
    return drives_.toHost(console_->acquisitionPage()->commands().imageFolder()).string();
}

}  // namespace ostrel::qualify
