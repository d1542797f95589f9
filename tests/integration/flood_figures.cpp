// Floods from a misbehaving panel against the console: starts ostrel-panel-sim on 127.0.0.1 as a child
// process, runs the console (real link library, offscreen, boxes recorded instead of shown) against it, arms
// one hostile mode, and prints one markdown table row: the console's peak memory, how it coped, and whether
// it still acquires and closes afterwards. One flood kind per process, so each peak is its own.
//
//   ostrel-flood-figures <kind> [amount] [limit-seconds]
//   kind: none | flood-aborts | flood-reports | flood-keepalives | drip
//   amount: messages for the floods (drip: bytes per second); limit: how long the run may take.
// scripts/flood-figures.sh runs every kind inside a loopback-only network namespace.
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition_page.h"
#include "calibration_set.h"
#include "console_dialog.h"
#include "control_ids.h"
#include "link_api.h"
#include "link_client.h"
#include "recording_message_service.h"
#include "setting_page.h"
#include "simulator_process.h"
#include "temp_drives.h"
#include "template_widget.h"

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long procStatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}
double mb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

void writePanelFile(const platform::DrivePaths& drives, int port) {
    const fs::path calibration = drives.toHost("C:\\DR_DATA\\Calibration_data");
    fs::create_directories(calibration);
    std::ofstream(drives.toHost("C:\\DR_DATA\\calibrationsource.txt")) << "C:\\DR_DATA\\Calibration_data\r\n";
    std::ofstream ini(calibration / "Ostrel.ini");
    ini << "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=" << port << "\nDETECTOR_READYTIME=1500\n"
        << "GateMode=1342177383\nGateTimingValue=10485790\nGeteTiming=163840001\nReadyTiming=262144200\n"
        << "ELTiming=-2146827288\nChargeTiming=263996\nIRCustom=65536000\nOption=0\n";
}

class Run {
public:
    explicit Run(CDQDlg& console) : console_(console) {}

