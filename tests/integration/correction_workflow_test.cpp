// The operator's whole road from an empty drive with the simulated panel on 127.0.0.1: start-up, a dark frame,
// bright frames at three doses, the bad pixel map, then an acquisition of the phantom that comes out corrected,
// saved, with its dose indicator, and clean, and with its TIFF and DICOM copies as outside tools read them.
// Captures are armed through CaptureMode and stored with the calibration library's store functions, as the
// Calibration page's commands do.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "acquisition_page.h"
#include "bad_pixel_generation.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "console_dialog.h"
#include "console_harness.h"
#include "console_simulator_fixture.h"
#include "context_codec.h"
#include "control_ids.h"
#include "frame_builder.h"
#include "frame_geometry.h"
#include "image_correction.h"
#include "image_file.h"
#include "image_test_support.h"
#include "output_settings.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "run_tool.h"
#include "temp_drives.h"
#include "template_widget.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Frame = std::vector<std::uint16_t>;

constexpr std::uint64_t kSeed = 20110203;
constexpr int kBlock = 16;
constexpr int kMargin = 64;

// How far a frame is from an affine image of the phantom's transmission: block means of the frame are fitted
// as a + b T over the interior, and the spread of the residuals is given relative to b (the full open-beam
// signal). Block means keep the pixel noise out of the figure.
double residualPercent(const Frame& frame, const std::vector<double>& transmission) {
    const int blocks = (kFrameWidth - 2 * kMargin) / kBlock;
    std::vector<double> v, t;
    for (int br = 0; br < blocks; ++br) {
        for (int bc = 0; bc < blocks; ++bc) {
            double sum = 0;
            for (int r = 0; r < kBlock; ++r) {
                const std::size_t row = std::size_t{kFrameWidth} * (kMargin + br * kBlock + r);
                for (int c = 0; c < kBlock; ++c) {
                    sum += frame[row + kMargin + bc * kBlock + c];
                }
            }
            v.push_back(sum / (kBlock * kBlock));
            t.push_back(transmission[std::size_t(br) * blocks + bc]);
        }
    }
    const double n = static_cast<double>(v.size());
    double st = 0, sv = 0, stt = 0, stv = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        st += t[i];
        sv += v[i];
        stt += t[i] * t[i];
        stv += t[i] * v[i];
    }
    const double b = (n * stv - st * sv) / (n * stt - st * st);
    const double a = (sv - b * st) / n;
    double ss = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        ss += (v[i] - a - b * t[i]) * (v[i] - a - b * t[i]);
    }
    return 100 * std::sqrt(ss / n) / b;
}

std::vector<double> blockTransmission() {
    const int blocks = (kFrameWidth - 2 * kMargin) / kBlock;
    std::vector<double> t(std::size_t(blocks) * blocks);
    for (int br = 0; br < blocks; ++br) {
        for (int bc = 0; bc < blocks; ++bc) {
            double sum = 0;
            for (int r = 0; r < kBlock; ++r) {
                for (int c = 0; c < kBlock; ++c) {
                    sum += sim::phantomTransmission(kMargin + br * kBlock + r, kMargin + bc * kBlock + c);
                }
            }
            t[std::size_t(br) * blocks + bc] = sum / (kBlock * kBlock);
        }
    }
    return t;
}

class CorrectionWorkflowTest : public ConsoleSimulatorFixture {
protected:
    CorrectionWorkflowTest() : ConsoleSimulatorFixture(kSeed, "flat") {}

