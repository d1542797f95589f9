// Image quality of the correction on the simulated panel: a dark frame and bright frames at three doses are
// stored as a capture stores them, the bad pixel map is generated from them, and flat acquisitions at a dose
// between two bright doses are corrected as the chain corrects them (nearest bright, gain and offset, then the
// map). Figures are printed and recorded with the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "bad_pixel_generation.h"
#include "bright_level.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "drive_paths.h"
#include "file_io.h"
#include "frame_builder.h"
#include "frame_geometry.h"
#include "image_correction.h"
#include "temp_folder.h"

namespace ostrel::test {
namespace {

namespace ic = image_correction;
using Frame = std::vector<std::uint16_t>;

constexpr std::uint64_t kSeed = 77;
constexpr double kBrightDoses[] = {2000.0, 6000.0, 12000.0};
constexpr double kAcquisitionDose = 10000.0;
constexpr int kMargin = 64;  // the interior leaves out the border the map treats differently

class NullLog final : public EventLog {
public:
    void addLog(const std::string&) override {}
};

// Fixed-pattern and noise figures of two exposures of one scene: the pattern is what their mean keeps beyond the
// noise, var(mean) - var(difference) / 4; the noise of one frame is var(difference) / 2.
struct Uniformity {
    double mean = 0;
    double pattern = 0;  // standard deviation
    double noise = 0;    // standard deviation of one frame
};

Uniformity uniformity(const Frame& a, const Frame& b, const Frame& offset, const std::vector<bool>& excluded) {
    double n = 0, sumMean = 0, sumMean2 = 0, sumDiff = 0, sumDiff2 = 0;
    for (int r = kMargin; r < kFrameHeight - kMargin; ++r) {
        for (int c = kMargin; c < kFrameWidth - kMargin; ++c) {
            const std::size_t i = std::size_t{kFrameWidth} * r + c;
            if (excluded[i]) {
                continue;
            }
            const double base = offset.empty() ? 0.0 : offset[i];
            const double m = (a[i] + b[i]) / 2.0 - base;
            const double d = static_cast<double>(a[i]) - b[i];
            n += 1;
            sumMean += m;
            sumMean2 += m * m;
            sumDiff += d;
            sumDiff2 += d * d;
        }
    }
    const double varMean = sumMean2 / n - (sumMean / n) * (sumMean / n);
    const double varDiff = sumDiff2 / n - (sumDiff / n) * (sumDiff / n);
    return {sumMean / n, std::sqrt(std::max(0.0, varMean - varDiff / 4)), std::sqrt(varDiff / 2)};
}

class CorrectionQualityTest : public ::testing::Test {
protected:
    Frame build(sim::FrameKind kind, double dose, std::uint64_t index) {
        return builder_.buildFrame({kSeed, index, kind, sim::Scene::Flat, dose});
    }
    Frame readFrame(const std::string& logical) {
        Frame frame(kFramePixels);
        const auto bytes = platform::readFileInto(drives_.toHost(logical),
                                                  {reinterpret_cast<std::uint8_t*>(frame.data()), kRawFrameBytes});
        EXPECT_EQ(bytes, std::optional<std::size_t>(kRawFrameBytes)) << logical;
        return frame;
    }

