// ostrel-qualify: the console's qualification run. Starts the simulated panel on 127.0.0.1 (a free port,
// unpaced), lays down a private drive with a calibration set, runs the real console offscreen against it and
// writes the figures into the qualification document.
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "process_figures.h"
#include "qualification_run.h"
#include "report_file.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::qualify;

constexpr const char* kUsage =
    "usage: ostrel-qualify [--frames N] [--soak N] [--sections throughput,soak,faults] [--report FILE]\n"
    "                      [--seed N] [--limit-minutes M] [--keep] [--simulator PATH] [--calibration-tool PATH]\n"
    "  --frames N          acquisitions back to back for throughput and latency (default 500)\n"
    "  --soak N            acquisitions for the soak, each file checked (default 500)\n"
    "  --sections LIST     which sections to run (default all three)\n"
    "  --report FILE       puts the sections into FILE (e.g. docs/qualification.md); otherwise printed\n"
    "  --limit-minutes M   the whole run is ended after M minutes (default 90)\n"
    "  --keep              keeps the private drive and the logs\n";

// What the command line decides. An empty report path means the sections go to standard output.
struct Arguments {
    RunOptions run;
    fs::path report;
    int limitMinutes = 90;
    bool keep = false;
    std::string command;
};

// Fills `a` from the command line, stopping at the first argument it cannot accept; the message
// and usage text are printed here, so the caller just has to exit. The built-in program paths are
// set first, which lets --simulator and --calibration-tool replace them.
bool parse(int argc, char** argv, Arguments& a) {
    a.run.simulator = OSTREL_QUALIFY_SIMULATOR;
    a.run.calibrationTool = OSTREL_QUALIFY_CALIBRATION_TOOL;
    a.command = "ostrel-qualify";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The command is put together again word by word, values included, because producedBy()
        // quotes it in each section of the report.
        a.command += " " + arg;
        const bool hasValue = i + 1 < argc;
        // Takes the next argument as a whole number. Because `++i` moves the loop's own index, the
        // value is not read again as an option.
        auto number = [&](auto& out) {
            if (!hasValue) {
                return false;
            }
            char* end = nullptr;
            const long long v = std::strtoll(argv[++i], &end, 10);
            a.command += std::string(" ") + argv[i];
            // strtoll stops at the first character it cannot use, so "12x" leaves `end` on the x
            // and is refused. Negative values are refused as well; options that need at least 1
            // add their own test for zero.
            if (*end != '\0' || v < 0) {
                return false;
            }
            // The cast goes to the target's own type, so one lambda serves fields of different
            // integer types.
            out = static_cast<std::remove_reference_t<decltype(out)>>(v);
            return true;
        };
        auto text = [&](auto& out) {
            if (!hasValue) {
                return false;
            }
            out = argv[++i];
            a.command += std::string(" ") + argv[i];
            return true;
        };
        bool ok = true;
        if (arg == "--frames") {
            ok = number(a.run.frames) && a.run.frames > 0;
        } else if (arg == "--soak") {
            ok = number(a.run.soakFrames) && a.run.soakFrames > 0;
        } else if (arg == "--seed") {
            ok = number(a.run.seed);
        } else if (arg == "--limit-minutes") {
            ok = number(a.limitMinutes) && a.limitMinutes > 0;
        } else if (arg == "--report") {
            ok = text(a.report);
        } else if (arg == "--simulator") {
            ok = text(a.run.simulator);
        } else if (arg == "--calibration-tool") {
            ok = text(a.run.calibrationTool);
        } else if (arg == "--keep") {
            a.keep = true;
        } else if (arg == "--sections") {
            std::string list;
            ok = text(list);
            // Names are looked up as substrings, and each flag is overwritten: "soak,faults" turns
            // throughput off. A list that names none of the three is refused below, as the run
            // would have nothing to do.
            a.run.throughput = list.find("throughput") != std::string::npos;
            a.run.soak = list.find("soak") != std::string::npos;
            a.run.faults = list.find("faults") != std::string::npos;
            ok = ok && (a.run.throughput || a.run.soak || a.run.faults);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "ostrel-qualify: bad argument %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    return true;
}

// Tmpfs and read-only bind mounts are made in a mount namespace of this process only, so they vanish with it.
bool privateMounts() {
    // Making a mount namespace needs privilege, so without root this returns false and the run
    // goes on with mountsAllowed unset. Threads and child processes started after the call inherit
    // the new namespace.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // A new namespace starts as a copy whose mounts may still be shared with the parent. Marking
    // the whole tree private stops later mounts from spreading back to the host.
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string howToReproduce(double minutes) {
    char line[160];
    std::snprintf(line, sizeof line, "A full run (all three sections at their defaults) took %.0f minutes here.\n",
                  minutes);
    return "One command, from the repository's root, as root (for the loopback-only network namespace and the "
           "private mount namespace that the disk-full and read-only rows need):\n\n"
           "```\nscripts/qualify.sh\n```\n\n"
           "It builds `ostrel-qualify`, `ostrel-panel-sim` and `ostrel-demo-calibration` (preset `default`, -j2), "
           "then runs `ostrel-qualify --report docs/qualification.md` inside `scripts/in-loopback-netns.sh`. Extra "
           "arguments go to the harness: `--frames N`, `--soak N`, `--sections throughput,soak,faults`, `--seed N`, "
           "`--limit-minutes M` (default 90: the run ends itself then), `--keep`. The harness starts "
           "`ostrel-panel-sim --unlimited` on 127.0.0.1 with a free port, lays down a private drive C in a "
           "temporary folder with a calibration set for the simulator's seed (`ostrel-demo-calibration`), a panel "
           "file naming 127.0.0.1 and that port, and runs the real console (CDQDlg with its pages, stages and the "
           "real link library) offscreen. Every wait has a limit (60 s per frame, 20-30 s per fault). The harness "
           "writes only this section (after a full run), \"Throughput and latency\", \"Soak\" and \"Faults\"; "
           "each of those names the command and the time that produced it. The other sections of this file are left "
           "as they are.\n\n" +
           std::string(line);
}

// The first line of a section: what produced it, when and how long it took.
std::string producedBy(const Arguments& a, std::chrono::steady_clock::time_point start) {
    const double minutes =
        std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - start).count();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &tm);
    char line[96];
    // The text starts with a backtick because it closes the one opened before the command in the
    // return statement.
    std::snprintf(line, sizeof line, "`, %s, %.1f minutes.\n\n", when, minutes);
    return "Produced by `" + a.command + line;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    // Help is handled before parse(), which would refuse it as an unknown argument.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (!parse(argc, argv, args)) {
        // Exit statuses: 0 for success, 1 for a failed set-up or report, 2 for bad arguments, 3
        // for the time limit, 4 for figures that did not pass.
        return 2;
    }
    // Taken before set-up, so the minutes given under "How to reproduce" include laying down the
    // calibration set and starting the console.
    const auto started = std::chrono::steady_clock::now();
    // Ends a run that hangs anyway; the simulator dies with us (it was started with a parent-death signal).
    std::thread([limit = args.limitMinutes] {
        // The thread is detached, so a run that finishes early does not wait for it. _Exit works
        // even while the main thread is stuck, but it runs no destructors and skips the clean-up
        // at the end of main, so the work folder stays on disk.
        std::this_thread::sleep_for(std::chrono::minutes(limit));
        std::fprintf(stderr, "ostrel-qualify: the run passed its limit of %d minutes; ended\n", limit);
        std::_Exit(3);
    }).detach();

    args.run.mountsAllowed = privateMounts();
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a modifiable string
    // and becomes the work folder's path afterwards.
    std::string pattern = (fs::temp_directory_path() / "ostrel-qualify-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "ostrel-qualify: cannot make a work folder\n");
        return 1;
    }
    args.run.workFolder = pattern;
    // These variables keep settings, data and caches inside the work folder instead of the user's
    // home. They and the Qt platform must be set before QApplication is constructed, as Qt picks
    // its platform there. The runtime folder is expected to be open to its owner alone.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path dir = args.run.workFolder / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        setenv(name, dir.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int status = 0;
    {
        QApplication app(argc, argv);
        // Declared after the application, so it is destroyed first, while Qt still exists. The
        // enclosing block ends both before the work folder is deleted, by which time the simulator
        // has been stopped.
        QualificationRun run(args.run);
        std::string error;
        std::printf("ostrel-qualify: work folder %s\n", args.run.workFolder.c_str());
        std::fflush(stdout);
        if (!run.setUp(&error)) {
            std::fprintf(stderr, "ostrel-qualify: %s\n", error.c_str());
            status = 1;
        } else {
            bool passed = true;
            std::vector<std::pair<std::string, std::string>> sections;
            // Runs one section and stores its text under the heading. The body has to finish
            // before producedBy() is called, since that measures the time from `start` to its own
            // call.
            auto section = [&](const char* heading, auto body) {
                std::printf("%s\n", heading);
                std::fflush(stdout);
                const auto start = std::chrono::steady_clock::now();
                std::string text = body();
                sections.push_back({heading, producedBy(args, start) + text});
            };
            if (args.run.throughput) {
                section("## Throughput and latency", [&] { return run.throughput(passed); });
            }
            if (args.run.soak) {
                section("## Soak", [&] { return run.soak(passed); });
            }
            if (args.run.faults) {
                section("## Faults", [&] { return run.faults(passed); });
            }
            // The reproduction section quotes the duration of a full run, so it is made just when
            // the three sections ran at their default counts. With --frames 100, for example, it
            // is left out.
            const bool full = args.run.throughput && args.run.soak && args.run.faults && args.run.frames == 500 &&
                              args.run.soakFrames == 500;
            if (full) {
                const double minutes =
                    std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - started).count();
                // Put in front because the duration is known only after the other sections have
                // run.
                sections.insert(sections.begin(), {"## How to reproduce", howToReproduce(minutes)});
            }
            if (args.report.empty()) {
                for (const auto& [heading, body] : sections) {
                    std::printf("%s\n\n%s\n", heading.c_str(), body.c_str());
                }
            } else if (!updateReport(args.report, sections, &error)) {
                std::fprintf(stderr, "ostrel-qualify: %s\n", error.c_str());
                status = 1;
            } else {
                std::printf("ostrel-qualify: figures written to %s\n", args.report.c_str());
            }
            std::printf("ostrel-qualify: %s\n", passed ? "every figure passed" : "SOME FIGURES FAILED");
            // A report that could not be written keeps its status 1; failed figures give 4 only
            // when nothing else went wrong.
            if (!passed && status == 0) {
                status = 4;
            }
        }
    }
    if (!args.keep) {
        // With an error code the removal reports failure without throwing, and a folder that
        // cannot be deleted does not alter the exit status.
        std::error_code ec;
        fs::remove_all(args.run.workFolder, ec);
    } else {
        std::printf("ostrel-qualify: kept %s\n", args.run.workFolder.c_str());
    }
    return status;
}
