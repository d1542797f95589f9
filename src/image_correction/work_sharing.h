#pragma once
// Two-core work sharing for the kernels. A range is cut into pieces that the caller's thread and one helper thread
// take in turn until none is left, so a core that is busy elsewhere (the machine is shared, the helper starts
// late) only means the other does more of the pieces. Results never depend on who does which piece: on a machine
// with one core, or if no thread can be started, the caller does them all and gets the same frame.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction::detail {

inline constexpr int kWorkers = 2;
inline constexpr int kPieces = 32;

inline bool secondCoreAvailable() {
    return std::thread::hardware_concurrency() != 1;  // 0 means unknown: try
}

// The piece size shareWork uses for a range of count items.
template <typename Index>
Index pieceSize(Index count) {
    return std::max<Index>(1, (count + kPieces - 1) / kPieces);
}

// work(worker, from, to) for every piece [from, to) of [begin, end); worker is 0 (the caller) or 1 (the helper),
// for per-worker scratch. Pieces start at begin + k * pieceSize(end - begin). work must not throw.
template <typename Index, typename Work>
void shareWork(Index begin, Index end, const Work& work) {
    if (end <= begin) {
        return;
    }
    const Index piece = pieceSize<Index>(end - begin);
    std::atomic<Index> next{begin};
    const auto take = [&](int worker) {
        for (;;) {
            const Index from = next.fetch_add(piece, std::memory_order_relaxed);
            if (from >= end) {
                return;
            }
            work(worker, from, std::min<Index>(end, from + piece));
        }
    };
    std::thread helper;
    if (end - begin > piece && secondCoreAvailable()) {
        try {
            helper = std::thread(take, 1);
        } catch (const std::system_error&) {
            // No thread to be had: the caller does every piece.
        }
    }
    take(0);
    if (helper.joinable()) {
        helper.join();
    }
}

// Rewrites rows first .. last (inclusive, 1 <= first <= last <= kFrameHeight - 2) in place with a 3 x 3 stencil:
// rowFn(above, row, below, out) sees the original rows y - 1, y and y + 1 and writes into out, row y of the frame.
// Rows are shared out in pieces; each worker keeps copies of the originals it overwrites, and the rows on either
// side of every cut between pieces are copied before any piece starts, since a piece may need the original of a
// row that a neighbouring piece has already rewritten. Allocates before any pixel changes (std::bad_alloc leaves
// the frame as it was).
template <typename RowFn>
void rewriteRowsInPlace(std::uint16_t* frame, int first, int last, const RowFn& rowFn) {
    constexpr std::size_t kRow = kFrameWidth;
    const int piece = pieceSize(last + 1 - first);
    const int cuts = (last - first) / piece;  // cuts at first + piece, first + 2 piece, ...
    // Per cut c the originals of rows c - 1 and c; then two rolling row copies per worker.
    std::vector<std::uint16_t> rows((2 * static_cast<std::size_t>(cuts) + 2 * kWorkers) * kRow);
    // The originals either side of the cut at row `cut` (a piece boundary other than first).
    const auto beforeCut = [&](int cut) -> const std::uint16_t* {
        return rows.data() + 2 * static_cast<std::size_t>((cut - first) / piece - 1) * kRow;
    };
    const auto atCut = [&](int cut) -> const std::uint16_t* { return beforeCut(cut) + kRow; };
    for (int k = 0; k < cuts; ++k) {
        const int cut = first + (k + 1) * piece;
        std::uint16_t* pair = rows.data() + 2 * static_cast<std::size_t>(k) * kRow;
        std::memcpy(pair, frame + kRow * (cut - 1), 2 * kRow * sizeof(std::uint16_t));
    }
    std::uint16_t* scratch = rows.data() + 2 * static_cast<std::size_t>(cuts) * kRow;

    shareWork(first, last + 1, [&](int worker, int from, int to) {
        std::uint16_t* copies = scratch + 2 * static_cast<std::size_t>(worker) * kRow;
        // Rows first - 1 and last + 1 are never written, so they can be read in place.
        const std::uint16_t* above = from == first ? frame + kRow * (from - 1) : beforeCut(from);
        int k = 0;
        for (int y = from; y < to; ++y) {
            std::uint16_t* out = frame + kRow * y;
            std::uint16_t* current = copies + kRow * k;
            std::memcpy(current, out, kRow * sizeof(std::uint16_t));
            const std::uint16_t* below = (y + 1 == to && to <= last) ? atCut(to) : out + kRow;
            rowFn(above, current, below, out);
            above = current;
            k ^= 1;
        }
    });
}

}  // namespace ostrel::image_correction::detail
