// The whole console, as console.ini sets it up, against `ostrel-cli correct`: with GainInterpolation = linear the
// image it saves is the tool's --interpolate output, with nearest the tool's default output, byte for byte.
#include <QAbstractButton>

#include "acquisition_page.h"
#include "bad_pixel_marking.h"
#include "chain_fixture.h"
#include "cli_runner.h"
#include "console_fixture.h"
#include "control_ids.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 1;

class CliConsoleTest : public ConsoleTest {
protected:
    fs::path calibrationFolder() const { return drives_.host("C:\\DR_DATA\\Calibration_data"); }

    // Two bright levels with their own pixel gains, a dark with column structure, and a map.
    void writeCalibration() {
        Frame dark = noisyFrame(3, 400, 40);
        for (std::size_t i = 0; i < kFramePixels; i += 7) {
            dark[i] = static_cast<std::uint16_t>(dark[i] + 60);
        }
        const Frame low = noisyFrame(11, 2000, 150);
        const Frame high = noisyFrame(12, 6000, 400);
        fs::create_directories(calibrationFolder());
        writeBytes(calibrationFolder() / "DARK.raw", bytesOf(dark));
        writeBytes(calibrationFolder() / "BRIGHT_01987.raw", bytesOf(low));
        writeBytes(calibrationFolder() / "BRIGHT_06012.raw", bytesOf(high));
        writeText(calibrationFolder() / "Bright_List.txt", "BRIGHT_01987.raw\nBRIGHT_06012.raw\n");
        Frame map(kFramePixels);
        ASSERT_TRUE(image_correction::buildBadPixelMap(high, dark, {5.0f, 5.0f, 50, 50}, map));
        writeBytes(calibrationFolder() / "BPM.raw", bytesOf(map));
    }

    // Starts the console, lets its start-up frames arrive, then acquires `frame` and returns the saved file.
    std::vector<std::uint8_t> acquireWithConsole(const Frame& frame) {
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        writeCalibration();
        start(kUnit);
        link_.raiseConnectResult(kUnit, 0);
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        const ImageEventRecord whole{1, total, 0, total, total, 0};
        link_.raiseImage(kUnit, whole);  // Initial
        link_.raiseImage(kUnit, whole);  // the start-up's Acquisition
        console_->acquisitionPage()->controlAs<QAbstractButton>(AcquisitionId::Acquisition)->click();
        EXPECT_TRUE(console_->state().exposure.armed());
        std::memcpy(console_->state().acquisitionBuffer.data(), frame.data(), kRawFrameBytes);
        link_.raiseImage(kUnit, whole);
        EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();
        std::vector<std::uint8_t> saved = readBytes(drives_.host("C:\\newimage.raw"));
        console_.reset();
        return saved;
    }
};

TEST_F(CliConsoleTest, TheGainSettingGivesTheToolsOutputOfTheSameRoad) {
    const Frame frame = noisyFrame(99, 4000, 250);  // between the two levels
    const fs::path input = drives_.root() / "shot.raw";
    writeBytes(input, bytesOf(frame));
    const fs::path out = drives_.root() / "out";
    fs::create_directories(out);

    std::vector<std::uint8_t> saved[2];
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "nearest");
        calibration_ = platform::parseCalibrationSettings({"1", linear ? "linear" : "nearest"});
        saved[linear ? 1 : 0] = acquireWithConsole(frame);
        ASSERT_EQ(saved[linear ? 1 : 0].size(), kRawFrameBytes);

        std::vector<std::string> args{"correct", input.string(), "--calibration", calibrationFolder().string(),
                                      "-o",      out.string()};
        if (linear) {
            args.push_back("--interpolate");
        }
        const CliRun run = runInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(out / "shot.raw") == saved[linear ? 1 : 0]) << "the console's file differs";
        fs::remove(out / "shot.raw");
    }
    EXPECT_FALSE(saved[0] == saved[1]) << "the setting changed nothing";
}

}  // namespace
}  // namespace ostrel::test
