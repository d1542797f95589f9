// `ostrel-cli correct` against the console's own correction and save stages: the same frame, calibration folder
// and switches give the same file, byte for byte; and what the tool refuses.
#include <gtest/gtest.h>

#include "bad_pixel_marking.h"
#include "calibration_set.h"
#include "chain_fixture.h"
#include "cli_runner.h"
#include "image_file.h"
#include "linear_image_stage.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

struct SwitchCase {
    const char* name;
    bool gain, offset, bpm, gFilter;
    int rotation;   // quarter turns
    int frameMean;  // chooses the bright reference through the dose level
};

const SwitchCase kCases[] = {
    {"ConsoleDefaults", true, true, true, false, 0, 5600},
    {"NearTheLowBright", true, true, true, false, 0, 1800},
    {"GainOnlyGFilterQuarterTurn", true, false, true, true, 1, 5600},
    {"OffsetOnlyNoMapHalfTurn", false, true, false, false, 2, 3000},
    {"NeitherThreeQuarterTurns", false, false, true, true, 3, 5600},
};

class CliCorrectTest : public ChainFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void SetUp() override {
        // Two brights with their own pixel gains, so picking the wrong one shows; a dark with column structure.
        Frame dark = noisyFrame(3, 400, 40);
        for (std::size_t i = 0; i < kFramePixels; i += 7) {
            dark[i] = static_cast<std::uint16_t>(dark[i] + 60);
        }
        const Frame low = noisyFrame(11, 2000, 150);
        const Frame high = noisyFrame(12, 6000, 400);
        writeCalibrationSet({{1987, low}, {6012, high}}, dark);
        Frame map(kFramePixels);
        ASSERT_TRUE(image_correction::buildBadPixelMap(high, dark, {5.0f, 5.0f, 50, 50}, map));
        writeBytes(calibrationHost() / "BPM.raw", bytesOf(map));
        fs::create_directories(outDir());
    }
    fs::path outDir() const { return root_.path() / "out"; }
    fs::path inputPath() const { return root_.path() / "newimage.raw"; }

    // Acquires `frame` in the console and returns the file it saved; the frame is also left as the tool's input.
    std::vector<std::uint8_t> saveInConsole(const Frame& frame) {
        writeBytes(inputPath(), bytesOf(frame));
        EXPECT_EQ(acquire(frame), 0);
        EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
        std::vector<std::uint8_t> saved = readBytes(savedHost());
        EXPECT_EQ(saved.size(), kRawFrameBytes);
        return saved;
    }
    std::vector<std::string> correctArgs() const {
        return {"correct", inputPath().string(), "--calibration", calibrationHost().string(), "-o", outDir().string()};
    }
};

TEST_P(CliCorrectTest, OutputEqualsTheConsolesSavedFile) {
    const SwitchCase& c = GetParam();
    controls_.setChecked(id(AcquisitionId::GainCorrection), c.gain);
    controls_.setChecked(id(AcquisitionId::OffsetCorrection), c.offset);
    controls_.setChecked(id(AcquisitionId::BpmCorrection), c.bpm);
    controls_.setChecked(id(AcquisitionId::GFilter), c.gFilter);
    targets_.rotation = c.rotation;
    Frame frame = noisyFrame(99, c.frameMean, 250);
    for (std::size_t i = 5000; i < kFramePixels; i += 10007) {
        frame[i] = 16000;  // a few hot pixels
    }
    const std::vector<std::uint8_t> console = saveInConsole(frame);

    std::vector<std::string> args = correctArgs();
    if (!c.gain) {
        args.push_back("--no-gain");
    }
    if (!c.offset) {
        args.push_back("--no-offset");
    }
    if (!c.bpm) {
        args.push_back("--no-bpm");
    }
    if (c.gFilter) {
        args.push_back("--gfilter");
    }
    args.insert(args.end(), {"--rotate", std::to_string(90 * c.rotation)});
    const CliRun run = runInProcess(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::uint8_t> tool = readBytes(outDir() / "newimage.raw");
    ASSERT_EQ(tool.size(), kRawFrameBytes);
    EXPECT_TRUE(tool == console) << "the tool's file differs from the console's";
    const std::span<const std::uint8_t> input = bytesOf(frame);
    EXPECT_FALSE(std::equal(tool.begin(), tool.end(), input.begin())) << "nothing was corrected";
}

INSTANTIATE_TEST_SUITE_P(Switches, CliCorrectTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With GainInterpolation = linear the console takes the gain between the two bright levels around the frame's dose
// level, and its saved file is `correct --interpolate`'s: between the levels (with and without the offset), and
// outside the listed range, where the nearest level serves.
class CliConsoleRoadTest : public CliCorrectTest {};

TEST_F(CliConsoleRoadTest, OutputEqualsTheConsolesSavedFileWithTheGainBetweenLevels) {
    correction_.setGainInterpolation(calibration::GainInterpolation::Linear);
    struct Case {
        const char* name;
        bool offset;
        int frameMean;
        bool between;  // the gain differs from the nearest level's
    };
    const Case cases[] = {
        {"BetweenTheLevels", true, 4000, true},
        {"GainOnlyBetween", false, 3200, true},
        {"BelowTheLowest", true, 1200, false},
        {"AboveTheHighest", true, 6900, false},
    };
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls_.setChecked(id(AcquisitionId::OffsetCorrection), c.offset);
        const Frame frame = noisyFrame(++seed, c.frameMean, 250);
        const std::vector<std::uint8_t> console = saveInConsole(frame);

        std::vector<std::string> args = correctArgs();
        if (!c.offset) {
            args.push_back("--no-offset");
        }
        const CliRun nearest = runInProcess(args);
        ASSERT_EQ(nearest.status, 0) << nearest.err;
        const std::vector<std::uint8_t> nearestFile = readBytes(outDir() / "newimage.raw");
        args.push_back("--interpolate");
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(outDir() / "newimage.raw") == console) << "the tool's file differs from the console's";
        EXPECT_EQ(nearestFile != console, c.between);
    }
}

