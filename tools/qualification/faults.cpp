// The fault table: each row injects one fault while the console works, then records what the operator saw, what
// is left on disk and whether the console acquires again.
#include <sys/mount.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <cstdio>
#include <sstream>

#include "acquisition_page.h"
#include "calibration_page.h"
#include "control_ids.h"
#include "process_figures.h"
#include "qualification_run.h"
#include "template_widget.h"

namespace ostrel::qualify {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A `|` would start a new column and a line break would end the table row, so both are replaced:
// "a|b", a newline and "c" become "a/b c".
std::string cell(std::string text) {
    for (char& ch : text) {
        if (ch == '|') {
            ch = '/';
        }
        if (ch == '\n' || ch == '\r') {
            ch = ' ';
        }
    }
    return text;
}

// For rows that need no preparation before the fault or no undoing after it.
void nothing() {}

FaultRow titled(std::string fault, std::string injected) {
    FaultRow row;
    row.fault = std::move(fault);
    row.injected = std::move(injected);
    return row;
}

// The reason goes in the column for how the fault is injected; the flag keeps the row out of the
// overall verdict.
FaultRow skippedRow(std::string fault, std::string reason) {
    FaultRow row = titled(std::move(fault), std::move(reason));
    row.skipped = true;
    return row;
}

}  // namespace

bool QualificationRun::waitForFailure(Millis limit) {
    return pumpUntil([&] { return !session_->connected() && link_.failedFrames() > 0; }, limit);
}

// The failure count is read before the fault is armed and the button pressed, so an earlier lost
// frame cannot pass for this one. Both signs are needed: one more failed frame and a console no
// longer connected. Without them within 30 s the row goes on, with a remark in injectNote_.
FaultRow QualificationRun::panelFault(const std::string& title, const std::string& mode) {
    FaultRow row = titled(title, "simulator control channel `fault " + mode + "`, then Acquisition");
    return runFault(
        row, nothing,
        [&] {
            const std::uint64_t failed = link_.failedFrames();
            simulator_.control("fault " + mode);
            session_->pressAcquisition(currentName_);
            if (!pumpUntil([&] { return link_.failedFrames() > failed && !session_->connected(); }, 30s)) {
                injectNote_ = " (no failure seen within 30 s)";
            }
        },
        nothing);
}