    // Runs the console's event loop until done() or the limit, looking every 50 ms. The longest gap between
    // two of those looks is how long the UI thread was unavailable to the operator.
    bool pumpUntil(const std::function<bool()>& done, Clock::duration limit) {
        if (done()) {
            return true;
        }
        const auto end = Clock::now() + limit;
        bool result = false;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(50);
        auto last = Clock::now();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, now - last);
            last = now;
            result = done();
            if (result || now > end) {
                loop.quit();
            }
        });
        tick.start();
        loop.exec();
        return result;
    }
    QTableWidget& log() { return *console_.form().controlAs<QTableWidget>(ConsoleId::EventLog); }
    int count(const std::string& message) {
        int n = 0;
        QTableWidget& l = log();
        // Only the newest rows: the counts a run waits for are always near the top.
        const QString wanted = QString::fromStdString(message);
        for (int r = 0; r < std::min(l.rowCount(), 50); ++r) {
            n += l.item(r, 1) && l.item(r, 1)->text() == wanted;
        }
        return n;
    }
    // True when `message` was logged after the row `marker`. Only the newest 50 rows are read, so a long log
    // costs the console nothing here: a marker pushed below them has 50 newer rows above it.
    bool loggedAfter(const std::string& marker, const std::string& message) {
        QTableWidget& l = log();
        const QString m = QString::fromStdString(marker);
        const QString wanted = QString::fromStdString(message);
        for (int r = 0; r < std::min(l.rowCount(), 50); ++r) {
            const QString text = l.item(r, 1) ? l.item(r, 1)->text() : QString();
            if (text == m) {
                return false;
            }
            if (text == wanted) {
                return true;
            }
        }
        return false;
    }
    std::string bottomRow() {
        QTableWidget& l = log();
        const int last = l.rowCount() - 1;
        return last >= 0 && l.item(last, 1) ? l.item(last, 1)->text().toStdString() : "";
    }
    bool click(TemplateWidget& form, int control) {
        auto* button = form.controlAs<QAbstractButton>(control);
        if (button == nullptr || !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    }

    Clock::duration longestGap{};

private:
    CDQDlg& console_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s none|flood-aborts|flood-reports|flood-keepalives|drip [amount] [limit-s]\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const std::uint64_t amount = argc > 2 ? std::stoull(argv[2]) : (kind == "drip" ? 1 : 100'000);
    const auto limit = std::chrono::seconds(argc > 3 ? std::stoll(argv[3]) : 300);

    ostrel::test::TempDrives drives;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path dir = drives.root() / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        ::setenv(name, dir.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    sim::SimulatorProcess simulator;
    sim::SimulatorProcessOptions simOptions;
    simOptions.program = OSTREL_PANEL_SIM_PATH;
    simOptions.seed = 5;
    std::string simError;
    if (!simulator.start(simOptions, &simError)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", simError.c_str());
        return 1;
    }
    writePanelFile(drives.paths(), simulator.port());
    ostrel::test::writeCalibrationSet(drives.paths());  // start-up arms its acquisition only when it can be kept

    ForwardingLinkApi link;
    ostrel::test::RecordingMessageService messages;
    auto console = std::make_unique<CDQDlg>(ConsoleServices{link, messages, drives.paths(), "9974"});
    Run run(*console);
    console->startUp();
    if (!run.pumpUntil([&] { return run.count("Recv Image Success") == 1 && !console->state().exposure.armed(); },
                       120s)) {
        std::fprintf(stderr, "the console's start-up frames did not arrive\n");
        return 1;
    }
    const long startKb = procStatusKb("VmHWM");
    const std::uint64_t errorsBefore = detector_link::protocolErrorCount();
    run.longestGap = {};

    // The hostile mode plays at the next ready command: the operator's Acquisition.
    std::string armed = "none";
    if (kind == "drip") {
        armed = "fault drip " + std::to_string(amount) + " " + std::to_string(limit.count());
    } else if (kind != "none") {
        armed = "fault " + kind + " " + std::to_string(amount);
    }
    if (kind != "none" && !simulator.control(armed)) {
        std::fprintf(stderr, "the simulator refused: %s\n", armed.c_str());
        return 1;
    }
    auto& acquisition = *console->acquisitionPage();
    console->AddLog("flood: armed");
    const auto t0 = Clock::now();
    run.click(acquisition, id(AcquisitionId::Acquisition));

    bool finished = false;
    if (kind == "drip") {
        // The frame fails at the link's frame deadline; the console then connects again and acquires.
        finished = run.pumpUntil([&] { return run.loggedAfter("flood: armed", "Recv Image Fail"); }, limit + 10s);
    } else if (kind != "none") {
        auto nextPoll = Clock::now();
        finished = run.pumpUntil(
            [&] {
                if (Clock::now() < nextPoll) {
                    return false;
                }
                nextPoll = Clock::now() + 250ms;
                return simulator.stat("flood_messages").value_or(0) >= amount;
            },
            limit);
    } else {
        finished = run.pumpUntil([&] { return run.loggedAfter("flood: armed", "Recv Image Success"); }, 60s);
    }
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The panel may be done long before the console: what it sent waits in the socket buffers. The console has
    // worked through it when its log stops changing for two seconds.
    if (finished && kind != "none" && kind != "drip") {
        std::string seen;
        auto stableSince = Clock::now();
        run.pumpUntil(
            [&] {
                const std::string now = std::to_string(run.log().rowCount()) + "|" + run.bottomRow() + "|" +
                                        std::to_string(detector_link::protocolErrorCount());
                if (now != seen) {
                    seen = now;
                    stableSince = Clock::now();
                }
                return Clock::now() - stableSince > 2s;
            },
            limit);
    }
    const double drainedSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // Still answering: one more acquisition arrives behind whatever the panel sent and is logged.
    bool answered = false;
    if (kind == "drip") {
        run.pumpUntil([&] { return console->state().unitId < 0; }, 20s);
        console->AddLog("flood: connect");
        if (run.click(*console->settingPage(), id(SettingId::Connect))) {
            run.pumpUntil([&] { return run.loggedAfter("flood: connect", "Connect Success"); }, 20s);
        }
    }
    // A flood sent in place of the frame leaves the arming unanswered; RESET ends it, as an operator would.
    if (console->state().exposure.armed()) {
        run.click(acquisition, id(AcquisitionId::Reset));
    }
    console->AddLog("flood: acquire");
    if (run.click(acquisition, id(AcquisitionId::Acquisition))) {
        answered = run.pumpUntil([&] { return run.loggedAfter("flood: acquire", "Recv Image Success"); }, limit);
    }
    const double totalSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long peakKb = procStatusKb("VmHWM");
    const long rssKb = procStatusKb("VmRSS");
    const int rows = run.log().rowCount();
    const std::string bottom = run.bottomRow();
    const std::uint64_t dropped = detector_link::protocolErrorCount() - errorsBefore;
    std::size_t boxes = 0;
    for (const auto& text : messages.boxTexts()) {
        boxes += text.rfind("Recv Status", 0) == 0;
    }
    const double longestMs = std::chrono::duration<double, std::milli>(run.longestGap).count();

    if (std::getenv("OSTREL_FLOOD_DEBUG")) {
        for (int r = 0; r < std::min(run.log().rowCount(), 15); ++r) {
            std::fprintf(stderr, "log: %s\n", run.log().item(r, 1)->text().toStdString().c_str());
        }
        std::fprintf(stderr, "sim: %s", simulator.control("stats").value_or("ERR\n").c_str());
    }
    // QUIT closes the console.
    const auto q0 = Clock::now();
    run.click(console->form(), id(ConsoleId::Quit));
    const bool quit =
        run.pumpUntil([&] { return !console->isVisible() || console->result() == QDialog::Accepted; }, 10s);
    const double quitMs = std::chrono::duration<double, std::milli>(Clock::now() - q0).count();
    console.reset();

    std::printf("| %s | %s | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f | %d | %s | %llu | %zu | %.0f | %s | %s |\n",
                kind.c_str(), kind == "none" ? "-" : armed.substr(6).c_str(), finished ? floodSeconds : -1.0,
                drainedSeconds, totalSeconds, mb(startKb), mb(peakKb), mb(rssKb), rows,
                bottom.find("older rows dropped") != std::string::npos ? bottom.c_str() : "-",
                static_cast<unsigned long long>(dropped), boxes, longestMs, answered ? "yes" : "NO",
                quit ? ("yes, " + std::to_string(static_cast<int>(quitMs)) + " ms").c_str() : "NO");
    return finished && answered && quit ? 0 : 1;
}