// [Output] Linear: the console writes the linear image beside the saved one, and its raw file is `correct
// --linear`'s byte for byte (turned, with the G-Filter on, which the linear image leaves out); the TIFF and the
// DICOM "For Processing" copies hold the same pixels. A pattern frame has none, and the log says so.
TEST_F(CliConsoleRoadTest, TheLinearImageBesideTheSavedOneIsTheToolsLinearOutput) {
    platform::OutputSettings output;
    output.linearRaw = true;
    output.linearTiff = true;
    output.linearDicom = true;
    output.pixelPitchMm = 0.139;
    output.patientOrientation = "L\\F";
    output.imageLaterality = "U";
    correction::LinearImageStage linear(context_, correction_, output, [](std::function<void()> report) { report(); });
    stages_.append(CaptureMode::Acquisition, linear);
    controls_.setChecked(id(AcquisitionId::GFilter), true);
    targets_.rotation = 1;
    const Frame frame = noisyFrame(77, 4000, 250);
    writeBytes(inputPath(), bytesOf(frame));

    ASSERT_EQ(acquire(frame), 0);
    linear.waitIdle();
    ASSERT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
    const std::vector<std::uint8_t> console = readBytes(host("C:\\newimage_linear.raw"));
    ASSERT_EQ(console.size(), kRawFrameBytes);
    EXPECT_FALSE(console == readBytes(savedHost())) << "the linear image is the saved image";

    std::vector<std::string> args = correctArgs();
    args.insert(args.end(), {"--gfilter", "--rotate", "90", "--linear"});
    const CliRun run = runInProcess(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes(outDir() / "newimage.raw") == console)
        << "the tool's linear image differs from the console's";

    for (const auto& [name, format] : {std::pair{"C:\\newimage_linear.tif", image_files::ImageFormat::Tiff},
                                       std::pair{"C:\\newimage_linear.dcm", image_files::ImageFormat::Dicom}}) {
        SCOPED_TRACE(name);
        Frame copy(kFramePixels);
        image_files::ReadOptions options;
        options.format = format;
        const image_files::FileResult read = image_files::readImageFile(host(name), copy, options);
        ASSERT_TRUE(read) << read.message;
        EXPECT_TRUE(std::equal(console.begin(), console.end(), bytesOf(copy).begin()));
    }

    // The capture memory test's pattern: no linear image, and the log tells why.
    fs::remove(host("C:\\newimage_linear.raw"));
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    ASSERT_EQ(acquire(frame), 0);
    linear.waitIdle();
    EXPECT_FALSE(fs::exists(host("C:\\newimage_linear.raw")));
    EXPECT_TRUE(log_.has("C:\\newimage_linear.raw not written: a pattern frame has no linear image"));
}