// Runs the rows one after another on the same session and simulator, then writes them as a
// Markdown table. `passed` is only ever lowered here: the caller has to set it to true first, and
// a single failed row leaves it false.
std::string QualificationRun::faults(bool& passed) {
    std::vector<FaultRow> rows;
    const std::string loadBefore = loadAverage();

    rows.push_back(runFault(
        titled("simulator killed in mid-frame", "simulator paced to 40 Mbit/s, Acquisition, `kill -9` once data flows"),
        [&] { simulator_.control("pacing 40"); },
        [&] {
            // Pacing stretches the transfer, and the wait asks for at least three new progress
            // events (from 10 to 13), so the kill lands after data has begun to flow.
            const std::uint64_t progress = link_.progressEvents();
            session_->pressAcquisition(currentName_);
            pumpUntil([&] { return link_.progressEvents() > progress + 2; }, 20s);
            simulator_.kill9();
            pumpUntil([&] { return !session_->connected(); }, 20s);
        },
        nothing));
    rows.push_back(panelFault("connection dropped in mid-frame", "drop-mid-frame"));
    rows.push_back(panelFault("panel stalls in mid-frame", "stall-mid-frame"));
    rows.push_back(panelFault("malformed message in mid-frame", "malformed"));
    rows.push_back(panelFault("oversized message in mid-frame", "oversized"));
    rows.push_back(panelFault("chunk outside the frame", "chunk-outside-frame"));

    {
        FaultRow row = titled("refused login", "simulator `fault refuse-login`, then Disconnect and Connect");
        rows.push_back(runFault(
            row, nothing,
            [&] {
                // Armed before the reconnect, whose false result is expected and therefore not
                // looked at; a new "Connect Fail" row ends its wait early.
                simulator_.control("fault refuse-login");
                session_->reconnect(20s);
            },
            nothing));
    }

    rows.push_back(runFault(
        titled("panel lost while a modal box is open",
               "Read Register; while its status box is open (the UI thread in the box's own loop, the link's thread "
               "waiting on it) the simulator is killed with `kill -9`; the box is closed 1.5 s later"),
        nothing,
        [&] {
            // `once` lets only the first box kill the simulator, and tells the wait below that a
            // box did open: without it a lost connection alone would end the wait.
            bool once = false;
            messages_.setWhileBoxOpen([&](const std::string&) {
                if (once) {
                    return;
                }
                once = true;
                simulator_.kill9();
                pumpFor(1500ms);
            });
            if (auto* read = session_->console().form().controlAs<QAbstractButton>(ConsoleId::ReadRegister)) {
                read->click();
            }
            pumpUntil([&] { return once && !session_->connected(); }, 20s);
            // The callback holds a reference to `once`, a local of this lambda, so it has to be
            // gone before the lambda returns.
            messages_.setWhileBoxOpen(nullptr);
        },
        nothing));

    {
        FaultRow row = titled("QUIT in mid-frame",
                              "simulator paced to 40 Mbit/s, Acquisition, QUIT once data flows; the console is then "
                              "destroyed as the application does; a new console is started");
        rows.push_back(runFault(
            row, [&] { simulator_.control("pacing 40"); },
            [&] {
                const std::uint64_t progress = link_.progressEvents();
                session_->pressAcquisition(currentName_);
                pumpUntil([&] { return link_.progressEvents() > progress + 2; }, 20s);
                // Read before quit(): the log list goes with the console, and logSince() then
                // returns nothing.
                quitLog_ = session_->logSince(faultMark_);
                // The time covers both the button's handler and the destruction of the console; a
                // fraction is cut, so 412.9 gives "412 ms".
                const auto start = Clock::now();
                session_->quit();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                quitLog_.push_back("console closed in " + std::to_string(static_cast<int>(ms)) + " ms");
            },
            nothing));
    }

    // Root bypasses permission bits: there the folder is made read-only by a read-only bind mount instead.
    const fs::path calibrationFolder = driveC_ / "DR_DATA" / "Calibration_data";
    const bool asRoot = geteuid() == 0;
    // Only root needs the mount; any other user takes the chmod way, whether or not mounts are
    // allowed.
    if (asRoot && !options_.mountsAllowed) {
        rows.push_back(
            skippedRow("calibration folder read-only", "skipped: running as root without a private mount namespace"));
    } else {
        FaultRow row = titled("calibration folder read-only",
                              std::string(asRoot ? "read-only bind mount" : "chmod 555") +
                                  " of C:\\DR_DATA\\Calibration_data, then Get Dark on the Calibration page");
        bool locked = false;
        rows.push_back(runFault(
            row, nothing,
            [&] {
                if (asRoot) {
                    // Two calls because Linux ignores MS_RDONLY while a bind mount is being made;
                    // the flag takes hold with the remount. If only the first succeeds, `locked`
                    // stays false and the undo step still detaches the mount.
                    locked =
                        mount(calibrationFolder.c_str(), calibrationFolder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                        mount(nullptr, calibrationFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
                            0;
                } else {
                    locked = chmod(calibrationFolder.c_str(), 0555) == 0;
                }
                if (!locked) {
                    injectNote_ = " (the folder could not be made read-only)";
                }
                const int received = session_->logCount("Recv Image Success");
                session_->console().calibrationPage()->commands().getDark();
                // The wait ends with the reception row; the 200 ms after it leave time for rows
                // and boxes that come later.
                pumpUntil([&] { return session_->logCount("Recv Image Success") > received; }, 30s);
                pumpFor(200ms);
            },
            [&] {
                if (asRoot) {
                    umount2(calibrationFolder.c_str(), MNT_DETACH);
                } else {
                    chmod(calibrationFolder.c_str(), 0755);
                }
            }));
    }

    if (!options_.mountsAllowed) {
        rows.push_back(skippedRow("disk full while saving",
                                  "skipped: no private mount namespace for a small tmpfs (run as root)"));
    } else {
        const fs::path small = options_.workFolder / "small-disk";
        std::error_code ec;
        fs::create_directories(small, ec);
        // Mounted before runFault so that its preparation step can already move the image folder
        // there; the good frame then takes its room before the fault is tried.
        const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=24m,mode=0700") == 0;
        if (!mounted) {
            rows.push_back(skippedRow("disk full while saving", "skipped: mount -t tmpfs failed"));
        } else {
            rows.push_back(runFault(
                titled(
                    "disk full while saving",
                    "image folder on a 24 MiB tmpfs (room for one frame), a good frame saved there, then Acquisition "
                    "into the same name"),
                [&] {
                    // Queued before browse(), which asks for the folder: the answer has to be
                    // waiting.
                    messages_.queueFolderAnswer(small.string());
                    session_->console().acquisitionPage()->commands().browse();
                },
                [&] {
                    const int received = session_->logCount("Recv Image Success");
                    session_->pressAcquisition(currentName_);
                    pumpUntil([&] { return session_->logCount("Recv Image Success") > received; }, 30s);
                },
                [&] {
                    // The image folder leaves the tmpfs before the unmount; otherwise the console
                    // would still point at the bare directory beneath.
                    messages_.queueFolderAnswer(driveC_.string());
                    session_->console().acquisitionPage()->commands().browse();
                }));
            // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still
            // open, where a plain unmount would fail as busy.
            umount2(small.c_str(), MNT_DETACH);
        }
    }

    {
        // A sibling of the drive folder, so the rename stays within one directory and moves no
        // data: `c` becomes `c.gone`.
        const fs::path away = driveC_.string() + ".gone";
        rows.push_back(runFault(
            titled("drive root missing", "the drive C folder renamed away, Acquisition, then put back"), nothing,
            [&] {
                std::error_code ec;
                // With `ec` a failed rename does not throw, so the rows gathered so far are not
                // lost.
                fs::rename(driveC_, away, ec);
                const int received = session_->logCount("Recv Image Success");
                session_->pressAcquisition(currentName_);
                pumpUntil([&] { return session_->logCount("Recv Image Success") > received; }, 30s);
                pumpFor(200ms);
            },
            [&] {
                std::error_code ec;
                fs::rename(away, driveC_, ec);
            }));
    }

    std::ostringstream md;
    md << "Each row: a good frame is first saved into `fault_N.raw` and checked; the fault is injected while the "
          "console works (the Acquisition aims at the same file); the event log rows and message boxes that "
          "followed are what the operator sees; the image and calibration folders are compared with their state "
          "before (content hashes; any new file is a left-over); then the console is reconnected (the simulator "
          "restarted on the same port where it was killed) and the next frame must be saved and identical to the "
          "offline result. \"UI stall\" is the longest gap of a 10 ms UI timer during the fault: how long the window "
          "was frozen.\n\n"
       << "Load average " << loadBefore << " before, " << loadAverage() << " after.\n\n"
       << "| fault | how it is injected | what the operator sees | what survives | acquires again | UI stall | "
          "result |\n|---|---|---|---|---|---|---|\n";
    for (const FaultRow& r : rows) {
        if (!r.skipped) {
            passed = passed && r.passed;
        }
        char stall[32];
        // Rounded, not cut: 249.6 gives "250 ms". The buffer is filled for a skipped row too but
        // left out of its cell.
        std::snprintf(stall, sizeof stall, "%.0f ms", r.stallMs);
        md << "| " << cell(r.fault) << " | " << cell(r.injected) << " | " << cell(r.sees) << " | " << cell(r.survives)
           << " | " << cell(r.again) << " | " << (r.skipped ? "" : stall) << " | "
           << (r.skipped  ? "skipped"
               : r.passed ? "pass"
                          : "FAIL")
           << " |\n";
    }
    return md.str();
}

}  // namespace ostrel::qualify
