/*
 * Checks the frames of the simulated panel, both those computed by FrameBuilder and those
 * FrameLoader reads from raw files. A test describes a frame with request(), has it built or
 * loaded, and judges the pixels by block means, counts or exact values. Several tests take a dark
 * and an exposed frame of one seed and subtract their means, which removes the panel's offset and
 * leaves the signal. The builder tests share one FrameBuilder, so they rely on a frame depending
 * on its request alone; the first test holds that rule by comparing with a fresh builder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "frame_builder.h"
#include "frame_geometry.h"
#include "frame_loader.h"
#include "panel_registers.h"
#include "register_words.h"
#include "temp_folder.h"

namespace ostrel::sim {
namespace {

// Serves as the row count as well, since the frame is square: the whole-frame meanOf() passes it
// for both ranges.
constexpr int kW = kFrameWidth;

// Row-major index. The cast comes before the multiplication, so the product is formed in
// std::size_t. Neither r nor c is range-checked.
std::size_t at(int r, int c) {
    return static_cast<std::size_t>(r) * kW + c;
}

// Mean over the half-open ranges [r0, r1) and [c0, c1). Both must be non-empty, or the result is
// 0/0. Sums of 16-bit pixels over a whole frame stay far below 2^53, so the double holds them
// exactly.
double meanOf(const std::vector<std::uint16_t>& f, int r0, int r1, int c0, int c1) {
    double sum = 0;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            sum += f[at(r, c)];
        }
    }
    return sum / (static_cast<double>(r1 - r0) * (c1 - c0));
}
double meanOf(const std::vector<std::uint16_t>& f) {
    return meanOf(f, 0, kW, 0, kW);
}

// The parameter order puts what tests vary first and differs from the field order of FrameRequest.
// nonLinearity is not given here and keeps its default; a test that needs it sets it on the
// returned request.
FrameRequest request(std::uint64_t seed, FrameKind kind, double signal = kDefaultDoseAdu, Scene scene = Scene::Flat,
                     std::uint64_t index = 0) {
    return FrameRequest{seed, index, kind, scene, signal};
}

// Decodes the factory word into fields, replaces EXPPER and encodes the fields again, so every
// other field keeps its factory value and a change in the frame can come from EXPPER alone.
std::uint32_t gateTimingWithExpper(std::int32_t expper) {
    GateTimingFields f{};
    OSTREL_ChangeToGateTiming(&f, kFactoryRegisterWords.GateTiming);
    f.EXPPER = expper;
    return OSTREL_ChangeToGateTiming(&f, OSTREL_ENCODE);
}

// One builder for the whole suite: its per-seed maps are the slow part.
class FrameBuilderTest : public ::testing::Test {
protected:
    // The static local is constructed on first use and then reused, so tests that ask for the same
    // seed also share its maps.
    static FrameBuilder& builder() {
        static FrameBuilder b;
        return b;
    }
};

TEST_F(FrameBuilderTest, SameRequestGivesSameBytesAndSeedOrIndexChangesThem) {
    FrameBuilder other;  // a fresh builder must not depend on what the shared one built before
    const auto a = builder().buildFrame(request(7, FrameKind::Exposure));
    const auto b = other.buildFrame(request(7, FrameKind::Exposure));
    // Must hold before the loop below indexes all frames up to kFramePixels.
    ASSERT_EQ(a.size(), kFramePixels);
    EXPECT_TRUE(a == b);

    const auto otherSeed = builder().buildFrame(request(8, FrameKind::Exposure));
    const auto otherIndex = builder().buildFrame(request(7, FrameKind::Exposure, kDefaultDoseAdu, Scene::Flat, 1));
    std::size_t seedDiffers = 0, indexDiffers = 0;
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        seedDiffers += a[i] != otherSeed[i];
        indexDiffers += a[i] != otherIndex[i];
    }
    // Not every pixel can be expected to differ: two noise draws may round to the same value, and
    // some defects read the same in any frame.
    EXPECT_GT(seedDiffers, kFramePixels * 9 / 10);
    EXPECT_GT(indexDiffers, kFramePixels * 9 / 10);   // fresh noise per readout
    EXPECT_NEAR(meanOf(a), meanOf(otherIndex), 2.0);  // ...around the same panel
}

TEST_F(FrameBuilderTest, DarkFrameIsOffsetWithColumnStructureAndReadNoiseOnly) {
    const auto dark = builder().buildFrame(request(3, FrameKind::Dark, 0.0, Scene::Phantom));
    // Scene and dose both differ from the request above, while seed and index stay equal, so the
    // noise is the same and the frames can be compared exactly.
    const auto darkFlatScene = builder().buildFrame(request(3, FrameKind::Dark, 5000.0, Scene::Flat));
    EXPECT_TRUE(dark == darkFlatScene) << "neither the scene nor the dose may reach a dark frame";

    const double mean = meanOf(dark);
    EXPECT_GT(mean, 1000.0);
    EXPECT_LT(mean, 1500.0);

    // Readout chips differ in level: column means spread by far more than the read noise would give.
    std::vector<double> chipMeans;
    // Each mean covers 2800 rows of one chip, so read noise of about 6 ADU shrinks to roughly 0.1
    // ADU even for a single column. A spread above 40 ADU must then come from the chip levels.
    for (int chip = 0; chip < kW / kChipColumns; ++chip) {
        chipMeans.push_back(meanOf(dark, 100, 2900, chip * kChipColumns, (chip + 1) * kChipColumns));
    }
    const auto [lo, hi] = std::minmax_element(chipMeans.begin(), chipMeans.end());
    EXPECT_GT(*hi - *lo, 40.0);

    // Two dark readouts differ by read noise only: sigma of the difference ~ sqrt(2) x 6 ADU.
    const auto dark2 = builder().buildFrame(request(3, FrameKind::Dark, 0.0, Scene::Flat, 5));
    double sq = 0;
    std::size_t n = 0;
    for (int r = 600; r < 1000; ++r) {
        for (int c = 600; c < 1000; ++c) {
            const double d = double(dark[at(r, c)]) - dark2[at(r, c)];
            // With an expected sigma near 8.5 ADU the cut lies beyond 20 sigma, so it drops no
            // ordinary noise and does not narrow the measured spread.
            if (std::abs(d) < 200) {  // leaves out defects
                sq += d * d;
                ++n;
            }
        }
    }
    const double sigma = std::sqrt(sq / n);
    // The limits bracket sqrt(2) = 1.41 times the read noise. Correlated or missing noise would
    // fall below 1.2, an extra noise source would rise above 1.7.
    EXPECT_GT(sigma, kReadNoise * 1.2);
    EXPECT_LT(sigma, kReadNoise * 1.7);
}

TEST_F(FrameBuilderTest, FlatMeanFollowsExpperMonotonicallyUpToSaturation) {
    const std::int32_t defaultExpper = exposurePeriod(kFactoryRegisterWords.GateTiming);
    ASSERT_GT(defaultExpper, 0);
    const auto dark = builder().buildFrame(request(11, FrameKind::Dark, 0.0));
    const double darkMean = meanOf(dark);

    // Lies below any possible mean, so the first EXPPER passes the comparison without a special
    // case.
    double previous = -1.0;
    for (std::int32_t expper : {0, 250, 1000, 2500, 4000, 16385}) {
        const std::uint32_t word = gateTimingWithExpper(expper);
        // Confirms that the word carries the period unchanged before its effect is judged. 16385
        // needs 15 bits; a field cut to 14 bits would give back 1.
        ASSERT_EQ(exposurePeriod(word), expper);
        const auto f = builder().buildFrame(request(11, FrameKind::Exposure, exposureSignal(word, kDefaultDoseAdu)));
        const double mean = meanOf(f);
        EXPECT_GT(mean, previous) << "EXPPER " << expper;
        EXPECT_LE(*std::max_element(f.begin(), f.end()), kSaturation);
        previous = mean;
        if (expper == 0) {
            // No exposure time means no signal, so the mean has to fall back to that of the dark
            // frame of the same seed.
            EXPECT_NEAR(mean, darkMean, 1.0);
        }
        if (expper == defaultExpper) {
            // The default dose is the signal at the factory EXPPER, so here the mean above dark
            // must equal it. The 5 percent leave room for the gain map and the defects.
            EXPECT_NEAR(mean - darkMean, kDefaultDoseAdu, kDefaultDoseAdu * 0.05);
        }
        if (expper == 16385) {
            EXPECT_GT(mean, 16000.0);  // saturated almost everywhere
        }
    }
}

TEST_F(FrameBuilderTest, TheDefectSetIsExactlyWhereTheFrameMisbehaves) {
    const std::uint64_t seed = 21;
    const BadPixelSet defects = truePixelDefects(seed);
    EXPECT_EQ(defects, truePixelDefects(seed));
    EXPECT_NE(defects, truePixelDefects(seed + 1));
    ASSERT_EQ(defects.pixels.size(), std::size_t(kDeadZeroCount + kDeadStuckCount + kHotCount));
    ASSERT_EQ(defects.rows.size(), std::size_t(kBrokenRowCount));
    for (const RowDefect& row : defects.rows) {
        // A broken row must be the first or last row of a 512-row band, for example 511 or 512 but
        // not 513.
        EXPECT_TRUE(row.row % 512 == 0 || row.row % 512 == 511) << row.row;
    }

    const auto dark = builder().buildFrame(request(seed, FrameKind::Dark, 0.0));
    const auto flat = builder().buildFrame(request(seed, FrameKind::Exposure, 8000.0));

    // Marks every pixel a listed defect accounts for, so the last loop can demand normal values
    // from all the rest.
    std::vector<std::uint8_t> known(kFramePixels, 0);
    for (const PixelDefect& d : defects.pixels) {
        const std::size_t i = at(d.row, d.col);
        known[i] = 1;
        switch (d.kind) {
            case PixelDefectKind::DeadZero:
                EXPECT_EQ(dark[i], 0);
                EXPECT_EQ(flat[i], 0);
                break;
            case PixelDefectKind::DeadStuck:
                // A stuck pixel holds an offset-like level in both frames: it ignores the 8000 ADU
                // of the exposure, where a working pixel reads at least 6000.
                EXPECT_LT(flat[i], 1700) << d.row << "," << d.col;
                EXPECT_GT(dark[i], 900);
                break;
            case PixelDefectKind::Hot:
                // Near full scale (16383) without any exposure, and no lower with one.
                EXPECT_GE(dark[i], 15800) << d.row << "," << d.col;
                EXPECT_GE(flat[i], 15800);
                break;
        }
    }
    for (const RowDefect& row : defects.rows) {
        for (int c = 0; c < kW; ++c) {
            const std::size_t i = at(row.row, c);
            known[i] = 1;
            if (row.kind == RowDefectKind::StuckHigh) {
                // ASSERT ends the test at the first wrong pixel; EXPECT could report the same
                // broken row thousands of times.
                ASSERT_EQ(flat[i], kSaturation);
            } else {
                ASSERT_LT(flat[i], 1700) << "row " << row.row;
            }
        }
    }
    // Nowhere else: every other pixel of a flat exposure is a plausible signal, of a dark frame an offset.
    std::size_t strayFlat = 0, strayDark = 0;
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        if (known[i]) {
            continue;
        }
        // The signal of 8000 on an offset of 1000 to 1500 gives about 9000 to 9500; the wide
        // limits allow for gain and noise. Strays are counted so that a failure gives one number
        // instead of a message per pixel.
        strayFlat += flat[i] < 6000 || flat[i] > 13000;
        strayDark += dark[i] < 900 || dark[i] > 1600;
    }
    EXPECT_EQ(strayFlat, 0u);
    EXPECT_EQ(strayDark, 0u);
}

TEST_F(FrameBuilderTest, PatternIsExactAndIndependentOfPanelAndReadout) {
    const auto a = builder().buildFrame(request(1, FrameKind::Pattern));
    // Every field except the kind differs from the first request, so equality shows that none of
    // them enters the pattern.
    const auto b = builder().buildFrame(request(99, FrameKind::Pattern, 123.0, Scene::Phantom, 42));
    EXPECT_TRUE(a == b);
    // 256 x 256 checkerboard of a rising ramp along the row and a falling one down the column.
    EXPECT_EQ(a[at(0, 0)], 0);
    // Integer division truncates: 255 * 16383 / 3071 gives 1360. A block rises when the sum of its
    // block row and block column is even and falls when it is odd, so its right neighbour at
    // column 256 falls.
    EXPECT_EQ(a[at(0, 255)], 255 * 16383 / 3071);
    EXPECT_EQ(a[at(0, 256)], 16383);                    // falling block, row 0
    EXPECT_EQ(a[at(3071, 3071)], 3071 * 16383 / 3071);  // block (11, 11) rises
    EXPECT_EQ(a[at(3071, 256 * 10)], 0);                // block (11, 10) falls, last row
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), kSaturation);
}

TEST_F(FrameBuilderTest, SaturationClampsAndOddSignalsAreHarmless) {
    // Far beyond what 16 bits hold, so the value has to be limited before it is converted to a
    // pixel; converting an out-of-range double to an integer is undefined.
    const auto hot = builder().buildFrame(request(5, FrameKind::Exposure, 1e9));
    EXPECT_EQ(*std::max_element(hot.begin(), hot.end()), kSaturation);
    // The remaining percent is for dead pixels and broken rows, which do not follow the signal.
    // The cast matches the signed result of std::count.
    EXPECT_GT(std::count(hot.begin(), hot.end(), kSaturation), static_cast<long>(kFramePixels * 99 / 100));

    const auto dark = builder().buildFrame(request(5, FrameKind::Dark, 0.0));
    // NaN needs its own case because it compares false with everything, so a plain check for
    // signal <= 0 lets it through. Each odd value must give exactly the dark frame of the same
    // seed and index.
    for (double odd : {-5.0, std::nan(""), 0.0}) {
        EXPECT_TRUE(builder().buildFrame(request(5, FrameKind::Exposure, odd)) == dark) << odd;
    }
    // The overload that fills a caller's buffer must refuse one that does not hold a frame.
    std::vector<std::uint16_t> small(100);
    EXPECT_FALSE(builder().buildFrame(request(5, FrameKind::Dark), small));
}

TEST_F(FrameBuilderTest, GainVariesSmoothlyBySeveralPercent) {
    const auto dark = builder().buildFrame(request(9, FrameKind::Dark, 0.0));
    const auto flat = builder().buildFrame(request(9, FrameKind::Exposure, 8000.0));
    std::vector<double> blocks;
    for (int br = 0; br < 12; ++br) {
        for (int bc = 0; bc < 12; ++bc) {
            // The frame is cut into 12 x 12 blocks of 256 pixels, and 8 pixels are left out on
            // each side: 8 + 240 + 8 = 256.
            const int r0 = br * 256 + 8, c0 = bc * 256 + 8;
            blocks.push_back(meanOf(flat, r0, r0 + 240, c0, c0 + 240) - meanOf(dark, r0, r0 + 240, c0, c0 + 240));
        }
    }
    const auto [lo, hi] = std::minmax_element(blocks.begin(), blocks.end());
    const double mid = std::accumulate(blocks.begin(), blocks.end(), 0.0) / blocks.size();
    // At a signal of 8000 ADU the limits mean a spread between about 240 and 2400 ADU. Averaging
    // 57600 pixels per block leaves noise far below that.
    EXPECT_GT((*hi - *lo) / mid, 0.03);
    EXPECT_LT((*hi - *lo) / mid, 0.30);
}

// The block ratios of a high to a low exposure (dark taken off): a linear panel keeps them within noise, a bent
// response moves them by about the bend times the signal step, both ways across the panel.
TEST_F(FrameBuilderTest, BentResponseChangesEachAreasGainWithTheSignal) {
    const auto dark = builder().buildFrame(request(9, FrameKind::Dark, 0.0));
    struct Case {
        double bend;
        double leastSpread, mostSpread;  // of the block ratios, relative
    };
    const Case cases[] = {{0.0, 0.0, 0.002}, {0.1, 0.06, 0.14}};
    for (const Case& c : cases) {
        // Readouts 1 and 2 give the two exposures separate noise, also from the dark frame at 0. A
        // signal of 12000 on the offset leaves headroom below 16383; clipping would shift the
        // ratios too.
        FrameRequest low = request(9, FrameKind::Exposure, 2000.0, Scene::Flat, 1);
        FrameRequest high = request(9, FrameKind::Exposure, 12000.0, Scene::Flat, 2);
        low.nonLinearity = high.nonLinearity = c.bend;
        const auto lowFrame = builder().buildFrame(low);
        const auto highFrame = builder().buildFrame(high);
        std::vector<double> ratios;
        for (int br = 0; br < 12; ++br) {
            for (int bc = 0; bc < 12; ++bc) {
                const int r0 = br * 256 + 8, c0 = bc * 256 + 8;
                const double d = meanOf(dark, r0, r0 + 240, c0, c0 + 240);
                // The gain of a block cancels in its ratio: with a linear response 12000g / 2000g
                // is 6 for any g. The dark mean has to come off first, since the offset does not
                // scale with the signal.
                ratios.push_back((meanOf(highFrame, r0, r0 + 240, c0, c0 + 240) - d) /
                                 (meanOf(lowFrame, r0, r0 + 240, c0, c0 + 240) - d));
            }
        }
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        const double mid = std::accumulate(ratios.begin(), ratios.end(), 0.0) / ratios.size();
        EXPECT_GE((*hi - *lo) / mid, c.leastSpread) << "bend " << c.bend;
        EXPECT_LE((*hi - *lo) / mid, c.mostSpread) << "bend " << c.bend;
    }
}

TEST_F(FrameBuilderTest, PhantomShowsItsObjectsAgainstTheOpenBeam) {
    const auto f = builder().buildFrame(request(2, FrameKind::Exposure, 8000.0, Scene::Phantom));
    const double openBeam = meanOf(f, 20, 120, 20, 120);  // a corner outside the body
    EXPECT_GT(openBeam, 8500.0);
    // The step wedge, beside the body in the open beam, darkens step by step.
    double previous = openBeam;
    for (int step = 0; step < 8; ++step) {
        // Steps begin at column 736 and are 200 wide. The 120 sampled columns stay 40 away from
        // both edges: step 0 covers 776 to 895, step 7 covers 2176 to 2295.
        const int c0 = 736 + step * 200 + 40;
        const double m = meanOf(f, 220, 400, c0, c0 + 120);
        EXPECT_LT(m, previous - 100.0) << "step " << step;
        previous = m;
    }
    // The body darkens towards its middle; the metal button is darker still.
    const double bodyMiddle = meanOf(f, 1700, 1800, 1000, 1100);
    EXPECT_LT(bodyMiddle, 0.6 * openBeam);
    EXPECT_GT(bodyMiddle, 0.2 * openBeam);
    // These means still include the dark offset, so the ratio stays well above zero even where
    // hardly any signal gets through.
    EXPECT_LT(meanOf(f, 2630, 2670, 2580, 2620), 0.25 * openBeam);
    EXPECT_FLOAT_EQ(phantomTransmission(30, 30), 1.0f);
}

class FrameLoaderTest : public ::testing::Test {
protected:
    // Writes a file of equal bytes. The stream is flushed and closed when it goes out of scope on
    // return, so the file is complete before a loader opens it.
    std::filesystem::path write(const std::string& name, std::size_t bytes, std::uint8_t fill) {
        const auto p = dir_.path() / name;
        std::ofstream out(p, std::ios::binary);
        std::vector<char> data(bytes, static_cast<char>(fill));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return p;
    }
    test::TempFolder dir_;
};

TEST_F(FrameLoaderTest, ServesFilesInTurnAndRefusesBadOnes) {
    const auto a = write("a.raw", kRawFrameBytes, 0x01);
    const auto b = write("b.raw", kRawFrameBytes, 0x02);
    const auto shortFile = write("short.raw", kRawFrameBytes - 1, 0x03);
    // Two good files come first, then one that is a byte short and one that does not exist, so a
    // refusal is tested for both causes.
    FrameLoader loader({a, b, shortFile, dir_.path() / "missing.raw"});

    const FrameResult first = loader.getFrame(request(0, FrameKind::Exposure, 0, Scene::Flat, 0));
    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_EQ(first.pixels.size(), kFramePixels);
    // Two equal bytes form a pixel that reads the same in either byte order.
    EXPECT_EQ(first.pixels.front(), 0x0101);
    EXPECT_EQ(loader.getFrame(request(0, FrameKind::Dark, 0, Scene::Flat, 1)).pixels.back(), 0x0202);
    EXPECT_FALSE(loader.getFrame(request(0, FrameKind::Exposure, 0, Scene::Flat, 2)).ok());
    EXPECT_FALSE(loader.getFrame(request(0, FrameKind::Exposure, 0, Scene::Flat, 3)).ok());
    // Four files are listed, so the fifth request starts again at the first one; the two refused
    // files keep their places in the turn.
    EXPECT_EQ(loader.getFrame(request(0, FrameKind::Exposure, 0, Scene::Flat, 4)).pixels.front(), 0x0101);
    // With no files there is nothing to take turns over, and the loader must report an error.
    EXPECT_FALSE(FrameLoader({}).getFrame(request(0, FrameKind::Exposure)).ok());
}

}  // namespace
}  // namespace ostrel::sim