// The calibration faults the console tells in boxes are one line each from the tool, with nothing written.
TEST_F(ChainFixture, CliRefusesAnUnusableCalibrationFolder) {
    struct Fault {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* says;
    };
    const Fault faults[] = {
        {"no dark", [](const fs::path& f) { fs::remove(f / "DARK.raw"); }, "DARK.raw: no such file"},
        {"short dark", [](const fs::path& f) { fs::resize_file(f / "DARK.raw", 1000); },
         "DARK.raw: the file holds 1000"},
        {"empty list", [](const fs::path& f) { writeText(f / "Bright_List.txt", ""); },
         "no bright frame is listed in "},
        {"no list", [](const fs::path& f) { fs::remove(f / "Bright_List.txt"); }, "no bright frame is listed in "},
        {"listed bright missing", [](const fs::path& f) { fs::remove(f / "BRIGHT_03000.raw"); },
         "BRIGHT_03000.raw: no such file"},
        {"no map", [](const fs::path& f) { fs::remove(f / "BPM.raw"); }, "BPM.raw: bad pixel map unusable"},
        {"map not 0/1", [](const fs::path& f) { writeBytes(f / "BPM.raw", bytesOf(flatFrame(2))); },
         "BPM.raw: bad pixel map unusable"},
    };
    const Frame frame = noisyFrame(5, 3000, 100);
    writeBytes(root_.path() / "shot.raw", bytesOf(frame));
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const fs::path folder = root_.path() / "set";
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeBytes(folder / "DARK.raw", bytesOf(flatFrame(100)));
        writeBytes(folder / "BRIGHT_03000.raw", bytesOf(flatFrame(3000)));
        writeText(folder / "Bright_List.txt", "BRIGHT_03000.raw\n");
        writeBytes(folder / "BPM.raw", bytesOf(flatFrame(0)));
        fault.damage(folder);
        const fs::path out = root_.path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);

        const CliRun run = runInProcess(
            {"correct", (root_.path() / "shot.raw").string(), "--calibration", folder.string(), "-o", out.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(fault.says), std::string::npos) << run.err;
        // Only files the user has are named: not the frame an unreadable list falls back on.
        EXPECT_EQ(run.err.find("BRIGHT_00001"), std::string::npos) << run.err;
        if (std::string_view(fault.says).starts_with("no bright frame")) {
            EXPECT_NE(run.err.find(fault.says + folder.string()), std::string::npos) << run.err;
        }
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// A frame the console kept in its recovery folder because DARK.raw had gone: once the dark frame is back, the
// tool corrects the recovery file into exactly the image the console saves from the same exposure.
TEST_F(ChainFixture, CliCorrectsAFrameFromTheRecoveryFolder) {
    const Frame dark = noisyFrame(3, 400, 40);
    writeCalibrationSet({{1987, noisyFrame(11, 2000, 150)}, {6012, noisyFrame(12, 6000, 400)}}, dark);
    controls_.setChecked(id(AcquisitionId::BpmCorrection), false);
    const Frame frame = noisyFrame(21, 5600, 250);
    fs::rename(calibrationHost() / "DARK.raw", root_.path() / "DARK.raw");
    ASSERT_EQ(acquire(frame), 1);
    const fs::path kept = root_.path() / "C" / "DR_DATA" / "Recovery" / "received_20110201_140509_0001.raw";
    ASSERT_TRUE(fs::exists(kept)) << ::testing::PrintToString(messages_.boxTexts());

    fs::rename(root_.path() / "DARK.raw", calibrationHost() / "DARK.raw");
    ASSERT_EQ(acquire(frame), 0);
    const std::vector<std::uint8_t> console = readBytes(savedHost());
    ASSERT_EQ(console.size(), kRawFrameBytes);

    const fs::path out = root_.path() / "out";
    fs::create_directories(out);
    const CliRun run = runInProcess(
        {"correct", kept.string(), "--calibration", calibrationHost().string(), "-o", out.string(), "--no-bpm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes(out / kept.filename()) == console) << "the tool's file differs from the console's";
}

// --no-bpm needs no map; a missing map is then no fault.
TEST_F(ChainFixture, CliWithoutBadPixelCorrectionNeedsNoMap) {
    writeCalibrationSet({{3000, flatFrame(3000)}}, flatFrame(100));
    Frame frame = noisyFrame(8, 2000, 100);
    writeBytes(root_.path() / "shot.raw", bytesOf(frame));
    fs::create_directories(root_.path() / "out");
    const CliRun run = runInProcess({"correct", (root_.path() / "shot.raw").string(), "--calibration",
                                     calibrationHost().string(), "-o", (root_.path() / "out").string(), "--no-bpm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(root_.path() / "out" / "shot.raw"));
}

}  // namespace
}  // namespace ostrel::test
