// ostrel-cli as a user runs it: the error table, batches, the bad pixel map against BPM Generate, conversions and
// their round trip, the PNG preview against the display kernel, DICOM validity, info and the help texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "bad_pixel_generation.h"
#include "bright_list.h"
#include "calibration_paths.h"
#include "cli_runner.h"
#include "display_frame.h"
#include "frame_geometry.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_drives.h"
#include "temp_folder.h"
#include "tool_output.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using Frame = std::vector<std::uint16_t>;

// A linear congruential generator fills the frame, so one seed gives the same pixels on each run.
// Values lie in mean - spread to mean + spread: 300 and 30 give 61 steps, 270 to 330. Both ends
// must stay within 0 to 65535, or the cast to 16 bits wraps.
Frame patternFrame(std::uint32_t seed, int mean, int spread) {
    Frame frame(kFramePixels);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& v : frame) {
        x = x * 1664525u + 1013904223u;
        // The draw uses the upper half of x because the low bits of such a generator, taken modulo
        // a power of two, repeat after short periods.
        v = static_cast<std::uint16_t>(mean - spread + static_cast<int>((x >> 16) % (2 * spread + 1)));
    }
    return frame;
}

// Writes kRawFrameBytes whatever the vector's length, so the frame must hold kFramePixels values.
// They go out in the machine's own byte order, and a file already there is replaced.
void writeFrame(const fs::path& file, const Frame& frame) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(kRawFrameBytes));
}

// A file that cannot be opened reads as an empty string, so a comparison of two files needs a size
// check as well.
std::string fileBytes(const fs::path& file) {
    return readAll(file);
}

// The same bytes writeFrame puts on disk, for comparing a frame in memory with fileBytes of a
// file.
std::string frameBytes(const Frame& frame) {
    return std::string(reinterpret_cast<const char*>(frame.data()), kRawFrameBytes);
}

// Everything in a folder, temporary files included.
std::vector<std::string> listing(const fs::path& folder) {
    // The order of directory_iterator is unspecified; a caller that compares several names sorts
    // them first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Gives each test a temporary folder with a complete calibration set in `cal`, an empty `out` and
// one input frame, good.raw. Tests damage or extend this scene and then run the tool on it.
class CliToolTest : public ::testing::Test {
public:  // the error table's cases set the scene through the fixture
    // ErrorTable calls this again in the middle of its test, after a case has deleted the
    // calibration folder. That works because existing folders are accepted and every file is
    // written afresh.
    void SetUp() override {
        // Readable by an unprivileged run of the tool.
        fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(calibration());
        fs::create_directories(out());
        writeFrame(calibration() / "DARK.raw", patternFrame(1, 300, 30));
        writeFrame(calibration() / "BRIGHT_04000.raw", patternFrame(2, 4000, 200));
        // The temporary stream closes at the end of the statement, so the list is on disk before
        // the tool is run.
        std::ofstream(calibration() / "Bright_List.txt") << "BRIGHT_04000.raw\n";
        // A map may hold only 0 and 1; all zeros is a usable map with no pixel marked.
        writeFrame(calibration() / "BPM.raw", Frame(kFramePixels, 0));
        writeFrame(good(), patternFrame(3, 3500, 300));
    }
    fs::path calibration() const { return temp.path() / "cal"; }
    fs::path out() const { return temp.path() / "out"; }
    fs::path good() const { return temp.path() / "good.raw"; }
    // The inputs come right after the subcommand and the two folders last, so a test can append
    // further options to the result. The output folder is an element of its own, which lets a test
    // find and replace it.
    std::vector<std::string> correctArgs(const std::vector<std::string>& inputs) const {
        std::vector<std::string> args{"correct"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"--calibration", calibration().string(), "-o", out().string()});
        return args;
    }

    TempFolder temp;
};

