#include "post_processing.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "impulse_noise.h"
#include "median_rows.h"
#include "presentation_scale.h"
#include "rotation.h"
#include "sharpen.h"
#include "work_sharing.h"

namespace ostrel::image_correction {
namespace {

constexpr std::size_t kRow = kFrameWidth;
constexpr int kLast = kFrameHeight - 1;
constexpr std::size_t kBins = 65536;
constexpr std::size_t kTables = 2;  // interleaved, so runs of equal values do not wait on one counter

// The original rows a piece reads but does not own: two either side of every cut between pieces.
constexpr int kHalo = 2;

void countRow(const std::uint16_t* row, std::uint32_t* tables) {
    for (std::size_t x = 0; x < kRow; x += kTables) {
        ++tables[row[x]];
        ++tables[kBins + row[x + 1]];
    }
}

// Rows 1 .. kLast - 1 become sh_val(ran_no(frame)); rows 0 and kLast (which neither stencil changes) stay. Every
// row of the result is counted into the worker's tables.
class FusedPass {
public:
    FusedPass(std::uint16_t* frame, std::uint16_t limit, detail::ImpulseRowKernel impulse)
        : frame_(frame),
          limit_(limit),
          impulse_(impulse),
          piece_(pieceSize(kLast - 1)),
          cuts_((kLast - 2) / piece_),
          originals_(static_cast<std::size_t>(cuts_) * 2 * kHalo * kRow),
          suppressed_(static_cast<std::size_t>(kWorkers) * 3 * kRow),
          tables_(static_cast<std::size_t>(kWorkers) * kTables * kBins, 0),
          counts_(kBins, 0) {}

    void run() {
        // Before any piece starts: the originals either side of each cut, which the neighbouring piece rewrites.
        for (int k = 0; k < cuts_; ++k) {
            const int cut = 1 + (k + 1) * piece_;
            std::memcpy(originals_.data() + static_cast<std::size_t>(k) * 2 * kHalo * kRow,
                        frame_ + kRow * static_cast<std::size_t>(cut - kHalo),
                        2 * kHalo * kRow * sizeof(std::uint16_t));
        }
        shareWork(1, kLast, [this](int worker, int from, int to) { runPiece(worker, from, to); });
    }

    // The result's full-range histogram, once run() has returned.
    const std::vector<std::uint32_t>& counts() {
        std::vector<std::uint32_t>& all = counts_;
        for (std::size_t t = 0; t < kWorkers * kTables; ++t) {
            for (std::size_t v = 0; v < kBins; ++v) {
                all[v] += tables_[t * kBins + v];
            }
        }
        for (const int y : {0, kLast}) {
            const std::uint16_t* row = frame_ + kRow * static_cast<std::size_t>(y);
            for (std::size_t x = 0; x < kRow; ++x) {
                ++all[row[x]];
            }
        }
        return all;
    }

private:
    // Row y as it was before the pass, read from the frame inside the piece [from, to) (not yet rewritten when it
    // is read) and from the copies outside it.
    const std::uint16_t* original(int y, int from, int to) const {
        if (y == 0 || y == kLast || (y >= from && y < to)) {
            return frame_ + kRow * static_cast<std::size_t>(y);
        }
        const int cut = y < from ? from : to;
        const int k = (cut - 1) / piece_ - 1;
        return originals_.data() +
               (static_cast<std::size_t>(k) * 2 * kHalo + static_cast<std::size_t>(y - (cut - kHalo))) * kRow;
    }

    void runPiece(int worker, int from, int to) {
        std::uint16_t* ring = suppressed_.data() + static_cast<std::size_t>(worker) * 3 * kRow;
        std::uint32_t* tables = tables_.data() + static_cast<std::size_t>(worker) * kTables * kBins;
        const auto slot = [ring](int y) { return ring + static_cast<std::size_t>(y % 3) * kRow; };
        // ran_no's row y into its slot: the outermost rows are kept, as are the first and last columns.
        const auto suppress = [&](int y) {
            std::uint16_t* out = slot(y);
            const std::uint16_t* row = original(y, from, to);
            if (y == 0 || y == kLast) {
                std::memcpy(out, row, kRow * sizeof(std::uint16_t));
                return;
            }
            out[0] = row[0];
            out[kRow - 1] = row[kRow - 1];
            impulse_(original(y - 1, from, to), row, original(y + 1, from, to), out, limit_);
        };
        suppress(from - 1);
        suppress(from);
        for (int y = from + 1; y <= to; ++y) {
            // Row y - 1 of the frame is no longer read once row y is suppressed.
            suppress(y);
            std::uint16_t* out = frame_ + kRow * static_cast<std::size_t>(y - 1);
            detail::sharpenRow(slot(y - 2), slot(y - 1), slot(y), out);
            countRow(out, tables);
        }
    }

    std::uint16_t* frame_;
    std::uint16_t limit_;
    detail::ImpulseRowKernel impulse_;
    int piece_;
    int cuts_;
    std::vector<std::uint16_t> originals_;
    std::vector<std::uint16_t> suppressed_;
    std::vector<std::uint32_t> tables_;
    std::vector<std::uint32_t> counts_;
};

CorrectionStatus unfused(std::span<std::uint16_t> frame, double k, int quarterTurns) {
    const CorrectionStatus statuses[] = {ran_no(frame, k), sh_val(frame), AV(frame), MY_Rotate(frame, quarterTurns)};
    for (const CorrectionStatus status : statuses) {
        if (status != CorrectionStatus::Done) {
            return status;
        }
    }
    return CorrectionStatus::Done;
}

}  // namespace

CorrectionStatus postProcess(std::span<std::uint16_t> frame, double k, int quarterTurns) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    if (!std::isfinite(k) || k < 0.0) {
        return unfused(frame, k, quarterTurns);  // ran_no refuses, the others still run
    }
    try {
        const MedianKernel kernel = fastestMedianKernel();
        // Every allocation is made here, before any pixel changes; nothing after it throws.
        FusedPass pass(frame.data(), detail::impulseLimit(frame.data(), k, kernel), detail::impulseRowKernel(kernel));
        pass.run();
        detail::mapAndRotate(frame.data(), detail::presentationMap(pass.counts()), quarterTurns);
    } catch (const std::bad_alloc&) {
        return unfused(frame, k, quarterTurns);
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
