/*
 * Measures how even a set of flat frames is. measureFlat checks its input, averages the frames
 * into one, takes that mean frame's median inside the margin and keeps the pixels that stay near
 * it. Those pixels feed two sets of running sums in one pass: one over the mean frame for the
 * pattern, one per pair of neighbouring frames for the noise. The mask of kept pixels then decides
 * which ones count in the block means. The steps build on each other: median before mask, mask and
 * overall mean before blocks.
 */
#include "flat_quality.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame_geometry.h"

namespace ostrel::cli {

namespace {

// Sums in double, about a level near the data, so the variances do not cancel away their digits.
struct Moments {
    double count = 0;
    double sum = 0;
    double squares = 0;

    void add(double v) {
        count += 1;
        sum += v;
        squares += v * v;
    }
    // Needs at least one value added; measureFlat returns before any call when no pixel was kept.
    double mean() const { return sum / count; }
    // Mean of the squares less the square of the mean: 1 and 3 give 10 / 2 - 4 = 1. Rounding can
    // push a tiny variance below zero, and the clamp keeps the later square root real.
    double variance() const { return std::max(0.0, squares / count - mean() * mean()); }
};

// The median of the mean frame inside the margin, from a histogram of its rounded values.
double medianOf(const std::vector<float>& meanFrame, int margin) {
    std::vector<std::uint32_t> counts(65536);
    std::size_t total = 0;
    for (int y = margin; y < kFrameHeight - margin; ++y) {
        for (int x = margin; x < kFrameWidth - margin; ++x) {
            const float v = meanFrame[std::size_t{kFrameWidth} * y + x];
            ++counts[static_cast<std::size_t>(std::clamp(std::lround(v), 0L, 65535L))];
            ++total;
        }
    }
    std::size_t running = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        running += counts[v];
        // The first value that covers half the pixels wins, so an even count gives the lower
        // middle one: of 10, 20, 30 and 40 it is 20.
        if (running * 2 >= total) {
            return static_cast<double>(v);
        }
    }
    return 0;
}

}  // namespace

std::variant<FlatQuality, std::string> measureFlat(std::span<const std::span<const std::uint16_t>> frames,
                                                   const QualityOptions& options) {
    if (frames.empty()) {
        return std::string("no frames");
    }
    for (const auto& frame : frames) {
        // A longer frame passes, and only its first kFramePixels values are used.
        if (frame.size() < kFramePixels) {
            return std::string("a frame is shorter than the panel's");
        }
    }
    // The threshold test is written negated so that NaN is refused too.
    if (options.margin < 0 || options.margin * 2 >= kFrameWidth || options.block < 1 ||
        options.block > kFrameWidth - 2 * options.margin || !(options.thresholdPercent > 0)) {
        return std::string("margin, block or threshold out of range");
    }
    const int margin = options.margin;
    const double n = static_cast<double>(frames.size());
    std::vector<float> meanFrame(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        // 32 bits hold the sum of up to 65537 frames at the full 65535 counts.
        std::uint32_t sum = 0;
        for (const auto& frame : frames) {
            sum += frame[i];
        }
        meanFrame[i] = static_cast<float>(sum / n);
    }
    const double median = medianOf(meanFrame, margin);
    // A median of 20000 with a threshold of 10 % gives 2000, so 18000 to 22000 are kept, both ends
    // included.
    const double limit = median * options.thresholdPercent / 100.0;

    FlatQuality q;
    q.frames = frames.size();
    std::vector<std::uint8_t> inside(kFramePixels, 0);
    Moments all;
    std::vector<Moments> differences(frames.size() > 1 ? frames.size() - 1 : 0);
    for (int y = margin; y < kFrameHeight - margin; ++y) {
        for (int x = margin; x < kFrameWidth - margin; ++x) {
            const std::size_t i = std::size_t{kFrameWidth} * y + x;
            const double v = meanFrame[i];
            // Every frame must be within, not only their mean: a pixel whose gain is wild (a defect the map has not
            // replaced) swings between frames and would pass for noise.
            const bool beyond = std::abs(v - median) > limit || std::any_of(frames.begin(), frames.end(), [&](auto f) {
                                    return std::abs(static_cast<double>(f[i]) - median) > limit;
                                });
            if (beyond) {
                ++q.outside;
                continue;
            }
            inside[i] = 1;
            all.add(v - median);
            for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
                // What both frames share cancels here, leaving noise plus any shift in level; the
                // variance takes out the mean, so such a shift does not count as noise.
                differences[k].add(static_cast<double>(int{frames[k][i]} - int{frames[k + 1][i]}));
            }
        }
    }
    q.measured = static_cast<std::size_t>(all.count);
    if (q.measured == 0) {
        return std::string("no pixel within the threshold");
    }
    q.mean = median + all.mean();
    double patternVariance = all.variance();
    if (!differences.empty()) {
        double noiseVariance = 0;
        for (const Moments& d : differences) {
            // A difference carries the noise of two frames: noise of 10 counts in each gives a
            // variance of 200, halved back to 100. With four frames, 25 of that is then taken off
            // the pattern variance.
            noiseVariance += d.variance() / 2.0;
        }
        noiseVariance /= static_cast<double>(differences.size());
        q.noise = std::sqrt(noiseVariance);
        // Identical frames have zero noise, and the ratio stays unset instead of dividing by it.
        if (*q.noise > 0) {
            q.signalToNoise = q.mean / *q.noise;
        }
        // The mean of n frames still holds 1/n of the noise variance of one.
        patternVariance = std::max(0.0, patternVariance - noiseVariance / n);
    }
    q.fixedPatternPercent = q.mean != 0 ? 100.0 * std::sqrt(patternVariance) / q.mean : 0.0;

    // Blocks that lie wholly inside the margin; one with fewer than half its pixels measured says nothing.
    const int b = options.block;
    Moments blocks;
    double largest = 0;
    // Only whole blocks are visited, so a strip narrower than one block at the right or bottom is
    // left out.
    for (int by = margin; by + b <= kFrameHeight - margin; by += b) {
        for (int bx = margin; bx + b <= kFrameWidth - margin; bx += b) {
            double sum = 0;
            std::size_t count = 0;
            for (int y = by; y < by + b; ++y) {
                for (int x = bx; x < bx + b; ++x) {
                    const std::size_t i = std::size_t{kFrameWidth} * y + x;
                    if (inside[i] != 0) {
                        sum += meanFrame[i];
                        ++count;
                    }
                }
            }
            if (count * 2 < static_cast<std::size_t>(b) * b) {
                continue;
            }
            const double deviation = sum / static_cast<double>(count) - q.mean;
            blocks.add(deviation);
            largest = std::max(largest, std::abs(deviation));
        }
    }
    if (blocks.count > 0 && q.mean != 0) {
        // Taken from the raw squares, not variance(), because the deviations are already about the
        // overall mean. Without a usable block both figures stay 0.
        q.lowFrequencyRmsPercent = 100.0 * std::sqrt(blocks.squares / blocks.count) / q.mean;
        q.lowFrequencyMaxPercent = 100.0 * largest / q.mean;
    }
    return q;
}

}  // namespace ostrel::cli
