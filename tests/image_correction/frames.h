#pragma once
// Frames for the image-correction tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction::test {

using Frame = std::vector<std::uint16_t>;

inline std::size_t at(int y, int x) {
    return std::size_t{kFrameWidth} * y + x;
}

inline Frame flatFrame(std::uint16_t value) {
    return Frame(kFramePixels, value);
}

// A cheap generator: frames of nine million pixels are made often, also in sanitizer builds.
class FastRandom {
public:
    explicit FastRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // low .. high inclusive; the slight bias of the modulo does not matter here.
    int between(int low, int high) {
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t state_;
};

inline Frame randomFrame(unsigned seed, int low = 0, int high = 65535) {
    FastRandom gen(seed);
    Frame f(kFramePixels);
    for (auto& p : f) {
        p = static_cast<std::uint16_t>(gen.between(low, high));
    }
    return f;
}

// A smooth exposure (level, rising by slope per column and per row) with nearly Gaussian noise of the given
// deviation (the sum of four uniform draws).
inline Frame noisyFrame(unsigned seed, double level, double slope, double sigma) {
    FastRandom gen(seed);
    const double scale = sigma * std::sqrt(3.0) / 2.0 / 32768.0;  // four draws of -32768 .. 32767
    Frame f(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const std::uint64_t r = gen.next();
            const int sum = static_cast<int>(r & 0xFFFF) + static_cast<int>((r >> 16) & 0xFFFF) +
                            static_cast<int>((r >> 32) & 0xFFFF) + static_cast<int>(r >> 48) - 2 * 65535;
            const double v = level + slope * (x + y) + scale * sum;
            f[at(y, x)] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
        }
    }
    return f;
}

// The first difference between two frames, as a test failure naming its row and column.
inline void expectSameFrame(const Frame& expected, const Frame& actual, const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (diff.first != expected.end()) {
        const auto i = static_cast<std::size_t>(diff.first - expected.begin());
        ADD_FAILURE() << what << ": first difference at row " << i / kFrameWidth << " column " << i % kFrameWidth
                      << ": expected " << *diff.first << ", got " << *diff.second;
    }
}

}  // namespace ostrel::image_correction::test