// Each case damages the scene, runs the built executable and expects one error line, an empty
// stdout and no output left behind. Status 1 stands for a file or folder that cannot be used,
// status 2 for a command line that is wrong in itself.
TEST_F(CliToolTest, ErrorTable) {
    struct Case {
        const char* name;
        // Called just before the case's run, after the output folder has been reset, so it can
        // change files as well as return the arguments. Doing that work while the table is built
        // would apply all the damage at once.
        std::function<std::vector<std::string>(CliToolTest&)> args;
        int status;
        // A part of the expected line, not the whole, since the full text may hold temporary
        // paths.
        const char* says;
        // Needed where folder permissions are the point: root may write in spite of them, so the
        // tool is then run as nobody.
        bool unprivileged = false;
    };
    const Case cases[] = {
        {"missing file", [](CliToolTest& t) { return t.correctArgs({(t.temp.path() / "none.raw").string()}); }, 1,
         "none.raw: no such file"},
        {"wrong size",
         [](CliToolTest& t) {
             // The text is 11 characters long, which is the size the expected message gives.
             std::ofstream(t.temp.path() / "short.raw") << "not a frame";
             return t.correctArgs({(t.temp.path() / "short.raw").string()});
         },
         1, "short.raw: the file holds 11 bytes"},
        {"unknown type",
         [](CliToolTest& t) {
             // The content is a whole valid frame, so only the name's extension can be the reason
             // for the refusal.
             fs::copy_file(t.good(), t.temp.path() / "frame.bin");
             return t.correctArgs({(t.temp.path() / "frame.bin").string()});
         },
         1, "unknown file type"},
        {"unwritable output folder",
         [](CliToolTest& t) {
             // Everyone keeps read and search rights and nobody has write. The folder can still be
             // found and listed, so what fails is the writing.
             fs::permissions(t.out(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             return t.correctArgs({t.good().string()});
         },
         1, "folder not writable", true},
        {"missing output folder",
         [](CliToolTest& t) {
             // fs::remove takes only an empty folder; the loop has just made this one anew.
             fs::remove(t.out());
             return t.correctArgs({t.good().string()});
         },
         1, "no such folder"},
        {"a folder where the output goes",
         [](CliToolTest& t) {
             // A directory occupies the name of the output file. It is the one entry the check
             // after the run allows to remain.
             fs::create_directory(t.out() / "good.raw");
             return t.correctArgs({t.good().string()});
         },
         1, "good.raw: the raw file could not be written"},
        {"unknown option",
         [](CliToolTest& t) {
             auto args = t.correctArgs({t.good().string()});
             args.push_back("--bogus");
             return args;
         },
         2, "--bogus"},
        {"unknown option told before a missing argument",
         [](CliToolTest&) {
             // Two mistakes in one command line: the option is unknown and the input is absent.
             // The line must name the option.
             return std::vector<std::string>{"info", "--bogus"};
         },
         2, "unknown option --bogus"},
        {"unknown subcommand",
         [](CliToolTest&) {
             return std::vector<std::string>{"fix", "x.raw"};
         },
         2, "unknown subcommand fix"},
        {"bad rotation",
         [](CliToolTest& t) {
             auto args = t.correctArgs({t.good().string()});
             args.insert(args.end(), {"--rotate", "45"});
             return args;
         },
         2, "--rotate"},
        {"DICOM without its details",
         [](CliToolTest& t) {
             // The pitch is given, so the message has to name just the two details that are still
             // absent.
             auto args = t.correctArgs({t.good().string()});
             args.insert(args.end(), {"--format", "dicom", "--pitch", "0.14"});
             return args;
         },
         2, "needs --orientation and --laterality"},
        {"no calibration folder",
         [](CliToolTest& t) {
             // The loop sees that the folder has gone and restores it after this case.
             fs::remove_all(t.calibration());
             return t.correctArgs({t.good().string()});
         },
         1, "no such calibration folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder that everyone may write to. The permissions are
        // set explicitly because the umask can narrow those of a new folder, and the unprivileged
        // run needs them.
        fs::remove_all(out());
        fs::create_directories(out());
        fs::permissions(out(), fs::perms::all);
        // The arguments are evaluated before the call, so the scene is set before the process
        // starts. Its stdout and stderr files go to the temporary folder itself, outside the
        // output folder that is listed below.
        const CliRun run = runExecutable(c.args(*this), temp.path(), c.unprivileged);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the tool's name.
        EXPECT_EQ(run.err.rfind("ostrel-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // The case that removes the output folder leaves nothing to list.
        if (fs::exists(out())) {
            fs::permissions(out(), fs::perms::all);
            const auto left = listing(out());
            // is_directory tells the case's own obstacle from an output file of the same name,
            // which would be a failure.
            const bool onlyBlocker =
                left == std::vector<std::string>{"good.raw"} && fs::is_directory(out() / "good.raw");
            // The message is evaluated only when the expectation fails, and then the list has at
            // least one name, so front() is valid.
            EXPECT_TRUE(left.empty() || onlyBlocker) << left.front();
        }
        // Restores the calibration set for the cases that follow, so the order of the table does
        // not matter.
        if (!fs::exists(calibration())) {
            SetUp();
        }
    }
}

// A batch goes on past a failed input, writes the others and ends non-zero; --quiet leaves only the error line.
TEST_F(CliToolTest, BatchGoesOnPastAFailedInput) {
    // The missing file stands between two good ones in the arguments, so second.raw in the output
    // shows that the batch went on after the failure.
    writeFrame(temp.path() / "second.raw", patternFrame(4, 3800, 300));
    std::vector<std::string> args =
        correctArgs({good().string(), (temp.path() / "none.raw").string(), (temp.path() / "second.raw").string()});
    args.push_back("--quiet");
    const CliRun run = runExecutable(args, temp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    std::vector<std::string> names = listing(out());
    std::sort(names.begin(), names.end());
    // The exact list also rules out a leftover temporary file or an output for the missing input.
    EXPECT_EQ(names, (std::vector<std::string>{"good.raw", "second.raw"}));
}

// Progress lines start once a batch has run for a while, one per input; --quiet and single inputs have none.
TEST(CliProgressTest, LinesOnlyForLongBatches) {
    struct Case {
        std::size_t total;
        // How long a batch stays silent before its first line. Zero makes the lines start at once
        // and an hour keeps them away, so the test needs no waiting.
        std::chrono::milliseconds silentFor;
        bool quiet;
        const char* expected;
    };
    const Case cases[] = {
        {3, std::chrono::milliseconds(0), false, "ostrel-cli correct: 1/3 a.raw\nostrel-cli correct: 2/3 a.raw\n"},
        {3, std::chrono::milliseconds(0), true, ""},
        {1, std::chrono::milliseconds(0), false, ""},
        {3, std::chrono::hours(1), false, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        const cli::ToolOutput output{out, err, c.quiet};
        cli::BatchProgress progress(output, "correct", c.total, c.silentFor);
        // Only two of the three inputs are reported, so the expected lines are 1/3 and 2/3. Both
        // go to stderr, and stdout stays free for results.
        progress.finished(1, "a.raw");
        progress.finished(2, "a.raw");
        EXPECT_EQ(err.str(), c.expected);
        EXPECT_EQ(out.str(), "");
    }
}

// Two inputs of one name would write one file twice; the second is refused.
TEST_F(CliToolTest, SecondInputOfTheSameNameIsRefused) {
    // Both inputs are called good.raw in different folders, and both would become good.raw in the
    // one output folder.
    fs::create_directories(temp.path() / "b");
    writeFrame(temp.path() / "b" / "good.raw", patternFrame(5, 3000, 300));
    const CliRun run = runInProcess(correctArgs({good().string(), (temp.path() / "b" / "good.raw").string()}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("already written for an earlier input"), std::string::npos) << run.err;
    // A new run may write over the file an earlier run left; the refusal concerns only two inputs
    // of the same run.
    const CliRun first = runInProcess(correctArgs({good().string()}));
    EXPECT_EQ(first.status, 0);
}

// The map equals what BPM Generate writes from the same frames, for the page's defaults and other thresholds.
TEST(CliBpmTest, EqualsBpmGenerate) {
    // The console's generator and the tool read the same two frames. The generator writes BPM.raw
    // in the calibration folder and the tool writes map.raw elsewhere, so neither output replaces
    // the other.
    TempDrives drives;
    RecordingMessageService messages;
    RecordingLog log;
    const calibration::CalibrationServices services{drives.paths(), messages, log};
    const fs::path folder = drives.host("C:\\DR_DATA\\Calibration_data");
    fs::create_directories(folder);
    Frame bright = patternFrame(6, 8000, 600);
    Frame dark = patternFrame(7, 1000, 100);
    // The pattern keeps the bright frame within 7400 to 8600 and the dark one within 900 to 1100.
    // Single pixels at 12000 and 3000 stand far outside, so the thresholds have something to find.
    for (std::size_t i = 777; i < kFramePixels; i += 40009) {
        bright[i] = 12000;
    }
    for (std::size_t i = 999; i < kFramePixels; i += 50021) {
        dark[i] = 3000;
    }
    writeFrame(folder / "BRIGHT_08000.raw", bright);
    writeFrame(folder / "DARK.raw", dark);
    calibration::BrightList list;
    list.add("BRIGHT_08000.raw");

    // The same thresholds twice, as the tool's options and as the console's values; a new row must
    // keep the two in step.
    struct Thresholds {
        std::vector<std::string> args;
        image_correction::BadPixelThresholds values;
    };
    // The first row gives no options and a default-constructed struct, so it compares the defaults
    // of both sides. The fractions 7.5, 0.25 and 0.5 are exact in binary, so reading them from
    // text cannot round them.
    const Thresholds table[] = {
        {{}, {}},
        {{"--high", "10", "--low", "7.5", "--dark-high", "150", "--dark-low", "60"}, {10.0f, 7.5f, 150, 60}},
        {{"--high", "0.25", "--low", "0.5", "--dark-high", "0", "--dark-low", "65535"}, {0.25f, 0.5f, 0, 65535}},
    };
    for (const Thresholds& t : table) {
        ASSERT_EQ(calibration::GenerateBadPixelMap(list, t.values, services).outcome,
                  calibration::BadPixelMapOutcome::Generated);
        std::vector<std::string> args{"bpm", (folder / "BRIGHT_08000.raw").string(), (folder / "DARK.raw").string(),
                                      "-o", (drives.root() / "map.raw").string()};
        args.insert(args.end(), t.args.begin(), t.args.end());
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string console = fileBytes(folder / "BPM.raw");
        // Without this, two files that could not be read would compare equal as empty strings.
        ASSERT_EQ(console.size(), kRawFrameBytes);
        // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both files, about
        // 18 MB each, on a mismatch.
        EXPECT_TRUE(fileBytes(drives.root() / "map.raw") == console) << t.args.size();
    }
    // A frame of the wrong size makes no map, as BPM Generate refuses it.
    fs::resize_file(folder / "DARK.raw", kRawFrameBytes + 1);
    // The last round's map has to go first, or the final check could not tell that this run wrote
    // none.
    fs::remove(drives.root() / "map.raw");
    const CliRun run = runInProcess({"bpm", (folder / "BRIGHT_08000.raw").string(), (folder / "DARK.raw").string(),
                                     "-o", (drives.root() / "map.raw").string()});
    EXPECT_EQ(run.status, 1);
    // A frame is 3072 x 3072 pixels of 2 bytes, 18874368 bytes; the resize added one.
    EXPECT_NE(run.err.find("DARK.raw: the file holds 18874369 bytes"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(drives.root() / "map.raw"));
}

// Each step reads the file the step before it wrote, raw to TIFF to DICOM and back to raw, so a
// pixel changed by any step shows in the one comparison at the end.
TEST_F(CliToolTest, ConvertRoundTripKeepsEveryPixel) {
    Frame frame = patternFrame(9, 30000, 29000);
    // The pattern runs from 1000 to 59000. These two pixels add the ends of the 16-bit range,
    // where clipping or a signed reading would show.
    frame[0] = 0;
    frame[1] = 65535;
    writeFrame(temp.path() / "a.raw", frame);
    // The C++ escape yields L\F; the backslash is DICOM's separator between the two values. All
    // three steps get these options, and those that write no DICOM file must accept them too.
    const std::vector<std::string> dicom{"--pitch", "0.139", "--orientation", "L\\F", "--laterality", "U"};
    const std::pair<const char*, const char*> steps[] = {{"a.raw", "b.tif"}, {"b.tif", "c.dcm"}, {"c.dcm", "d.raw"}};
    for (const auto& [from, to] : steps) {
        std::vector<std::string> args{"convert", (temp.path() / from).string(), "-o", (temp.path() / to).string()};
        args.insert(args.end(), dicom.begin(), dicom.end());
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << from << " -> " << to << ": " << run.err;
    }
    EXPECT_TRUE(fileBytes(temp.path() / "d.raw") == frameBytes(frame));
}

// Three files are checked: one from convert, one from correct and one linear image. The test needs
// the programs dciodvfy and dcmdump on the search path.
TEST_F(CliToolTest, DicomFilesPassTheValidator) {
    const std::vector<std::string> details{"--pitch", "0.139", "--orientation", "L\\F", "--laterality", "U"};
    std::vector<std::string> convert{"convert", good().string(), "-o", (out() / "converted.dcm").string()};
    convert.insert(convert.end(), details.begin(), details.end());
    convert.insert(convert.end(), {"--patient-name", "Doe^Jane", "--patient-id", "P-17"});
    ASSERT_EQ(runInProcess(convert).status, 0);
    std::vector<std::string> correct = correctArgs({good().string()});
    correct.insert(correct.end(), {"--format", "dicom"});
    correct.insert(correct.end(), details.begin(), details.end());
    const CliRun corrected = runInProcess(correct);
    ASSERT_EQ(corrected.status, 0) << corrected.err;
    // The linear image is a DX image "For Processing": an image for presentation would claim it is ready to show.
    fs::create_directories(out() / "linear");
    // The linear run would also write good.dcm, over the corrected file that is still to be
    // checked, so its output folder is replaced. correctArgs put that folder into the list, so the
    // search finds it.
    std::vector<std::string> linear = correct;
    linear.push_back("--linear");
    *std::find(linear.begin(), linear.end(), out().string()) = (out() / "linear").string();
    const CliRun linearRun = runInProcess(linear);
    ASSERT_EQ(linearRun.status, 0) << linearRun.err;
    const std::pair<const char*, const char*> files[] = {
        {"converted.dcm", "FOR PRESENTATION"}, {"good.dcm", "FOR PRESENTATION"}, {"linear/good.dcm", "FOR PROCESSING"}};
    for (const auto& [name, intent] : files) {
        SCOPED_TRACE(name);
        const fs::path report = temp.path() / "dciodvfy.txt";
        const std::string command = "dciodvfy '" + (out() / name).string() + "' > '" + report.string() + "' 2>&1";
        // Only a failure to start a shell counts here. The verdict comes from the lines of the
        // report, which takes in stderr as well.
        ASSERT_NE(std::system(command.c_str()), -1);
        const std::string text = readAll(report);
        ASSERT_FALSE(text.empty());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        }
        const fs::path dump = temp.path() / "dcmdump.txt";
        const std::string dumpCommand = "dcmdump '" + (out() / name).string() + "' > '" + dump.string() + "' 2>&1";
        ASSERT_EQ(std::system(dumpCommand.c_str()), 0);
        // dcmdump prints text values in square brackets; searching with the brackets matches the
        // whole value and not a part of a longer one.
        EXPECT_NE(readAll(dump).find("[" + std::string(intent) + "]"), std::string::npos) << readAll(dump);
    }
}

// The PNG holds the display's picture: BuildDisplayFrame's grey level of every pixel.
TEST_F(CliToolTest, PngPreviewIsTheDisplaysPicture) {
    Frame frame = patternFrame(10, 20000, 19000);
    writeFrame(temp.path() / "p.raw", frame);
    struct Settings {
        std::vector<std::string> args;
        // In the order shift, brightness, contrast, as the options beside them show. The first row
        // passes no options, so 7, 0, 0 must be the tool's own defaults.
        view::DisplaySettings values;
    };
    const Settings table[] = {
        {{}, {7, 0, 0}},
        {{"--shift", "6", "--bright", "-300", "--contrast", "40"}, {6, -300, 40}},
        {{"--shift", "0", "--bright", "1200", "--contrast", "-100"}, {0, 1200, -100}},
    };
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    // A view of the frame's memory without a copy; the frame must stay alive and unchanged while
    // it is used.
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(frame.data()), kRawFrameBytes);
    for (const Settings& s : table) {
        // The capitals in the extension are deliberate test input: the tool must take .PNG for a
        // PNG as well.
        std::vector<std::string> args{"convert", (temp.path() / "p.raw").string(), "-o",
                                      (temp.path() / "p.PNG").string()};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(view::BuildDisplayFrame(raw, display, kWholeFrameBand, s.values), view::BuildStatus::Built);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString((temp.path() / "p.PNG").string()), "PNG"));
        ASSERT_EQ(image.width(), kFrameWidth);
        ASSERT_EQ(image.height(), kFrameHeight);
        // One byte per pixel from here on, whatever pixel format the file was loaded in, so
        // line[col] is the grey level.
        image = image.convertToFormat(QImage::Format_Grayscale8);
        // Counting gives one failure line, where an expectation per pixel could give over nine
        // million.
        std::size_t mismatches = 0;
        for (int row = 0; row < kFrameHeight; ++row) {
            const uchar* line = image.constScanLine(row);
            for (int col = 0; col < kFrameWidth; ++col) {
                // The display buffer has three bytes per pixel and the first one is compared. Row
                // 1, column 2 is pixel 3074, at byte 9222.
                mismatches += line[col] != display[3 * (std::size_t{kFrameWidth} * row + col)];
            }
        }
        EXPECT_EQ(mismatches, 0u) << s.args.size();
    }
}

// A window on the raw values, inverted or not, over a crop: the PNG is the crop's size and each grey is the window's.
TEST_F(CliToolTest, PngPreviewWindowsAndCropsTheRawValues) {
    // The value tells the position: 7 more per column and 3 more per row, so a crop that is off by
    // one in either direction changes every grey test that depends on it. The largest value, 30710
    // in the last corner, fits in 16 bits.
    Frame frame(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        frame[i] = static_cast<std::uint16_t>((i % kFrameWidth) * 7 + (i / kFrameWidth) * 3);
    }
    writeFrame(temp.path() / "w.raw", frame);
    const auto value = [&frame](int column, int row) { return frame[std::size_t{kFrameWidth} * row + column]; };
    struct Case {
        std::vector<std::string> args;
        int width, height, column0, row0;
        std::function<int(int)> grey;
    };
    // Centre 2000 and width 1000 cover 1500 up to but not including 2500. 1500 gives 0, 2000 gives
    // 500 * 256 / 1000 = 128, and 2499 gives 255 after the integer division.
    const auto window = [](int v) { return v < 1500 ? 0 : v >= 2500 ? 255 : (v - 1500) * 256 / 1000; };
    // In the inverted crop the first pixel is 100 * 7 + 300 * 3 = 1600, grey 25, shown as 230. The
    // last crop ends exactly at the frame's last column and row; its first value, 30210, shifted
    // by 4 is 1888, of which the low byte, 96, remains.
    const Case cases[] = {
        {{"--window-centre", "2000", "--window-width", "1000"}, kFrameWidth, kFrameHeight, 0, 0, window},
        {{"--window-centre", "2000", "--window-width", "1000", "--invert", "--crop", "100", "300", "50", "20"},
         50,
         20,
         100,
         300,
         [&](int v) { return 255 - window(v); }},
        {{"--crop", "3000", "3070", "72", "2", "--shift", "4"},
         72,
         2,
         3000,
         3070,
         [](int v) { return (v >> 4) & 0xFF; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert", (temp.path() / "w.raw").string(), "-o",
                                      (temp.path() / "w.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString((temp.path() / "w.png").string()), "PNG"));
        // Has to hold before the pixels are read, because the loops below run over the expected
        // size and not the picture's.
        ASSERT_EQ(image.size(), QSize(c.width, c.height)) << c.args.size();
        image = image.convertToFormat(QImage::Format_Grayscale8);
        std::size_t mismatches = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                mismatches += image.constScanLine(y)[x] != c.grey(value(c.column0 + x, c.row0 + y));
            }
        }
        EXPECT_EQ(mismatches, 0u) << c.args.size();
    }
    // The percentile window: 1st to 99th percentile of the crop, so its darkest pixel is black and its brightest white.
    const CliRun automatic =
        runInProcess({"convert", (temp.path() / "w.raw").string(), "-o", (temp.path() / "a.png").string(),
                      "--window-auto", "--crop", "0", "0", "200", "200"});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString((temp.path() / "a.png").string()), "PNG"));
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
    // The gradient puts the crop's smallest value, 0, in its first pixel and its largest, 1990, in
    // its last.
    EXPECT_EQ(picture.constScanLine(0)[0], 0);
    EXPECT_EQ(picture.constScanLine(199)[199], 255);

    // Columns 3000 to 3099 are asked for and the frame ends at 3071. This counts as a failed
    // input, while a window centre without its width, below, is a usage error.
    const CliRun outside = runInProcess({"convert", (temp.path() / "w.raw").string(), "-o",
                                         (temp.path() / "o.png").string(), "--crop", "3000", "0", "100", "10"});
    EXPECT_EQ(outside.status, cli::kExitFailed);
    EXPECT_NE(outside.err.find("the crop reaches outside the 3072 x 3072 frame"), std::string::npos) << outside.err;
    EXPECT_FALSE(fs::exists(temp.path() / "o.png"));
    const CliRun half = runInProcess({"convert", (temp.path() / "w.raw").string(), "-o",
                                      (temp.path() / "h.png").string(), "--window-centre", "100"});
    EXPECT_EQ(half.status, cli::kExitUsage) << half.err;
}

TEST_F(CliToolTest, InfoGivesTheFiguresOfEachFile) {
    // Half the frame at 1000 (less one pixel at 0), the rest at 3000 (less one at 65535).
    Frame frame(kFramePixels, 3000);
    // One pixel at 0 and 4718591 at 1000 fill the lower half exactly, so the two middle values are
    // 1000 and 3000; the expected median is the lower one. The mean comes to 2000.01.
    std::fill(frame.begin(), frame.begin() + kFramePixels / 2, 1000);
    frame.front() = 0;
    frame.back() = 65535;
    writeFrame(temp.path() / "i.raw", frame);
    const CliRun text = runInProcess({"info", (temp.path() / "i.raw").string()});
    ASSERT_EQ(text.status, 0) << text.err;
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.2f",
                  ((kFramePixels / 2 - 1) * 1000.0 + (kFramePixels / 2 - 1) * 3000.0 + 65535.0) / kFramePixels);
    EXPECT_EQ(text.out, "file: " + (temp.path() / "i.raw").string() +
                            "\nsize: 3072 x 3072\nminimum: 0\nmaximum: 65535\nmean: " + mean +
                            "\nmedian: 1000\ndose level: 3000\nbright level: 1000\n");

    const CliRun json = runInProcess({"info", "--json", (temp.path() / "i.raw").string(), good().string()});
    ASSERT_EQ(json.status, 0) << json.err;
    // Compares only the start of the output: the first file's whole object, then the comma and the
    // brace that opens the second.
    EXPECT_EQ(json.out.rfind(
                  "[\n  {\"file\": \"" + (temp.path() / "i.raw").string() +
                      "\", \"width\": 3072, \"height\": 3072, \"minimum\": 0, \"maximum\": 65535, \"mean\": " + mean +
                      ", \"median\": 1000, \"dose_level\": 3000, \"bright_level\": 1000},\n  {",
                  0),
              0u)
        << json.out;
    // The last object is closed without a comma after it, as JSON demands.
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");

    // The missing file comes first, so the figures of good.raw show that info goes on after a
    // failure.
    const CliRun missing = runInProcess({"info", (temp.path() / "none.raw").string(), good().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lineCount(missing.err), 1);
    EXPECT_NE(missing.out.find("file: " + good().string()), std::string::npos);
}

// Limits read as a user writes them, in the error line and in the help; a word is told as no number.
TEST(CliNumberOptionsTest, LimitsArePlainNumbers) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The frames named here need not exist: the usage status is expected, so the limits are
    // checked before any file is read.
    const Case cases[] = {
        {{"bpm", "b.raw", "d.raw", "-o", "m.raw", "--high", "150"}, "--high: 150 is not between 0 and 100"},
        {{"bpm", "b.raw", "d.raw", "-o", "m.raw", "--low", "-0.5"}, "--low: -0.5 is not between 0 and 100"},
        {{"bpm", "b.raw", "d.raw", "-o", "m.raw", "--high", "abc"}, "--high: abc is not a number"},
        {{"bpm", "b.raw", "d.raw", "-o", "m.raw", "--dark-high", "70000"},
         "--dark-high: 70000 is not between 0 and 65535"},
        {{"bpm", "b.raw", "d.raw", "-o", "m.raw", "--dark-low", "1.5"}, "--dark-low: 1.5 is not a whole number"},
        {{"convert", "a.raw", "-o", "a.png", "--bright", "20000"}, "--bright: 20000 is not between -16383 and 16383"},
        {{"convert", "a.raw", "-o", "a.png", "--shift", "9"}, "--shift: 9 is not between 0 and 8"},
        {{"convert", "a.raw", "-o", "a.png", "--contrast", "x"}, "--contrast: x is not a whole number"},
        {{"convert", "a.raw", "-o", "a.tif", "--pitch", "-1"}, "--pitch: -1 is not above 0"},
    };
    for (const Case& c : cases) {
        const CliRun run = runInProcess(c.args);
        EXPECT_EQ(run.status, cli::kExitUsage) << c.says;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    struct Help {
        const char* command;
        std::vector<const char*> shows;
    };
    // The help shows the kind of number, its limits and, after the equals sign, the default. The
    // shift's 7 is the value the preview test expects when no option is given.
    const Help helps[] = {
        {"bpm", {"FLOAT in [0 - 100]=25", "UINT in [0 - 65535]=900"}},
        {"convert", {"INT in [-16383 - 16383]=0", "INT in [0 - 8]=7", "INT in [-100 - 100]=0", "FLOAT above 0"}},
    };
    for (const Help& h : helps) {
        const CliRun run = runInProcess({h.command, "--help"});
        EXPECT_EQ(run.status, cli::kExitOk);
        for (const char* text : h.shows) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
    }
    // Values inside the limits still pass, at both ends.
    const std::vector<std::string> edges[] = {
        {"--high", "100", "--low", "0", "--dark-high", "65535", "--dark-low", "0"},
        {"--high", "+2.5e1", "--dark-low", "+7"}};
    TempFolder temp;
    for (const auto& edge : edges) {
        // The frames are missing on purpose. An accepted command line then ends with status 1 and
        // names the first frame, while a refused option would end with status 2.
        std::vector<std::string> args{"bpm", "none-b.raw", "none-d.raw", "-o", (temp.path() / "m.raw").string()};
        args.insert(args.end(), edge.begin(), edge.end());
        const CliRun run = runInProcess(args);
        EXPECT_EQ(run.status, 1) << run.err;  // past the options: the frames are missing
        EXPECT_NE(run.err.find("none-b.raw"), std::string::npos) << run.err;
    }
}

TEST_F(CliToolTest, HelpAndVersion) {
    for (const char* command : {"", "correct", "bpm", "convert", "info"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args;
        // The empty entry stands for the tool without a subcommand. It must not be passed on,
        // since an empty string would still count as an argument.
        if (*command) {
            args.push_back(command);
        }
        args.push_back("--help");
        const CliRun run = runExecutable(args, temp.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
        // The general help has no subcommand of its own to name, so it is searched for one that it
        // should list.
        EXPECT_NE(run.out.find(*command ? command : "correct"), std::string::npos);
    }
    const CliRun version = runExecutable({"--version"}, temp.path());
    EXPECT_EQ(version.status, 0);
    // OSTREL_VERSION is a string literal that the compiler joins with its neighbours. The whole
    // output is compared, so nothing else may be printed.
    EXPECT_EQ(version.out, "ostrel-cli " OSTREL_VERSION "\n");
}

}  // namespace
}  // namespace ostrel::test
