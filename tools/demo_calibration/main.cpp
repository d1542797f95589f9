// Lays down a calibration set for the simulated panel under a drive C folder: DARK.raw, bright frames at three
// doses with their list, and BPM.raw. The frames come from the simulator's own frame builder for the panel's seed
// and are stored by the calibration library as captures store them, so the console corrects the simulator's
// frames without an operator calibrating first.
// Usage: ostrel-demo-calibration DRIVE_C_FOLDER [SEED]
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bad_pixel_generation.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "drive_paths.h"
#include "frame_builder.h"

namespace {

using namespace ostrel;

// Sends the library's log lines to stderr, which keeps them out of stdout, where main prints the
// file names of the stored bright frames.
class PrintedLog final : public EventLog {
public:
    void addLog(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }
};

// Answers the calibration library without a user: box texts go to stderr, requests for a file, a
// folder or the local time come back empty, and beeps and sleeps return at once.
class PrintedMessages final : public platform::MessageService {
public:
    void setApplicationTitle(const std::string&) override {}
    std::string applicationTitle() const override { return {}; }
    std::string captionFor(platform::CaptionSource) const override { return {}; }
    void messageBox(const platform::MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s\n", request.text.c_str());
    }
    // No one is there to answer: No.
    bool askYesNo(const platform::MessageBoxRequest& request) override {
        messageBox(request);
        return false;
    }
    std::optional<std::string> saveFile(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    void beep(int, int) override {}
    void sleepMs(int) override {}
    std::optional<platform::LocalDateTime> localTime() const override { return std::nullopt; }
};

constexpr const char* kUsage =
    "usage: ostrel-demo-calibration DRIVE_C_FOLDER [SEED]\n"
    "       ostrel-demo-calibration --help | --version\n"
    "Lays down a calibration set (DARK.raw, three bright frames, Bright_List.txt,\n"
    "BPM.raw) for the simulated panel of ostrel-panel-sim with the given seed\n"
    "(default 1) in DRIVE_C_FOLDER/DR_DATA/Calibration_data, so the console\n"
    "corrects the simulator's frames without a calibration by the operator.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("ostrel-demo-calibration %s\n", OSTREL_VERSION);
        return 0;
    }
    // Comes before the count of arguments, so a mistyped option is named even when other arguments
    // follow. A folder whose name starts with a dash has to be written as ./-name.
    if (argc >= 2 && std::string_view(argv[1]).starts_with('-')) {
        std::fprintf(stderr, "ostrel-demo-calibration: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::uint64_t seed = 1;  // the simulator's default panel
    if (argc == 3) {
        const std::string_view text(argv[2]);
        if (std::from_chars(text.data(), text.data() + text.size(), seed).ec != std::errc{}) {
            std::fprintf(stderr, "ostrel-demo-calibration: SEED wants an unsigned number\n");
            return 2;
        }
    }
    // The given folder plays the part of drive C; toHost maps the library's calibration path to a
    // place below it.
    const platform::DrivePaths drives{std::filesystem::path(argv[1])};
    std::error_code ec;
    // An existing folder is no error. With `ec` passed, a failure doesn't throw, and the result of
    // storing the dark frame decides whether the run goes on.
    std::filesystem::create_directories(drives.toHost(calibration::kCalibrationFolder), ec);
    PrintedLog log;
    PrintedMessages messages;
    const calibration::CalibrationServices services{drives, messages, log};

    sim::FrameBuilder builder;
    builder.prepare(seed);
    // The frame requests carry the same seed that the builder was prepared with, so the dark and
    // bright frames belong to one simulated panel.
    if (!calibration::StoreDarkFrame(builder.buildFrame({seed, 1, sim::FrameKind::Dark}), services).frameWritten) {
        return 1;
    }
    calibration::BrightList list;
    // Index 1 went to the dark frame; the doses 2000, 6000 and 12000 get 2, 3 and 4, so no two
    // frames share a number.
    std::uint64_t index = 2;
    for (const double dose : {2000.0, 6000.0, 12000.0}) {
        const auto frame = builder.buildFrame({seed, index++, sim::FrameKind::Exposure, sim::Scene::Flat, dose});
        // The same list goes into each store and then into GenerateBadPixelMap, which is why the
        // map is made last.
        const calibration::BrightStoreResult stored = calibration::StoreBrightFrame(list, frame, services);
        // A frame that was written while its list was not counts as a failure too. Files stored
        // before that point stay on disk.
        if (!stored.frameWritten || !stored.listWritten) {
            return 1;
        }
        std::printf("%s\n", stored.fileName.c_str());
    }
    const auto map = calibration::GenerateBadPixelMap(list, {}, services);
    // Any outcome but Generated ends with 1, like a failed store; 2 is kept for a wrong command
    // line.
    return map.outcome == calibration::BadPixelMapOutcome::Generated ? 0 : 1;
}
