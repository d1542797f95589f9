#include "rotation.h"

#include <algorithm>
#include <cstring>

#include "band_workers.h"
#include "vector_clones.h"

namespace ostrel::image_correction {
namespace {

constexpr int kN = kFrameWidth;
static_assert(kFrameWidth == kFrameHeight, "rotation in place needs a square frame");

// ---------------------------------------------------------------------------------------------------------------
// Quarter turn. The frame is cut into square tiles; a clockwise turn sends tile (I, J) to (J, B - 1 - I), so the
// tiles fall into orbits of four, one tile in each quadrant. Each orbit is read into four small buffers, turned
// there and written to its next place: every pixel crosses memory once, in cache-friendly tile rows.

constexpr int kTile = 32;
constexpr int kTiles = kN / kTile;  // 96 per side
constexpr int kBlock8 = 8;
constexpr int kBlocksPerTile = kTile / kBlock8;
static_assert(kN % kTile == 0 && kTiles % 2 == 0);
using Tile = std::uint16_t[kTile][kTile];

// Eight pixels in one vector; the transposes below are plain element shuffles the compiler maps onto the
// processor's unpack instructions.
using Lanes8 = std::uint16_t __attribute__((vector_size(16)));

inline Lanes8 load8(const std::uint16_t* p) {
    Lanes8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void store8(std::uint16_t* p, Lanes8 v) {
    std::memcpy(p, &v, sizeof(v));
}

// Transposes the 8 x 8 block held in r (r[i] is row i) in place: afterwards r[k] is column k.
inline void transpose8(Lanes8 (&r)[8]) {
    Lanes8 a[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    Lanes8 b[8];
    for (int i = 0; i < 2; ++i) {
        const int k = 4 * i;
        b[k] = __builtin_shufflevector(a[k], a[k + 2], 0, 1, 8, 9, 2, 3, 10, 11);
        b[k + 1] = __builtin_shufflevector(a[k], a[k + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        b[k + 2] = __builtin_shufflevector(a[k + 1], a[k + 3], 0, 1, 8, 9, 2, 3, 10, 11);
        b[k + 3] = __builtin_shufflevector(a[k + 1], a[k + 3], 4, 5, 12, 13, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[2 * i + 1] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

void loadTile(const std::uint16_t* frame, int tileRow, int tileCol, Tile& tile) {
    const std::uint16_t* src = frame + std::size_t{kN} * (tileRow * kTile) + tileCol * kTile;
    for (int r = 0; r < kTile; ++r) {
        std::memcpy(tile[r], src + std::size_t{kN} * r, sizeof(tile[r]));
    }
}

// Writes the turned tile, 8 x 8 blocks at a time. Clockwise, source (r, c) lands at (c, kTile - 1 - r): the block
// with its rows in reverse order, transposed. Anticlockwise it lands at (kTile - 1 - c, r): the block transposed,
// its rows written in reverse order.
template <bool Clockwise>
void storeTurnedTile(const Tile& tile, std::uint16_t* frame, int tileRow, int tileCol) {
    std::uint16_t* dst = frame + std::size_t{kN} * (tileRow * kTile) + tileCol * kTile;
    for (int br = 0; br < kBlocksPerTile; ++br) {
        for (int bc = 0; bc < kBlocksPerTile; ++bc) {
            Lanes8 rows[8];
            for (int i = 0; i < 8; ++i) {
                rows[i] = load8(&tile[kBlock8 * br + (Clockwise ? 7 - i : i)][kBlock8 * bc]);
            }
            transpose8(rows);
            const int outRow = Clockwise ? kBlock8 * bc : kTile - kBlock8 * (bc + 1);
            const int outCol = Clockwise ? kTile - kBlock8 * (br + 1) : kBlock8 * br;
            for (int i = 0; i < 8; ++i) {
                store8(dst + std::size_t{kN} * (outRow + (Clockwise ? i : 7 - i)) + outCol, rows[i]);
            }
        }
    }
}

// Orbits are numbered by their tile in the top-left quadrant: orbit o is tile (o / half, o % half). Clockwise each
// tile goes to the next place of its orbit, anticlockwise to the one before.
template <bool Clockwise>
OSTREL_VECTOR_CLONES void turnOrbits(std::uint16_t* frame, int fromOrbit, int toOrbit) {
    constexpr int half = kTiles / 2;
    alignas(64) Tile tiles[4];
    for (int o = fromOrbit; o < toOrbit; ++o) {
        int row[4];
        int col[4];
        row[0] = o / half;
        col[0] = o % half;
        for (int k = 1; k < 4; ++k) {
            row[k] = col[k - 1];
            col[k] = kTiles - 1 - row[k - 1];
        }
        for (int k = 0; k < 4; ++k) {
            loadTile(frame, row[k], col[k], tiles[k]);
        }
        for (int k = 0; k < 4; ++k) {
            const int to = Clockwise ? (k + 1) % 4 : (k + 3) % 4;
            storeTurnedTile<Clockwise>(tiles[k], frame, row[to], col[to]);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Half turn: the pixel order reversed end to end. Each band swaps a stretch at the front with its mirror at the
// back, a block of 16 pixels at a time.

constexpr std::size_t kBlock = 16;
constexpr std::size_t kHalfBlocks = kFramePixels / 2 / kBlock;
static_assert(kFramePixels % (2 * kBlock) == 0);

OSTREL_VECTOR_CLONES void swapReversed(std::uint16_t* frame, std::size_t fromBlock, std::size_t toBlock) {
    std::uint16_t front[kBlock];
    std::uint16_t back[kBlock];
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* p = frame + b * kBlock;
        std::uint16_t* q = frame + kFramePixels - (b + 1) * kBlock;
        std::memcpy(front, p, sizeof(front));
        std::memcpy(back, q, sizeof(back));
        for (std::size_t i = 0; i < kBlock; ++i) {
            p[i] = back[kBlock - 1 - i];
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            q[i] = front[kBlock - 1 - i];
        }
    }
}

}  // namespace

CorrectionStatus MY_Rotate(std::span<std::uint16_t> frame, int quarterTurns) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    const int turns = ((quarterTurns % 4) + 4) % 4;
    std::uint16_t* f = frame.data();
    constexpr int kOrbits = (kTiles / 2) * (kTiles / 2);
    switch (turns) {
        case 1:
            detail::runInTwoBands(0, kOrbits, [f](int from, int to) { turnOrbits<true>(f, from, to); });
            break;
        case 2:
            detail::runInTwoBands(std::size_t{0}, kHalfBlocks,
                                  [f](std::size_t from, std::size_t to) { swapReversed(f, from, to); });
            break;
        case 3:  // three clockwise quarter turns are one anticlockwise
            detail::runInTwoBands(0, kOrbits, [f](int from, int to) { turnOrbits<false>(f, from, to); });
            break;
        default:
            break;
    }
    return CorrectionStatus::Done;
}

}  // namespace ostrel::image_correction