    // Arms the panel as a capture does and waits for its frame; bit6 set asks for a dark frame.
    void capture(CaptureMode mode, int bit6) {
        const int before = received();
        registers::ContextCodec codec(console_->context());
        const int unit = console_->state().unitId;
        codec->SendRegisterWords(unit, codec->CollectRegisterWords(bit6));
        console_->state().captureMode = mode;
        codec->SendReadyCommand(unit, codec->ReadReadyCommand());
        ASSERT_TRUE(pumpUntil([&] { return received() == before + 1; }, 60s)) << joinedLog();
    }
    Frame rawFrame() {
        const std::span<const std::uint16_t> raw = console_->rawFrame();
        return Frame(raw.begin(), raw.end());
    }
    calibration::CalibrationServices services() {
        return {console_->context().drives, messages_, console_->context().log};
    }
    // ostrel-cli corrects the frame the panel sent, with the console's calibration source folder and the switches
    // in `options`, into a file equal to the one the console saved as `savedName`.
    void expectToolMatchesConsole(const Frame& acquired, const std::string& savedName,
                                  std::vector<std::string> options) {
        const platform::DrivePaths& drives = console_->context().drives;
        const auto source = calibration::readCalibrationSourceFolder(drives);
        ASSERT_TRUE(source.has_value());
        const std::filesystem::path input = tree_.root() / "tool-in" / savedName;
        const std::filesystem::path output = tree_.root() / "tool-out";
        std::filesystem::create_directories(input.parent_path());
        std::filesystem::create_directories(output);
        {
            std::ofstream out(input, std::ios::binary);
            out.write(reinterpret_cast<const char*>(acquired.data()), static_cast<std::streamsize>(kRawFrameBytes));
        }
        std::vector<std::string> args{
            "ostrel-cli", "correct",      input.string(), "--calibration", drives.toHost(*source).string(),
            "-o",         output.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream out, err;
        ASSERT_EQ(cli::runTool(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
        const auto bytes = [](const std::filesystem::path& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string saved = bytes(drives.toHost("C:\\" + savedName));
        ASSERT_EQ(saved.size(), kRawFrameBytes);
        EXPECT_TRUE(bytes(output / savedName) == saved) << savedName << ": the tool's file differs from the console's";
    }
};

// The copies the console wrote of `corrected`, checked with the outside tools that are installed.
void expectCopiesOf(const Frame& corrected, const std::filesystem::path& tif, const std::filesystem::path& dcm,
                    const std::filesystem::path& scratch) {
    namespace files = image_files;
    for (const auto& [path, format] : {std::pair{tif, files::ImageFormat::Tiff}, {dcm, files::ImageFormat::Dicom}}) {
        Frame read(kFramePixels);
        files::ReadOptions options;
        options.format = format;
        const files::FileResult result = files::readImageFile(path, read, options);
        EXPECT_TRUE(result) << path << ": " << result.message;
        EXPECT_TRUE(read == corrected) << path;
    }
    if (const auto errors = files::test::dicomValidatorErrors(dcm)) {
        EXPECT_EQ(*errors, "");
    } else {
        std::printf("dciodvfy (dicom3tools) is not installed: the DICOM copy was not validated\n");
    }
    if (const auto dcmdump = files::test::findProgram("dcmdump")) {
        const std::filesystem::path dump = scratch / "dump";
        std::filesystem::create_directories(dump);
        const files::test::ToolRun run = files::test::runTool(*dcmdump, {"+W", dump.string(), dcm.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string> dumped = files::test::filesIn(dump);
        ASSERT_EQ(dumped.size(), 1u);
        const std::string bytes = readText(dump / dumped.front());
        ASSERT_EQ(bytes.size(), kRawFrameBytes);
        EXPECT_EQ(std::memcmp(bytes.data(), corrected.data(), kRawFrameBytes), 0) << "dcmdump's pixel data";
    }
    if (const auto tiffinfo = files::test::findProgram("tiffinfo")) {
        const files::test::ToolRun run = files::test::runTool(*tiffinfo, {tif.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Image Width: 3072 Image Length: 3072"), std::string::npos) << run.output;
    }
#ifdef OSTREL_TEST_OPENCV
    EXPECT_TRUE(files::test::openCvPixels(tif, files::FrameShape{}) == corrected) << "OpenCV's pixels";
#endif
}

TEST_F(CorrectionWorkflowTest, FromAnEmptyDriveToACorrectedPhantom) {
    // The console's settings ask for all three formats.
    const std::filesystem::path settingsFile = tree_.paths().toHost("C:\\console.ini");
    writeText(settingsFile,
              "[Output]\nFormats=raw, TIFF, dicom\nPixelPitchMm=0.139\nPatientOrientation=L\\F\n"
              "ImageLaterality=U\n");
    const platform::OutputSettings output = platform::readOutputSettings(settingsFile);
    ASSERT_TRUE(output.problems.empty()) << output.problems.front();
    ConsoleServices withOutput = consoleServices();
    withOutput.output = output;
    startConsole(std::move(withOutput));
    ASSERT_TRUE(pumpUntil(
        [&] { return logHas(*console_, "Detector Init Success") && !console_->state().exposure.armed(); }, 60s))
        << joinedLog();
    // Nothing calibrated yet: the start-up acquisition is not armed, and one box says what is missing.
    const auto startUpBoxes = messages_.boxTexts();
    ASSERT_EQ(startUpBoxes.size(), 1u);
    EXPECT_EQ(startUpBoxes[0].rfind("The panel was not armed", 0), 0u) << startUpBoxes[0];
    EXPECT_NE(startUpBoxes[0].find("DARK.raw is missing"), std::string::npos) << startUpBoxes[0];
    EXPECT_EQ(server_->stats().ready, 1u);
    EXPECT_EQ(received(), 0);
    messages_.clearRecords();

    // The simulator's noise follows the frame's number; one frame more keeps the numbers (and the figures
    // below) those of the start-up that also delivered an acquisition frame.
    capture(CaptureMode::Dark, 1);
    capture(CaptureMode::Dark, 1);
    EXPECT_EQ(server_->lastFrameRequest()->kind, sim::FrameKind::Dark);
    ASSERT_TRUE(calibration::StoreDarkFrame(rawFrame(), services()).frameWritten);
    calibration::BrightList list;
    for (double dose : {2000.0, 6000.0, 12000.0}) {
        server_->setDose(dose);
        capture(CaptureMode::Bright, 0);
        ASSERT_TRUE(calibration::StoreBrightFrame(list, rawFrame(), services()).frameWritten);
    }
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(calibration::GenerateBadPixelMap(list, {}, services()).outcome,
              calibration::BadPixelMapOutcome::Generated);

    server_->setScene(sim::Scene::Phantom);
    server_->setDose(9000.0);
    const int before = received();
    console_->acquisitionPage()->controls().setText(id(AcquisitionId::FileName), "phantom.raw");
    auto* button = console_->acquisitionPage()->controlAs<QAbstractButton>(id(AcquisitionId::Acquisition));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(pumpUntil([&] { return received() == before + 1; }, 60s)) << joinedLog();

    EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
    const auto request = server_->lastFrameRequest();
    ASSERT_TRUE(request && request->scene == sim::Scene::Phantom);
    const Frame acquired = server_->builder().buildFrame(*request);
    const Frame corrected = rawFrame();
    const platform::DrivePaths drives = tree_.paths();
    std::ifstream saved(drives.toHost("C:\\phantom.raw"), std::ios::binary);
    Frame file(kFramePixels);
    saved.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(kRawFrameBytes));
    EXPECT_EQ(saved.gcount(), static_cast<std::streamsize>(kRawFrameBytes));
    EXPECT_TRUE(file == corrected) << "the saved image is the corrected frame";
    // The copies follow on their own thread, each renamed into place whole.
    const std::filesystem::path tif = drives.toHost("C:\\phantom.tif");
    const std::filesystem::path dcm = drives.toHost("C:\\phantom.dcm");
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(tif) && std::filesystem::exists(dcm); }, 60s))
        << joinedLog();
    expectCopiesOf(corrected, tif, dcm, drives.toHost("C:\\scratch"));
    EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
    std::ifstream dose(drives.toHost("C:\\doseindicator.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(dose), {}),
              std::to_string(*image_correction::DoseLevel(acquired)));
    EXPECT_EQ(console_->acquisitionPage()->controls().selectedIndex(id(AcquisitionId::Normalization)), 7);

    // Clean: the panel's gain and offset pattern is gone, and no injected defect stands out.
    const std::vector<double> transmission = blockTransmission();
    const double rawResidual = residualPercent(acquired, transmission);
    const double correctedResidual = residualPercent(corrected, transmission);
    double noise = 0;
    {
        std::vector<double> diffs;
        for (int r = 1000; r < 1100; ++r) {
            for (int c = 1000; c < 1100; ++c) {
                const std::size_t i = std::size_t{kFrameWidth} * r + c;
                diffs.push_back(std::abs(static_cast<double>(corrected[i]) - corrected[i + 1]));
            }
        }
        std::nth_element(diffs.begin(), diffs.begin() + diffs.size() / 2, diffs.end());
        noise = 1.4826 * diffs[diffs.size() / 2] / std::sqrt(2.0);  // one pixel's, from neighbour differences
    }
    Frame map(kFramePixels);
    {
        std::ifstream in(drives.toHost("C:\\DR_DATA\\Calibration_data\\BPM.raw"), std::ios::binary);
        in.read(reinterpret_cast<char*>(map.data()), static_cast<std::streamsize>(kRawFrameBytes));
    }
    double worst = 0;
    int checked = 0;
    sim::PixelDefect worstAt;
    for (const sim::PixelDefect& d : sim::truePixelDefects(kSeed).pixels) {
        if (d.row < 2 || d.col < 2 || d.row > kFrameHeight - 3 || d.col > kFrameWidth - 3) {
            continue;
        }
        const std::size_t i = std::size_t{kFrameWidth} * d.row + d.col;
        // Defects the map marks, away from the phantom's edges (where the ring itself is not flat).
        float low = 1, high = 0;
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc) {
                low = std::min(low, sim::phantomTransmission(d.row + dr, d.col + dc));
                high = std::max(high, sim::phantomTransmission(d.row + dr, d.col + dc));
            }
        }
        if (map[i] == 0 || high - low > 0.01f) {
            continue;
        }
        ++checked;
        std::vector<double> ring;
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc) {
                if (std::max(std::abs(dr), std::abs(dc)) == 2) {
                    ring.push_back(corrected[i + dr * kFrameWidth + dc]);
                }
            }
        }
        std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
        const double distance = std::abs(static_cast<double>(corrected[i]) - ring[ring.size() / 2]) / noise;
        if (distance > worst) {
            worst = distance;
            worstAt = d;
        }
    }
    std::printf(
        "phantom: residual from the transmission %.2f %% raw, %.2f %% corrected; pixel noise %.1f; worst "
        "of %d marked injected defects on flat parts %.2f noise sigmas from its ring (row %d, column %d, kind %d, "
        "transmission %.3f)\n",
        rawResidual, correctedResidual, noise, checked, worst, worstAt.row, worstAt.col, static_cast<int>(worstAt.kind),
        sim::phantomTransmission(worstAt.row, worstAt.col));
    EXPECT_GT(rawResidual, 5 * correctedResidual);
    EXPECT_LT(correctedResidual, 1.0);
    EXPECT_GT(checked, 100);
    EXPECT_LT(worst, 3.0);

    // The offline tool makes the same file from the same raw frame and calibration folder: with the console's
    // switches as they start, and with others set on the page.
    expectToolMatchesConsole(acquired, "phantom.raw", {});
    auto* page = console_->acquisitionPage();
    page->controls().setChecked(id(AcquisitionId::OffsetCorrection), false);
    page->controls().setChecked(id(AcquisitionId::GFilter), true);
    auto* rotate = page->controlAs<QAbstractButton>(id(AcquisitionId::Rotate270));
    ASSERT_NE(rotate, nullptr);
    rotate->click();
    page->controls().setText(id(AcquisitionId::FileName), "phantom-270.raw");
    server_->setDose(4000.0);
    const int second = received();
    button->click();
    ASSERT_TRUE(pumpUntil([&] { return received() == second + 1; }, 60s)) << joinedLog();
    EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
    const Frame acquiredAgain = server_->builder().buildFrame(*server_->lastFrameRequest());
    expectToolMatchesConsole(acquiredAgain, "phantom-270.raw", {"--no-offset", "--gfilter", "--rotate", "270"});
}

}  // namespace
}  // namespace ostrel::test
