// ostrel-cli's calibration figures: averaged frames, gain between bright levels, the linear image and the quality
// of flat frames; and the default correction, which must stay what it always was.
#include <gtest/gtest.h>

#include <cmath>

#include "bad_pixel_marking.h"
#include "chain_fixture.h"
#include "cli_runner.h"
#include "frames.h"
#include "image_correction.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
namespace ic = image_correction;

std::uint64_t digestOf(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const std::uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

class CliCalibrationTest : public ChainFixture {
protected:
    void SetUp() override {
        dark_ = noisyFrame(3, 400, 40);
        for (std::size_t i = 0; i < kFramePixels; i += 7) {
            dark_[i] = static_cast<std::uint16_t>(dark_[i] + 60);
        }
        low_ = noisyFrame(11, 2000, 150);
        high_ = noisyFrame(12, 6000, 400);
        writeCalibrationSet({{1987, low_}, {6012, high_}}, dark_);
        Frame map(kFramePixels);
        ASSERT_TRUE(image_correction::buildBadPixelMap(high_, dark_, {5.0f, 5.0f, 50, 50}, map));
        writeBytes(calibrationHost() / "BPM.raw", bytesOf(map));
        fs::create_directories(outDir());
    }
    fs::path outDir() const { return root_.path() / "out"; }
    fs::path input(const std::string& name, const Frame& frame) const {
        const fs::path file = root_.path() / name;
        writeBytes(file, bytesOf(frame));
        return file;
    }
    // The file `correct` writes for `in`, with extra arguments.
    Frame corrected(const fs::path& in, std::vector<std::string> extra) {
        std::vector<std::string> args{"correct", in.string(),      "--calibration", calibrationHost().string(),
                                      "-o",      outDir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun run = runInProcess(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> bytes = readBytes(outDir() / in.filename());
        fs::remove(outDir() / in.filename());
        return bytes.size() == kRawFrameBytes ? pixelsOf(bytes) : Frame{};
    }
    // A frame whose dose level is `level`: nine tenths of its pixels at or below it.
    static Frame frameAtDoseLevel(std::uint32_t seed, int level) {
        Frame frame = noisyFrame(seed, level - 300, 200);
        const int dose = ic::DoseLevel(frame).value_or(0);
        for (auto& v : frame) {
            v = static_cast<std::uint16_t>(v + (level - dose));
        }
        return frame;
    }

    Frame dark_, low_, high_;
};

TEST_F(CliCalibrationTest, DefaultCorrectionIsWhatItWas) {
    // Digests of the tool's output taken before gain interpolation and the linear image were added.
    struct Case {
        std::vector<std::string> args;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {{}, 0x565df6672012bd5eull},
        {{"--gfilter", "--rotate", "90"}, 0x25338eaabef9e0bcull},
    };
    const fs::path in = input("newimage.raw", noisyFrame(99, 4100, 250));
    for (const Case& c : cases) {
        const Frame out = corrected(in, c.args);
        ASSERT_EQ(out.size(), kFramePixels);
        EXPECT_EQ(digestOf(bytesOf(out)), c.digest) << std::hex << "0x" << digestOf(bytesOf(out));
    }
}

TEST_F(CliCalibrationTest, InterpolationOnAReferenceLevelOrOutsideTheRangeIsTheNearestRoad) {
    struct Case {
        int level;
        bool linear;  // the linear image, else the saved frame
    };
    const Case cases[] = {{1987, false}, {6012, true}, {1500, true}, {7000, false}};
    for (const Case& c : cases) {
        const fs::path in = input("at.raw", frameAtDoseLevel(40, c.level));
        ASSERT_EQ(ic::DoseLevel(pixelsOf(readBytes(in))).value_or(0), c.level);
        std::vector<std::string> args;
        if (c.linear) {
            args.push_back("--linear");
        }
        const Frame nearest = corrected(in, args);
        args.push_back("--interpolate");
        const Frame between = corrected(in, args);
        ASSERT_EQ(nearest.size(), kFramePixels);
        EXPECT_TRUE(between == nearest) << "dose level " << c.level << (c.linear ? " (linear image)" : "");
    }
}

TEST_F(CliCalibrationTest, InterpolationBetweenTheLevelsTakesTheGainBetweenThem) {
    const int level = 1987 + (6012 - 1987) / 4;
    const Frame frame = frameAtDoseLevel(41, level);
    const fs::path in = input("between.raw", frame);
    const Frame out = corrected(in, {"--interpolate", "--linear", "--no-bpm"});
    ASSERT_EQ(out.size(), kFramePixels);

    ic::InterpolatedGain gain;
    ASSERT_EQ(gain.prepare(low_, high_, dark_, 3), ic::CorrectionStatus::Done);
    Frame expected = frame;
    ASSERT_EQ(gain.apply(expected, ic::levelPosition(level, 1987, 6012)), ic::CorrectionStatus::Done);
    EXPECT_TRUE(out == expected);
    EXPECT_FALSE(out == corrected(in, {"--linear", "--no-bpm"})) << "no different from the nearest level";
}

TEST_F(CliCalibrationTest, LinearImageIsTheLibrarySequenceStoppedBeforePostProcessing) {
    const Frame frame = noisyFrame(77, 5600, 300);
    const fs::path in = input("linear.raw", frame);
    for (const int quarter : {0, 1}) {
        Frame expected = frame;
        ASSERT_EQ(ic::GainOffsetCorrection(expected, high_, dark_, 3), ic::CorrectionStatus::Done);
        ASSERT_EQ(ic::Implement_BPM(expected, calibrationHost() / "BPM.raw"), ic::CorrectionStatus::Done);
        ASSERT_EQ(ic::MY_Rotate(expected, quarter), ic::CorrectionStatus::Done);
        // The G-Filter is a median, not linear: it stays out of the linear image.
        const Frame out = corrected(in, {"--linear", "--gfilter", "--rotate", std::to_string(90 * quarter)});
        ASSERT_EQ(out.size(), kFramePixels);
        EXPECT_TRUE(out == expected) << quarter << " quarter turns";
    }
}

TEST_F(CliCalibrationTest, AverageWritesTheRoundedMeanAndNothingWhenAnInputFails) {
    Frame a = noisyFrame(1, 3000, 500);
    Frame b = noisyFrame(2, 3000, 500);
    Frame c = noisyFrame(4, 3000, 500);
    const fs::path out = outDir() / "DARK.raw";
    const CliRun run = runInProcess({"average", input("a.raw", a).string(), input("b.raw", b).string(),
                                     input("c.raw", c).string(), "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Frame mean = pixelsOf(readBytes(out));
    ASSERT_EQ(mean.size(), kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; i += 101) {
        ASSERT_EQ(mean[i], (a[i] + b[i] + c[i] + 1) / 3) << "pixel " << i;
    }
    const CliRun same = runInProcess(
        {"average", (root_.path() / "a.raw").string(), (root_.path() / "a.raw").string(), "-o", out.string()});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(pixelsOf(readBytes(out)) == a);

    // A series with a frame that cannot be read stores nothing: the old mean stays.
    writeBytes(root_.path() / "short.raw", std::vector<std::uint8_t>(1000));
    const CliRun failed =
        runInProcess({"average", (root_.path() / "b.raw").string(), (root_.path() / "short.raw").string(),
                      (root_.path() / "missing.raw").string(), "-o", out.string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("short.raw"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("nothing written"), std::string::npos) << failed.err;
    EXPECT_TRUE(pixelsOf(readBytes(out)) == a);
}

// Flat frames of known make: level + a fixed pattern of known deviation + independent noise per frame, and a few
// dead pixels.
struct KnownFlats {
    static constexpr double kLevel = 8000, kPattern = 40, kNoise = 60, kRamp = 80;  // ramp: peak of a wide wave
    static constexpr std::size_t kDead = 500;
    static constexpr std::size_t kWild = 300;
    std::vector<Frame> frames;
    double blockRms = 0;  // of the wave alone, over the blocks the figure uses

    explicit KnownFlats(int count) {
        ic::test::FastRandom pattern(5);
        std::vector<double> fixed(kFramePixels);
        const auto gauss = [](ic::test::FastRandom& g) {  // twelve uniforms
            double s = 0;
            for (int k = 0; k < 12; ++k) {
                s += static_cast<double>(g.next() >> 11) / 9007199254740992.0;
            }
            return s - 6.0;
        };
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            const double x = static_cast<double>(i % kFrameWidth) / kFrameWidth;
            fixed[i] = kLevel + kPattern * gauss(pattern) + kRamp * std::sin(2 * M_PI * x);
        }
        for (int f = 0; f < count; ++f) {
            ic::test::FastRandom noise(100 + f);
            Frame frame(kFramePixels);
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                frame[i] = static_cast<std::uint16_t>(std::lround(fixed[i] + kNoise * gauss(noise)));
            }
            for (std::size_t k = 0; k < kDead; ++k) {
                frame[(k * 7919 + 3 * kFrameWidth) % kFramePixels] = 0;
            }
            // Pixels of a wild gain: far off in every frame, alternately up and down, so their mean looks right.
            for (std::size_t k = 0; k < kWild; ++k) {
                frame[(k * 104729 + 11 * kFrameWidth) % kFramePixels] =
                    static_cast<std::uint16_t>((f + static_cast<int>(k)) % 2 == 0 ? kLevel * 0.5 : kLevel * 1.5);
            }
            frames.push_back(std::move(frame));
        }
    }
};

TEST_F(CliCalibrationTest, QualityFiguresOfKnownFlats) {
    const KnownFlats flats(2);
    std::vector<std::string> args{"quality", "--margin", "0"};
    for (std::size_t k = 0; k < flats.frames.size(); ++k) {
        args.push_back(input("flat" + std::to_string(k) + ".raw", flats.frames[k]).string());
    }
    args.push_back("--json");
    const CliRun run = runInProcess(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto number = [&](const std::string& key) {
        const std::size_t at = run.out.find("\"" + key + "\": ");
        EXPECT_NE(at, std::string::npos) << key << " in " << run.out;
        return at == std::string::npos ? -1.0 : std::stod(run.out.substr(at + key.size() + 4));
    };
    // The pattern: the random part and the wave (rms peak / sqrt 2), noise taken out.
    const double pattern = std::hypot(KnownFlats::kPattern, KnownFlats::kRamp / std::sqrt(2.0));
    EXPECT_NEAR(number("fixed_pattern_percent"), 100 * pattern / KnownFlats::kLevel, 0.01);
    EXPECT_NEAR(number("noise"), KnownFlats::kNoise, 1.0);
    EXPECT_NEAR(number("snr"), KnownFlats::kLevel / KnownFlats::kNoise, 3.0);
    EXPECT_EQ(number("outside_threshold"), static_cast<double>(KnownFlats::kDead + KnownFlats::kWild));
    EXPECT_NEAR(number("mean"), KnownFlats::kLevel, 2.0);
    // Block means follow the wave; blocks of 64 columns smooth its peak by less than a tenth of a percent.
    EXPECT_NEAR(number("low_frequency_rms_percent"), 100 * KnownFlats::kRamp / std::sqrt(2.0) / KnownFlats::kLevel,
                0.02);
    EXPECT_NEAR(number("low_frequency_max_percent"), 100 * KnownFlats::kRamp / KnownFlats::kLevel, 0.03);

    // One frame cannot tell noise from pattern, and says so.
    const CliRun one = runInProcess({"quality", (root_.path() / "flat0.raw").string()});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("noise: unknown"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("noise included"), std::string::npos) << one.out;
}

}  // namespace
}  // namespace ostrel::test
