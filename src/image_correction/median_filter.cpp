#include "median_filter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "correction_frame.h"
#include "median_rows.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;

// Rows r .. 3070 - r are empty beyond radius 1535; radius 0 is the identity.
bool filtersAnything(std::span<std::uint16_t> frame, int radius) {
    return frame.size() >= kFramePixels && radius >= 1 && radius <= (kH - 2) / 2;
}

// Rows 1 .. 3069, the last two rows stay as they are; rows shared out between two cores.
void filter3x3(std::uint16_t* frame, detail::MedianRowKernel kernel) {
    rewriteRowsInPlace(frame, 1, kH - 3,
                       [kernel](const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                                std::uint16_t* out) { kernel(above, row, below, out, 0); });
}

// ---------------------------------------------------------------------------------------------------------------
// Larger radii: one window walks the frame row by row, turning at each row's end, and a histogram of its values
// follows it; every step adds and removes one window side. The median is tracked as the bin holding the middle
// rank, moved by whole 256-value blocks where it can, so sparse histograms stay cheap to walk.

class WindowHistogram {
public:
    explicit WindowHistogram(std::uint32_t middleRank) : rank_(middleRank), fine_(65536, 0) {}

    void add(std::uint16_t v) {
        ++fine_[v];
        ++coarse_[v >> 8];
        below_ += v < median_ ? 1 : 0;
    }
    void remove(std::uint16_t v) {
        --fine_[v];
        --coarse_[v >> 8];
        below_ -= v < median_ ? 1 : 0;
    }

    // below_ counts the values under median_; the median bin is the one where the middle rank falls.
    std::uint16_t median() {
        while (below_ > rank_) {
            if ((median_ & 255u) == 0) {
                const std::uint32_t block = coarse_[(median_ >> 8) - 1];
                if (below_ - block > rank_) {
                    below_ -= block;
                    median_ -= 256;
                    continue;
                }
            }
            --median_;
            below_ -= fine_[median_];
        }
        while (below_ + fine_[median_] <= rank_) {
            if ((median_ & 255u) == 0 && below_ + coarse_[median_ >> 8] <= rank_) {
                below_ += coarse_[median_ >> 8];
                median_ += 256;
                continue;
            }
            below_ += fine_[median_];
            ++median_;
        }
        return static_cast<std::uint16_t>(median_);
    }

private:
    std::uint32_t rank_;
    std::uint32_t median_ = 0;
    std::uint32_t below_ = 0;
    std::vector<std::uint32_t> fine_;
    std::array<std::uint32_t, 256> coarse_{};
};

void filterHistogram(std::uint16_t* frame, int r) {
    const std::vector<std::uint16_t> source(frame, frame + kFramePixels);
    const auto at = [&source](int y, int x) { return source[std::size_t{kW} * y + x]; };
    const int w = 2 * r + 1;
    WindowHistogram hist(static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(w) / 2);

    const int firstRow = r;
    const int lastRow = kH - 2 - r;
    const int firstCol = r;
    const int lastCol = kW - 1 - r;
    for (int y = firstRow - r; y <= firstRow + r; ++y) {
        for (int x = firstCol - r; x <= firstCol + r; ++x) {
            hist.add(at(y, x));
        }
    }
    int x = firstCol;
    int step = 1;
    for (int y = firstRow;; ++y) {
        for (;;) {
            frame[std::size_t{kW} * y + x] = hist.median();
            const int next = x + step;
            if (next < firstCol || next > lastCol) {
                break;
            }
            const int leaving = step > 0 ? x - r : x + r;
            const int entering = step > 0 ? next + r : next - r;
            for (int wy = y - r; wy <= y + r; ++wy) {
                hist.remove(at(wy, leaving));
                hist.add(at(wy, entering));
            }
            x = next;
        }
        if (y == lastRow) {
            break;
        }
        for (int wx = x - r; wx <= x + r; ++wx) {
            hist.remove(at(y - r, wx));
            hist.add(at(y + 1 + r, wx));
        }
        step = -step;
    }
}

}  // namespace

int medianFilter3x3(std::span<std::uint16_t> frame, MedianKernel kernel) {
    if (filtersAnything(frame, 1)) {
        filter3x3(frame.data(), detail::medianRowKernel(kernel));
    }
    return 0;
}

int MedianFilter(std::span<std::uint16_t> frame, int radius) {
    if (!filtersAnything(frame, radius)) {
        return 0;
    }
    if (radius == 1) {
        filter3x3(frame.data(), detail::bestMedianRowKernel());
    } else {
        filterHistogram(frame.data(), radius);
    }
    return 0;
}

int medianFilterReference(std::span<std::uint16_t> frame, int radius) {
    if (!filtersAnything(frame, radius)) {
        return 0;
    }
    const int r = radius;
    const std::vector<std::uint16_t> source(frame.begin(), frame.begin() + kFramePixels);
    std::vector<std::uint16_t> window;
    window.reserve(static_cast<std::size_t>(2 * r + 1) * static_cast<std::size_t>(2 * r + 1));
    for (int y = r; y <= kH - 2 - r; ++y) {
        for (int x = r; x <= kW - 1 - r; ++x) {
            window.clear();
            for (int wy = y - r; wy <= y + r; ++wy) {
                const std::uint16_t* src = source.data() + std::size_t{kW} * wy;
                window.insert(window.end(), src + x - r, src + x + r + 1);
            }
            const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), middle, window.end());
            frame[std::size_t{kW} * y + x] = *middle;
        }
    }
    return 0;
}

}  // namespace ostrel::image_correction
