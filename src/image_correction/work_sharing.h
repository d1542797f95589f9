#pragma once
// The one way pixel kernels share work between the caller's thread and one helper thread. A range is cut into
// pieces that both take in turn until none is left. The caller never waits for a helper that has not started (the
// machine is shared; a thread may start late or not at all): it does the pieces itself, and waits only for pieces
// the helper has taken. Results never depend on who does which piece: on a machine with one core, or if no thread
// can be started, the caller does them all and gets the same frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

inline constexpr int kWorkers = 2;
inline constexpr int kPieces = 32;

// A call of job(worker, k) without a copy of the job or an allocation; the job must outlive it.
class PieceJob {
public:
    template <typename Job>
    PieceJob(const Job& job)  // NOLINT(google-explicit-constructor): lambdas are passed as they are
        : job_(&job),
          call_([](const void* j, int worker, std::size_t k) { (*static_cast<const Job*>(j))(worker, k); }) {}
    void operator()(int worker, std::size_t k) const { call_(job_, worker, k); }

private:
    const void* job_;
    void (*call_)(const void*, int, std::size_t);
};

// job(worker, k) for every k in 0 .. count - 1, each once, on the caller's thread (worker 0) and one helper thread
// (worker 1); returns when every job has finished. Per-worker scratch indexed by worker is safe: the helper only
// runs jobs while the caller waits. Throws nothing (without memory or a thread the caller does every job), so a
// kernel that has allocated its storage can change pixels knowing it will finish. job must not throw.
void runPieces(std::size_t count, PieceJob job) noexcept;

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
    const auto count = static_cast<std::size_t>((end - begin + piece - 1) / piece);
    runPieces(count, [&](int worker, std::size_t k) {
        const Index from = begin + static_cast<Index>(k) * piece;
        work(worker, from, std::min<Index>(end, from + piece));
    });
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

}  // namespace ostrel::image_correction
