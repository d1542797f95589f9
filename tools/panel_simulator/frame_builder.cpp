/*
 * Computes synthetic detector frames from a seed, a frame index, a dose and a scene. Except for
 * the fixed test pattern, buildFrame takes the offsets, gains and defects belonging to the seed,
 * adds signal and noise to each pixel, and writes the defects over the result last. Random values
 * come from hashes of the seed and a stream number, so the same request gives the same pixels. The
 * maps for one seed and the phantom are cached under a shared mutex and handed out as shared
 * pointers, so a frame in progress keeps its maps when another seed replaces them.
 */
#include "frame_builder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "frame_geometry.h"

namespace ostrel::sim {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;

// splitmix64 finaliser: a counter-based generator, so any pixel's numbers can be drawn on their own.
inline std::uint64_t mix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gives each purpose its own key from one seed, so drawing more numbers in one stream leaves the
// others unchanged.
inline std::uint64_t streamKey(std::uint64_t seed, std::uint64_t stream) {
    return mix64(mix64(seed) ^ (stream * 0xD6E8FEB86659FD93ull));
}

// Near-normal number (mean 0, sigma 1) from one hash: sum of four 16-bit uniforms.
inline float gauss(std::uint64_t h) {
    // Four values of 0..65535 have a mean sum of 131070 and a sigma of about 37837, hence the
    // constants. The result cannot go beyond about ±3.46, so there are no far outliers.
    const auto sum = static_cast<std::int32_t>((h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48));
    return static_cast<float>(sum - 131070) * (1.0f / 37837.23f);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
// strictly below 1.
inline double uniform01(std::uint64_t h) {
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Hashes a running counter, so a value depends on how many draws came before it. Adding, removing
// or reordering draws changes everything later in the same stream.
class SequenceRng {
public:
    explicit SequenceRng(std::uint64_t key) : state_(key) {}
    std::uint64_t next() { return mix64(state_++); }
    // n must be above zero; the result is 0..n-1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform01(next()); }

private:
    std::uint64_t state_;
};

// These numbers are mixed into the keys. Renumbering one changes the frames that a given seed
// produces.
enum Stream : std::uint64_t {
    kStreamDefects = 1,
    kStreamOffset = 2,
    kStreamGain = 3,
    kStreamLayout = 4,
    kStreamNoise = 5,
    kStreamHot = 6,
    kStreamResponse = 7,
};

// Rounds to the nearest integer and limits to 0..kSaturation. The limits are tested before the
// cast because converting an out-of-range float to an integer is undefined.
inline std::uint16_t toAdu(float v) {
    if (!(v > 0.0f)) {
        return 0;  // also catches NaN
    }
    if (v >= static_cast<float>(kSaturation)) {
        return kSaturation;
    }
    return static_cast<std::uint16_t>(v + 0.5f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Defects

BadPixelSet truePixelDefects(std::uint64_t seed) {
    BadPixelSet set;
    SequenceRng rng(streamKey(seed, kStreamDefects));

    // Candidate rows lie on both sides of each multiple of 512. They are shuffled and the first
    // kBrokenRowCount taken, so no row is picked twice; that count must not exceed the ten
    // entries.
    std::array<int, 10> seams{511, 512, 1023, 1024, 1535, 1536, 2047, 2048, 2559, 2560};
    for (int i = static_cast<int>(seams.size()) - 1; i > 0; --i) {
        std::swap(seams[i], seams[rng.below(i + 1)]);
    }
    for (int i = 0; i < kBrokenRowCount; ++i) {
        set.rows.push_back({seams[i], (rng.next() & 1) ? RowDefectKind::StuckHigh : RowDefectKind::NoSignal});
    }
    std::sort(set.rows.begin(), set.rows.end(), [](const RowDefect& a, const RowDefect& b) { return a.row < b.row; });

    // Marks a 5x5 block around each placed pixel. Two pixel defects are therefore at least 3 apart
    // in row or column, and never touch.
    std::vector<bool> taken(kFramePixels, false);
    // Keeps pixel defects off the broken rows and the rows directly beside them.
    auto nearBrokenRow = [&](int r) {
        return std::any_of(set.rows.begin(), set.rows.end(),
                           [r](const RowDefect& d) { return std::abs(d.row - r) <= 1; });
    };
    auto place = [&](PixelDefectKind kind, int count) {
        // A rejected position is drawn again without counting, so exactly count pixels are placed.
        // The loop ends only if that many fit on the panel with the spacing above.
        for (int placed = 0; placed < count;) {
            const int r = rng.below(kH);
            const int c = rng.below(kW);
            if (nearBrokenRow(r) || taken[static_cast<std::size_t>(r) * kW + c]) {
                continue;
            }
            for (int dr = -2; dr <= 2; ++dr) {
                for (int dc = -2; dc <= 2; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr >= 0 && rr < kH && cc >= 0 && cc < kW) {
                        taken[static_cast<std::size_t>(rr) * kW + cc] = true;
                    }
                }
            }
            set.pixels.push_back({r, c, kind});
            ++placed;
        }
    };
    place(PixelDefectKind::DeadZero, kDeadZeroCount);
    place(PixelDefectKind::DeadStuck, kDeadStuckCount);
    place(PixelDefectKind::Hot, kHotCount);
    // Positions are unique, so row and column give a complete order. The hot levels in mapsFor are
    // stored in this order.
    std::sort(set.pixels.begin(), set.pixels.end(), [](const PixelDefect& a, const PixelDefect& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    return set;
}

// ---------------------------------------------------------------------------------------------------------
// Pattern and phantom

std::uint16_t patternValue(int row, int col) {
    // Splits the frame into a checkerboard of 256x256 blocks. One kind rises from 0 to 16383 with
    // the column, the other falls from 16383 with the row: pixel (0, 0) is 0, while (0, 256) lies
    // in a falling block and is 16383.
    const bool rising = (((row / 256) + (col / 256)) & 1) == 0;
    if (rising) {
        return static_cast<std::uint16_t>(col * 16383 / (kW - 1));
    }
    return static_cast<std::uint16_t>(16383 - row * 16383 / (kH - 1));
}

namespace {

// Centre and radius are in pixels; factor is the share of the signal let through where the disc
// fully covers a pixel.
struct Disc {
    float cx, cy, radius, factor;
};

// Bar widths in pixels. A group is ten bars wide, so the first covers columns 520 to 839 and the
// second starts at 520 + 320 + 48 = 888.
constexpr std::array<int, 9> kLinePairWidths{32, 24, 16, 12, 8, 6, 4, 3, 2};
constexpr int kLinePairTop = 860, kLinePairBottom = 1160, kLinePairLeft = 520, kLinePairGap = 48;
constexpr int kWedgeTop = 170, kWedgeBottom = 450, kWedgeLeft = 736, kWedgeStep = 200, kWedgeSteps = 8;

// A grid of 15 discs in which the size changes along a row and the contrast from row to row, plus
// one almost opaque disc.
std::vector<Disc> phantomDiscs() {
    std::vector<Disc> discs;
    constexpr std::array<float, 3> kRowsY{1500.f, 1900.f, 2300.f};
    constexpr std::array<float, 3> kFactors{0.97f, 0.90f, 0.70f};
    constexpr std::array<float, 5> kColsX{700.f, 1100.f, 1500.f, 1900.f, 2300.f};
    constexpr std::array<float, 5> kRadii{12.f, 25.f, 50.f, 90.f, 140.f};
    for (std::size_t i = 0; i < kRowsY.size(); ++i) {
        for (std::size_t j = 0; j < kColsX.size(); ++j) {
            discs.push_back({kColsX[j], kRowsY[i], kRadii[j], kFactors[i]});
        }
    }
    discs.push_back({2600.f, 2650.f, 100.f, 0.08f});  // a metal button
    return discs;
}

float lineFactor(int row, int col) {
    if (row < kLinePairTop || row >= kLinePairBottom) {
        return 1.0f;
    }
    int x0 = kLinePairLeft;
    for (int w : kLinePairWidths) {
        const int x = col - x0;
        if (x >= 0 && x < 10 * w) {
            // Even bars let 20 % through and odd ones are clear. In the first group column 520
            // gives 0 / 32 = 0, dark, and column 552 gives 32 / 32 = 1, clear.
            return (x / w) % 2 == 0 ? 0.2f : 1.0f;
        }
        x0 += 10 * w + kLinePairGap;
    }
    return 1.0f;
}

float wedgeFactor(int row, int col) {
    if (row < kWedgeTop || row >= kWedgeBottom) {
        return 1.0f;
    }
    const int step = (col - kWedgeLeft) / kWedgeStep;
    // The col test is needed besides the step limit: integer division rounds toward zero, so
    // columns up to 199 left of the wedge would also give step 0.
    if (col < kWedgeLeft || step >= kWedgeSteps) {
        return 1.0f;
    }
    // Each step lets through about 80 % of the one before it. Column 1000 is in step 1, which
    // gives exp(-0.44), about 0.64.
    return std::exp(-0.22f * static_cast<float>(step + 1));
}

float bodyFactor(int row, int col) {
    // A rounded body whose thickness falls to nothing at its outline, so the outline is soft.
    const float dx = (static_cast<float>(col) - 1536.f) / 1150.f;
    const float dy = (static_cast<float>(row) - 1750.f) / 1200.f;
    const float rr = dx * dx + dy * dy;
    // rr is 1 on the outline. Returning here also keeps the square root below from getting a
    // negative argument. At the centre the factor is exp(-1), about 0.37.
    if (rr >= 1.0f) {
        return 1.0f;
    }
    return std::exp(-1.0f * std::sqrt(1.0f - rr));
}

float discFactor(const std::vector<Disc>& discs, int row, int col) {
    float t = 1.0f;
    for (const Disc& d : discs) {
        const float dx = static_cast<float>(col) - d.cx, dy = static_cast<float>(row) - d.cy;
        // A cheap box test that skips the square root for distant discs. The margin of 2 pixels
        // covers the soft edge, which reaches 0.75 pixel past the radius.
        if (std::abs(dx) > d.radius + 2 || std::abs(dy) > d.radius + 2) {
            continue;
        }
        // Coverage falls linearly over 1.5 pixels: 1 at 0.75 pixel inside the radius, 0.5 on it
        // and 0 at 0.75 outside, which avoids a jagged rim.
        const float edge = std::clamp((d.radius - std::sqrt(dx * dx + dy * dy)) / 1.5f + 0.5f, 0.0f, 1.0f);
        t *= 1.0f - (1.0f - d.factor) * edge;
    }
    return t;
}

void fillPhantom(std::vector<float>& out) {
    const std::vector<Disc> discs = phantomDiscs();
    out.resize(kFramePixels);
    for (int r = 0; r < kH; ++r) {
        float* row = out.data() + static_cast<std::size_t>(r) * kW;
        // Rows without features skip the three extra factors, which would all be 1 there. The
        // discs start below row 1300, the highest reaching up to about row 1360; one placed higher
        // would be cut off unless this test is widened.
        const bool features =
            (r >= kWedgeTop && r < kWedgeBottom) || (r >= kLinePairTop && r < kLinePairBottom) || r >= 1300;
        for (int c = 0; c < kW; ++c) {
            float t = bodyFactor(r, c);
            if (features) {
                t *= wedgeFactor(r, c) * lineFactor(r, c) * discFactor(discs, r, c);
            }
            row[c] = t;
        }
    }
}

}  // namespace

// Computes one pixel without the cached map. It must use the same factors as fillPhantom, or the
// two would disagree. The disc list is built once, on the first call.
float phantomTransmission(int row, int col) {
    static const std::vector<Disc> discs = phantomDiscs();
    return bodyFactor(row, col) * wedgeFactor(row, col) * lineFactor(row, col) * discFactor(discs, row, col);
}

// ---------------------------------------------------------------------------------------------------------
// Per-seed maps

struct FrameBuilder::PanelMaps {
    // The cache key that mapsFor compares with the requested seed.
    std::uint64_t seed = 0;
    std::vector<std::uint16_t> offset16;  // offset x 16 (fits: offsets stay below 4096)
    std::vector<float> gain;
    std::vector<float> hotLevel;  // per hot pixel, in defect order
    BadPixelSet defects;
};

namespace {

void buildMaps(std::uint64_t seed, std::vector<std::uint16_t>& offset16, std::vector<float>& gain) {
    SequenceRng layout(streamKey(seed, kStreamLayout));

    // Column structure: each readout chip has its own level and a slight ramp; each column a small step.
    std::vector<float> columnOffset(kW);
    // Only whole chips are filled, so kW has to be a multiple of kChipColumns; leftover columns
    // would keep an offset of 0.
    for (int chip = 0; chip < kW / kChipColumns; ++chip) {
        const double chipLevel = layout.uniform(-120.0, 120.0);
        const double ramp = layout.uniform(-10.0, 10.0);
        for (int k = 0; k < kChipColumns; ++k) {
            const int c = chip * kChipColumns + k;
            columnOffset[c] = static_cast<float>(kBaseOffset + chipLevel + ramp * k / (kChipColumns - 1) +
                                                 layout.uniform(-15.0, 15.0));
        }
    }

    // Smooth gain: a tilt and four wide bumps, each bump separable into a row and a column factor.
    constexpr int kBumps = 4;
    const double tiltX = layout.uniform(-0.03, 0.03), tiltY = layout.uniform(-0.03, 0.03);
    // Row and column factors are computed ahead so that the pixel loop only multiplies instead of
    // calling exp for each bump. The amplitude goes into the row factor alone, so it counts once.
    std::vector<float> bumpRow(static_cast<std::size_t>(kBumps) * kH), bumpCol(static_cast<std::size_t>(kBumps) * kW);
    for (int b = 0; b < kBumps; ++b) {
        const double amp = layout.uniform(-0.05, 0.05);
        const double cx = layout.uniform(0.0, kW), cy = layout.uniform(0.0, kH);
        const double sigma = layout.uniform(450.0, 900.0);
        for (int r = 0; r < kH; ++r) {
            const double d = (r - cy) / sigma;
            bumpRow[static_cast<std::size_t>(b) * kH + r] = static_cast<float>(amp * std::exp(-0.5 * d * d));
        }
        for (int c = 0; c < kW; ++c) {
            const double d = (c - cx) / sigma;
            bumpCol[static_cast<std::size_t>(b) * kW + c] = static_cast<float>(std::exp(-0.5 * d * d));
        }
    }

    offset16.resize(kFramePixels);
    gain.resize(kFramePixels);
    const std::uint64_t offsetKey = streamKey(seed, kStreamOffset);
    const std::uint64_t gainKey = streamKey(seed, kStreamGain);
    for (int r = 0; r < kH; ++r) {
        // Maps the row to -1..1, so a tiltY of 0.03 gives 0.97 at the top and 1.03 at the bottom.
        // The column tilt is added in the same way below.
        const float rowTilt = static_cast<float>(1.0 + tiltY * (2.0 * r / (kH - 1) - 1.0));
        std::array<float, kBumps> rowBump{};
        for (int b = 0; b < kBumps; ++b) {
            rowBump[b] = bumpRow[static_cast<std::size_t>(b) * kH + r];
        }
        const std::size_t base = static_cast<std::size_t>(r) * kW;
        for (int c = 0; c < kW; ++c) {
            const std::size_t i = base + c;
            const float off = columnOffset[c] + 20.0f * gauss(mix64(offsetKey + i));
            // Stored in sixteenths of an ADU to keep fractions in 16 bits: 300.25 becomes 4804.
            // The largest value is 4095 x 16 = 65520, so the clamp prevents overflow.
            offset16[i] = static_cast<std::uint16_t>(std::clamp(off, 0.0f, 4095.0f) * 16.0f + 0.5f);
            float smooth = 1.0f;
            for (int b = 0; b < kBumps; ++b) {
                smooth += rowBump[b] * bumpCol[static_cast<std::size_t>(b) * kW + c];
            }
            const float tilt = rowTilt + static_cast<float>(tiltX * (2.0 * c / (kW - 1) - 1.0));
            // The last factor is a pixel-to-pixel spread of 1.5 %. The bumps can take away at most
            // 0.2, the tilts 0.06 and this spread about 5 %, so the gain stays positive.
            gain[i] = smooth * tilt * (1.0f + 0.015f * gauss(mix64(gainKey + i)));
        }
    }
}

}  // namespace

FrameBuilder::FrameBuilder() = default;
FrameBuilder::~FrameBuilder() = default;

// Keeps the maps of one seed only, so switching between seeds rebuilds them each time. The lock is
// held during the build, which makes other callers wait rather than do the same work twice.
std::shared_ptr<const FrameBuilder::PanelMaps> FrameBuilder::mapsFor(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    if (maps_ && maps_->seed == seed) {
        return maps_;
    }
    auto maps = std::make_shared<PanelMaps>();
    maps->seed = seed;
    buildMaps(seed, maps->offset16, maps->gain);
    maps->defects = truePixelDefects(seed);
    SequenceRng hot(streamKey(seed, kStreamHot));
    // Each pixel defect gets an entry, 0 for the kinds that are not hot, so buildFrame can use one
    // index for both lists.
    for (const PixelDefect& d : maps->defects.pixels) {
        maps->hotLevel.push_back(d.kind == PixelDefectKind::Hot ? static_cast<float>(hot.uniform(15850.0, 16300.0))
                                                                : 0.0f);
    }
    maps_ = std::move(maps);
    return maps_;
}

// The phantom does not depend on the seed, so it is built on first use and then kept.
std::shared_ptr<const std::vector<float>> FrameBuilder::phantom() {
    std::lock_guard lock(mutex_);
    if (!phantom_) {
        auto t = std::make_shared<std::vector<float>>();
        fillPhantom(*t);
        phantom_ = std::move(t);
    }
    return phantom_;
}

std::vector<std::uint16_t> FrameBuilder::buildFrame(const FrameRequest& request) {
    std::vector<std::uint16_t> frame(kFramePixels);
    // The vector has exactly kFramePixels elements, so the size check in the other overload cannot
    // fail and its result is not needed.
    buildFrame(request, frame);
    return frame;
}

bool FrameBuilder::buildFrame(const FrameRequest& request, std::span<std::uint16_t> out) {
    // A buffer of the wrong size is refused before anything is written to it.
    if (out.size() != kFramePixels) {
        return false;
    }

    // The pattern returns before the maps are fetched, so it carries no offset, noise or defects
    // and ignores the seed.
    if (request.kind == FrameKind::Pattern) {
        for (int r = 0; r < kH; ++r) {
            for (int c = 0; c < kW; ++c) {
                out[static_cast<std::size_t>(r) * kW + c] = patternValue(r, c);
            }
        }
        return true;
    }

    const auto maps = mapsFor(request.seed);
    // The index is hashed before the XOR; otherwise seed 1 with frame 1 would get the same key as
    // seed 0 with frame 0. Repeating a frame index repeats its noise.
    const std::uint64_t noiseKey = streamKey(request.seed ^ mix64(request.frameIndex), kStreamNoise);
    const std::uint16_t* off16 = maps->offset16.data();
    const float readVar = static_cast<float>(kReadNoise * kReadNoise);
    const auto noiseAt = [noiseKey](std::size_t i) { return gauss(mix64(noiseKey + i)); };

    // A negative or non-finite signal becomes 0 and takes the dark branch below.
    const double signal = std::isfinite(request.signalAdu) ? std::max(0.0, request.signalAdu) : 0.0;
    if (request.kind == FrameKind::Dark || signal == 0.0) {
        const float sigma = static_cast<float>(kReadNoise);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            out[i] = toAdu(static_cast<float>(off16[i]) * (1.0f / 16.0f) + sigma * noiseAt(i));
        }
    } else {
        const float s = static_cast<float>(signal);
        const float* gain = maps->gain.data();
        // Holds the phantom alive while the loops read it through the raw pointer t. For other
        // scenes t stays null and the transmission counts as 1.
        std::shared_ptr<const std::vector<float>> scene;
        if (request.scene == Scene::Phantom) {
            scene = phantom();
        }
        const float* t = scene ? scene->data() : nullptr;
        const float q = static_cast<float>(kQuantumAdu);
        const float bend = std::isfinite(request.nonLinearity) ? static_cast<float>(request.nonLinearity) : 0.0f;
        if (bend == 0.0f) {
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                const float sig = s * gain[i] * (t ? t[i] : 1.0f);
                // The value is offset plus signal plus noise. The noise variance is readVar plus a
                // part that grows with the signal, so bright pixels are noisier and a signal near
                // 0 leaves just the read noise.
                const float v =
                    static_cast<float>(off16[i]) * (1.0f / 16.0f) + sig + std::sqrt(q * sig + readVar) * noiseAt(i);
                out[i] = toAdu(v);
            }
        } else {
            // The response map: a wide wave across rows times one across columns, plus each pixel's own part.
            std::vector<float> rowWave(kH);
            std::vector<float> colWave(kW);
            for (int r = 0; r < kH; ++r) {
                rowWave[r] = static_cast<float>(std::sin(2.0 * M_PI * (1.3 * r / kH) + 0.7));
            }
            for (int c = 0; c < kW; ++c) {
                colWave[c] = static_cast<float>(std::cos(2.0 * M_PI * (0.9 * c / kW) - 0.4));
            }
            // Keyed by the seed without the frame index, so a pixel keeps the same response from
            // frame to frame.
            const std::uint64_t responseKey = streamKey(request.seed, kStreamResponse);
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                const float k = rowWave[i / kW] * colWave[i % kW] + 0.25f * gauss(mix64(responseKey + i));
                const float linear = s * gain[i] * (t ? t[i] : 1.0f);
                // The deviation is zero at half of kSaturation and changes sign there. With bend
                // 0.02 and k 1, a linear value at kSaturation reads 1 % high and one near 0 reads
                // 1 % low.
                const float sig = linear * (1.0f + bend * k * (linear / static_cast<float>(kSaturation) - 0.5f));
                const float v =
                    static_cast<float>(off16[i]) * (1.0f / 16.0f) + sig + std::sqrt(q * sig + readVar) * noiseAt(i);
                out[i] = toAdu(v);
            }
        }
    }

    // Defects read the same whatever the exposure.
    const float sigma = static_cast<float>(kReadNoise);
    for (const RowDefect& row : maps->defects.rows) {
        const std::size_t base = static_cast<std::size_t>(row.row) * kW;
        // Overwrites the whole row. A NoSignal row gets its offset and read noise, the same values
        // a dark frame with this seed and index has there.
        for (std::size_t i = base; i < base + kW; ++i) {
            out[i] = row.kind == RowDefectKind::StuckHigh
                         ? kSaturation
                         : toAdu(static_cast<float>(off16[i]) * (1.0f / 16.0f) + sigma * noiseAt(i));
        }
    }
    // k indexes both the defect list and hotLevel, so the two must keep the same order and length.
    for (std::size_t k = 0; k < maps->defects.pixels.size(); ++k) {
        const PixelDefect& d = maps->defects.pixels[k];
        const std::size_t i = static_cast<std::size_t>(d.row) * kW + d.col;
        switch (d.kind) {
            case PixelDefectKind::DeadZero:
                out[i] = 0;
                break;
            // Reads as if unexposed: the level stays at the pixel's offset and only the read noise
            // changes between frames.
            case PixelDefectKind::DeadStuck:
                out[i] = toAdu(static_cast<float>(off16[i]) * (1.0f / 16.0f) + sigma * noiseAt(i));
                break;
            case PixelDefectKind::Hot:
                out[i] = toAdu(maps->hotLevel[k] + sigma * noiseAt(i));
                break;
        }
    }
    return true;
}

// Builds and caches the maps ahead of time, so the next non-pattern frame with this seed does not
// wait for them. The phantom is not built here.
void FrameBuilder::prepare(std::uint64_t seed) {
    mapsFor(seed);
}

FrameResult FrameBuilder::getFrame(const FrameRequest& request) {
    FrameResult result;
    result.pixels = buildFrame(request);
    return result;
}

}  // namespace ostrel::sim
