// The fused passes of the chain give the frame the separate kernels give, to the bit: on frames of the simulated
// panel as the chain sees them (raw, and after gain and offset and the bad pixel map), and on the frames at the
// edges of the value range and of the row pieces the work is shared in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "frame_geometry.h"
#include "image_correction.h"

namespace ostrel::test {
namespace {

namespace ic = image_correction;
using Frame = std::vector<std::uint16_t>;

constexpr std::uint64_t kSeed = 41;

std::size_t at(int y, int x) {
    return std::size_t{kFrameWidth} * static_cast<std::size_t>(y) + static_cast<std::size_t>(x);
}

void expectSameFrame(const Frame& expected, const Frame& actual, const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (diff.first != expected.end()) {
        const auto i = static_cast<std::size_t>(diff.first - expected.begin());
        ADD_FAILURE() << what << ": first difference at row " << i / kFrameWidth << " column " << i % kFrameWidth
                      << ": expected " << *diff.first << ", got " << *diff.second;
    }
}

class FusedPasses : public ::testing::Test {
public:
    static void SetUpTestSuite() { builder = new sim::FrameBuilder(); }
    static void TearDownTestSuite() {
        delete builder;
        builder = nullptr;
    }
    static Frame build(sim::FrameKind kind, sim::Scene scene, double dose, std::uint64_t index) {
        return builder->buildFrame({kSeed, index, kind, scene, dose});
    }
    // An exposure after gain and offset and the bad pixel map, as the chain hands it to the post-processing.
    static Frame corrected(sim::Scene scene, double dose, std::uint64_t index) {
        const Frame dark = build(sim::FrameKind::Dark, sim::Scene::Flat, 0.0, 100);
        const Frame bright = build(sim::FrameKind::Exposure, sim::Scene::Flat, 8000.0, 101);
        Frame map(kFramePixels);
        EXPECT_TRUE(ic::buildBadPixelMap(bright, dark, {}, map));
        ic::FlatField flatField;
        EXPECT_EQ(flatField.prepare(bright, dark, 3), ic::CorrectionStatus::Done);
        const ic::BadPixelMapResult badPixels = ic::BadPixelMap::fromEntries(map);
        EXPECT_EQ(badPixels.status, ic::CorrectionStatus::Done);
        Frame frame = build(sim::FrameKind::Exposure, scene, dose, index);
        EXPECT_EQ(flatField.apply(frame), ic::CorrectionStatus::Done);
        EXPECT_EQ(badPixels.map.apply(frame), ic::CorrectionStatus::Done);
        return frame;
    }

private:
    static sim::FrameBuilder* builder;
};

sim::FrameBuilder* FusedPasses::builder = nullptr;

struct FrameCase {
    const char* name;
    std::function<Frame()> make;
};

// Rows at the cuts between the pieces rows are shared out in (pieces of 96 rows from row 1).
constexpr int kCutRows[] = {96, 97, 98, 2976, 2977};

std::vector<FrameCase> frameCases() {
    return {
        {"raw phantom exposure",
         [] { return FusedPasses::build(sim::FrameKind::Exposure, sim::Scene::Phantom, 6000.0, 7); }},
        {"corrected flat exposure", [] { return FusedPasses::corrected(sim::Scene::Flat, 10000.0, 8); }},
        {"corrected phantom exposure", [] { return FusedPasses::corrected(sim::Scene::Phantom, 3000.0, 9); }},
        {"all zeros", [] { return Frame(kFramePixels, 0); }},
        {"all 65535", [] { return Frame(kFramePixels, 65535); }},
        {"dead rows at the seams and at the cuts",
         [] {
             Frame f = FusedPasses::corrected(sim::Scene::Phantom, 6000.0, 10);
             for (int seam = 512; seam < kFrameHeight; seam += 512) {
                 std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at(seam, 0)), kFrameWidth, std::uint16_t{0});
             }
             for (const int row : kCutRows) {
                 std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at(row, 0)), kFrameWidth, std::uint16_t{65535});
             }
             std::fill_n(f.begin(), kFrameWidth, std::uint16_t{0});
             std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at(kFrameHeight - 1, 0)), kFrameWidth,
                         std::uint16_t{65535});
             return f;
         }},
        // A tenth of the pixels isolated and dark, which ran_no replaces: AV's darkest half percent is then set by
        // what is left.
        {"isolated dark pixels on a tenth of a corrected exposure",
         [] {
             Frame f = FusedPasses::corrected(sim::Scene::Phantom, 6000.0, 13);
             for (std::size_t i = 0; i < f.size(); i += 10) {
                 f[i + (i / kFrameWidth) % 3] = 100;
             }
             return f;
         }},
        {"impulses on a flat level with the extremes at the borders",
         [] {
             Frame f(kFramePixels, 3000);
             for (int y = 0; y < kFrameHeight; y += 37) {
                 for (int x = (y * 7) % 41; x < kFrameWidth; x += 41) {
                     f[at(y, x)] = (x + y) % 2 == 0 ? 0 : 65535;
                 }
             }
             for (int y = 0; y < kFrameHeight; ++y) {
                 f[at(y, 0)] = 65535;
                 f[at(y, kFrameWidth - 1)] = 0;
             }
             return f;
         }},
    };
}

