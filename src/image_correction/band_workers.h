#pragma once
// Two-core work sharing for the kernels: a range is cut into two bands, the upper one runs on a second thread and
// the lower one on the caller's. Results never depend on the split, so a machine with one core (or a failed thread
// start) runs both bands one after the other and gets the same frame.
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction::detail {

inline bool secondCoreAvailable() {
    return std::thread::hardware_concurrency() != 1;  // 0 means unknown: try
}

// work(from, to) for [begin, mid) and [mid, end); work must not throw.
template <typename Index, typename Work>
void runInTwoBands(Index begin, Index end, const Work& work) {
    const Index mid = begin + (end - begin) / 2;
    std::thread helper;
    if (mid > begin && secondCoreAvailable()) {
        try {
            helper = std::thread([&work, mid, end] { work(mid, end); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller does both bands.
        }
    }
    work(begin, mid);
    if (helper.joinable()) {
        helper.join();
    } else {
        work(mid, end);
    }
}

// Rewrites rows first .. last (inclusive, 1 <= first <= last <= kFrameHeight - 2) in place with a 3 x 3 stencil:
// rowFn(above, row, below, out) sees the original rows y - 1, y and y + 1 and writes into out, row y of the frame.
// Each band keeps copies of the originals it overwrites; the two rows on either side of the cut between the bands
// are copied before either band starts, since each band needs the other's first or last original row.
template <typename RowFn>
void rewriteRowsInPlace(std::uint16_t* frame, int first, int last, const RowFn& rowFn) {
    constexpr std::size_t kRow = kFrameWidth;
    const int cut = first + (last + 1 - first) / 2;
    // seam: originals of rows cut - 1 and cut; then two rolling row copies per band.
    std::vector<std::uint16_t> rows(6 * kRow);
    std::uint16_t* seamAbove = rows.data();
    std::uint16_t* seamBelow = rows.data() + kRow;
    std::memcpy(seamAbove, frame + kRow * (cut - 1), kRow * sizeof(std::uint16_t));
    std::memcpy(seamBelow, frame + kRow * cut, kRow * sizeof(std::uint16_t));

    const auto band = [&](int from, int to) {
        if (from >= to) {
            return;
        }
        const bool lower = from < cut;
        std::uint16_t* copies = rows.data() + (lower ? 2 : 4) * kRow;
        // Row first - 1 and row last + 1 are never written, so they can be read in place.
        const std::uint16_t* above = lower ? frame + kRow * (from - 1) : seamAbove;
        int k = 0;
        for (int y = from; y < to; ++y) {
            std::uint16_t* out = frame + kRow * y;
            std::uint16_t* current = copies + kRow * k;
            std::memcpy(current, out, kRow * sizeof(std::uint16_t));
            const std::uint16_t* below = (lower && y + 1 == to) ? seamBelow : out + kRow;
            rowFn(above, current, below, out);
            above = current;
            k ^= 1;
        }
    };
    runInTwoBands(first, last + 1, [&](int from, int to) { band(from, to); });
}

}  // namespace ostrel::image_correction::detail