    TempFolder root_;
    platform::DrivePaths drives_{root_.path() / "C"};
    sim::FrameBuilder builder_;
};

class QuietMessages final : public platform::MessageService {
public:
    void setApplicationTitle(const std::string&) override {}
    std::string applicationTitle() const override { return {}; }
    std::string captionFor(platform::CaptionSource) const override { return {}; }
    void messageBox(const platform::MessageBoxRequest& request) override { ADD_FAILURE() << request.text; }
    bool askYesNo(const platform::MessageBoxRequest& request) override {
        ADD_FAILURE() << request.text;
        return false;
    }
    std::optional<std::string> saveFile(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    void beep(int, int) override {}
    void sleepMs(int) override {}
    std::optional<platform::LocalDateTime> localTime() const override { return std::nullopt; }
};

TEST_F(CorrectionQualityTest, GainAndOffsetLeaveUnderOnePercentAndMarkedDefectsBlendIn) {
    std::filesystem::create_directories(drives_.toHost(std::string(calibration::kCalibrationFolder)));
    NullLog log;
    QuietMessages messages;
    const calibration::CalibrationServices services{drives_, messages, log};
    builder_.prepare(kSeed);

    // Calibration as the operator captures it.
    ASSERT_TRUE(calibration::StoreDarkFrame(build(sim::FrameKind::Dark, 0, 1), services).frameWritten);
    calibration::BrightList list;
    std::uint64_t index = 2;
    for (double dose : kBrightDoses) {
        ASSERT_TRUE(
            calibration::StoreBrightFrame(list, build(sim::FrameKind::Exposure, dose, index++), services).frameWritten);
    }
    ASSERT_EQ(calibration::GenerateBadPixelMap(list, {}, services).outcome, calibration::BadPixelMapOutcome::Generated);

    // Two flat acquisitions, corrected as the chain does.
    const Frame rawA = build(sim::FrameKind::Exposure, kAcquisitionDose, 100);
    const Frame rawB = build(sim::FrameKind::Exposure, kAcquisitionDose, 101);
    const std::string folder(calibration::kCalibrationFolder);
    const int level = calibration::SelectBrightLevel(list, services, *ic::DoseLevel(rawA), folder);
    ASSERT_GE(level, 0);
    EXPECT_EQ(level, calibration::SelectBrightLevel(list, services, *ic::DoseLevel(rawB), folder));
    const Frame bright = readFrame(calibration::calibrationPath(folder, calibration::brightFileName(level)));
    const Frame dark = readFrame(calibration::calibrationPath(folder, calibration::kDarkFileName));
    const Frame map = readFrame(calibration::calibrationPath(folder, calibration::kBadPixelMapFileName));
    Frame a = rawA, b = rawB;
    ASSERT_EQ(ic::GainOffsetCorrection(a, bright, dark, 3), ic::CorrectionStatus::Done);
    ASSERT_EQ(ic::GainOffsetCorrection(b, bright, dark, 3), ic::CorrectionStatus::Done);

    // Pixels the map marks are the map's to mend; the rest must be uniform.
    std::vector<bool> marked(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        marked[i] = map[i] != 0;
    }
    const Uniformity raw = uniformity(rawA, rawB, {}, marked);
    const Uniformity corrected = uniformity(a, b, {}, marked);
    const double rawPercent = 100 * raw.pattern / raw.mean;
    const double correctedPercent = 100 * corrected.pattern / corrected.mean;

    // Injected defects after the map: distance from the median of the 5 x 5 ring around them, in noise units.
    const std::string mapPath = drives_.toHost(calibration::calibrationPath(folder, "BPM.raw")).string();
    ASSERT_EQ(ic::Implement_BPM(a, mapPath), ic::CorrectionStatus::Done);
    const sim::BadPixelSet defects = sim::truePixelDefects(kSeed);
    int markedDefects = 0;
    std::map<std::string, int> unmarked;  // by kind and place, for the report
    double worst = 0;
    for (const sim::PixelDefect& d : defects.pixels) {
        if (d.row < 2 || d.col < 2 || d.row > kFrameHeight - 3 || d.col > kFrameWidth - 3) {
            continue;
        }
        const std::size_t i = std::size_t{kFrameWidth} * d.row + d.col;
        if (!marked[i]) {
            const bool interior = d.row >= 72 && d.row <= 3000 && d.col >= 72 && d.col <= 3000;
            const char* kinds[] = {"dead at 0", "dead at offset", "hot"};
            ++unmarked[std::string(kinds[static_cast<int>(d.kind)]) + (interior ? " inside" : " in the border")];
            continue;
        }
        ++markedDefects;
        std::vector<int> ring;
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc) {
                if (std::max(std::abs(dr), std::abs(dc)) == 2) {
                    ring.push_back(a[i + dr * kFrameWidth + dc]);
                }
            }
        }
        std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
        const double distance = std::abs(static_cast<double>(a[i]) - ring[ring.size() / 2]) / corrected.noise;
        worst = std::max(worst, distance);
        EXPECT_LE(distance, 3.0) << "defect at " << d.row << ", " << d.col;
    }

    std::printf(
        "bright level chosen %d (levels %s); raw fixed pattern %.2f %% (noise %.1f ADU), corrected %.3f %% "
        "(noise %.1f ADU); %d of %zu injected pixel defects marked, worst %.2f noise sigmas from its ring\n",
        level, (list[0] + " " + list[1] + " " + list[2]).c_str(), rawPercent, raw.noise, correctedPercent,
        corrected.noise, markedDefects, defects.pixels.size(), worst);
    for (const auto& [what, count] : unmarked) {
        std::printf("  not in the map: %d %s\n", count, what.c_str());
    }
    RecordProperty("raw_fixed_pattern_percent", std::to_string(rawPercent));
    RecordProperty("corrected_fixed_pattern_percent", std::to_string(correctedPercent));
    RecordProperty("worst_defect_sigmas", std::to_string(worst));
    EXPECT_GT(rawPercent, 2 * correctedPercent);
    EXPECT_LT(correctedPercent, 1.0);
    EXPECT_GT(markedDefects, 0);
}

}  // namespace
}  // namespace ostrel::test