TEST_F(FusedPasses, PostProcessingEqualsRanNoShValAvAndRotation) {
    for (const FrameCase& c : frameCases()) {
        const Frame input = c.make();
        ASSERT_EQ(input.size(), kFramePixels) << c.name;
        Frame scaled = input;
        ASSERT_EQ(ic::ran_no(scaled, 2), ic::CorrectionStatus::Done) << c.name;
        ASSERT_EQ(ic::sh_val(scaled), ic::CorrectionStatus::Done) << c.name;
        ASSERT_EQ(ic::AV(scaled), ic::CorrectionStatus::Done) << c.name;
        // Every rotation: the mapping rides on each way of moving the pixels (none, orbits both ways, half turn).
        for (const int turns : {0, 1, 2, 3, -1, 5}) {
            const std::string what = std::string(c.name) + ", " + std::to_string(turns) + " quarter turns";
            Frame expected = scaled;
            ASSERT_EQ(ic::MY_Rotate(expected, turns), ic::CorrectionStatus::Done) << what;
            Frame fused = input;
            EXPECT_EQ(ic::postProcess(fused, 2, turns), ic::CorrectionStatus::Done) << what;
            expectSameFrame(expected, fused, what);
        }
    }
}

TEST_F(FusedPasses, PostProcessingRefusesAsTheSeparateKernelsDo) {
    Frame shortFrame(kFramePixels - 1, 500);
    EXPECT_EQ(ic::postProcess(shortFrame, 2), ic::CorrectionStatus::FrameTooShort);
    EXPECT_EQ(shortFrame, Frame(kFramePixels - 1, 500));

    // A k that ran_no refuses leaves impulse suppression out; sharpening and scaling still run, as in the chain.
    const Frame input = FusedPasses::build(sim::FrameKind::Exposure, sim::Scene::Phantom, 6000.0, 11);
    Frame expected = input;
    ASSERT_EQ(ic::sh_val(expected), ic::CorrectionStatus::Done);
    ASSERT_EQ(ic::AV(expected), ic::CorrectionStatus::Done);
    ASSERT_EQ(ic::MY_Rotate(expected, 1), ic::CorrectionStatus::Done);
    Frame fused = input;
    EXPECT_EQ(ic::postProcess(fused, -1.0, 1), ic::CorrectionStatus::InvalidArgument);
    expectSameFrame(expected, fused, "k = -1");
}

// The dose level, found without a full count, is the full count's answer: the first level at which nine tenths
// of the pixels, each counted as at most the cap, lie at or below it.
TEST_F(FusedPasses, DoseLevelIsTheFullCountsLevel) {
    std::vector<FrameCase> cases = frameCases();
    cases.push_back({"nine tenths just below the cap, the rest above it", [] {
                         Frame f(kFramePixels, 65535);
                         std::fill_n(f.begin(), ic::kDoseTarget - 1, std::uint16_t{ic::kDoseCap - 1});
                         return f;
                     }});
    cases.push_back({"nine tenths exactly at the cap", [] {
                         Frame f(kFramePixels, 60000);
                         std::fill_n(f.begin(), ic::kDoseTarget, ic::kDoseCap);
                         return f;
                     }});
    for (const FrameCase& c : cases) {
        const Frame frame = c.make();
        ic::PixelHistogram counts;
        ASSERT_EQ(ic::countPixels(frame, ic::kDoseCap, counts), ic::CorrectionStatus::Done) << c.name;
        EXPECT_EQ(ic::DoseLevel(frame), ic::firstLevelReaching(counts, ic::kDoseTarget).value_or(0)) << c.name;
    }
}

}  // namespace
}  // namespace ostrel::test
