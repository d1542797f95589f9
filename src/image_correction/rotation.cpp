#include "rotation.h"

#include <algorithm>
#include <cstring>

#include "cpu_dispatch.h"
#include "presentation_scale.h"
#include "work_sharing.h"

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

// What happens to the pixels on their way: nothing, or AV's mapping (the two passes fused into one).
// Each moves n pixels from one place to another (from, to, n).
struct KeepPixels {
    [[gnu::always_inline]] void operator()(const std::uint16_t* from, std::uint16_t* to, std::size_t n) const {
        std::memcpy(to, from, n * sizeof(std::uint16_t));
    }
};
struct MapPixels {
    detail::PresentationMap map;  // a copy: the tiles' stores cannot then be taken to change it
    [[gnu::always_inline]] void operator()(const std::uint16_t* from, std::uint16_t* to, std::size_t n) const {
        detail::mapPixels(map, from, to, n);
    }
};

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

inline Lanes8 low16(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
inline Lanes8 high16(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
inline Lanes8 low32(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
}
inline Lanes8 high32(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
}
inline Lanes8 low64(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}
inline Lanes8 high64(Lanes8 a, Lanes8 b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Transposes the 8 x 8 block r0 .. r7 (rows) in place: afterwards r0 .. r7 are its columns. Written out in full
// so that the block stays in registers.
[[gnu::always_inline]] inline void transpose8(Lanes8& r0, Lanes8& r1, Lanes8& r2, Lanes8& r3, Lanes8& r4, Lanes8& r5,
                                              Lanes8& r6, Lanes8& r7) {
    const Lanes8 a0 = low16(r0, r1), a1 = high16(r0, r1), a2 = low16(r2, r3), a3 = high16(r2, r3);
    const Lanes8 a4 = low16(r4, r5), a5 = high16(r4, r5), a6 = low16(r6, r7), a7 = high16(r6, r7);
    const Lanes8 b0 = low32(a0, a2), b1 = high32(a0, a2), b2 = low32(a1, a3), b3 = high32(a1, a3);
    const Lanes8 b4 = low32(a4, a6), b5 = high32(a4, a6), b6 = low32(a5, a7), b7 = high32(a5, a7);
    r0 = low64(b0, b4);
    r1 = high64(b0, b4);
    r2 = low64(b1, b5);
    r3 = high64(b1, b5);
    r4 = low64(b2, b6);
    r5 = high64(b2, b6);
    r6 = low64(b3, b7);
    r7 = high64(b3, b7);
}

template <typename Pixels>
[[gnu::always_inline]] inline void loadTile(const std::uint16_t* frame, int tileRow, int tileCol, Tile& tile,
                                            const Pixels& pixels) {
    const std::uint16_t* src = frame + std::size_t{kN} * (tileRow * kTile) + tileCol * kTile;
    for (int r = 0; r < kTile; ++r) {
        pixels(src + std::size_t{kN} * r, tile[r], kTile);
    }
}

// Writes the turned tile, 8 x 8 blocks at a time. Clockwise, source (r, c) lands at (c, kTile - 1 - r): the block
// with its rows in reverse order, transposed. Anticlockwise it lands at (kTile - 1 - c, r): the block transposed,
// its rows written in reverse order.
template <bool Clockwise>
[[gnu::always_inline]] inline void storeTurnedTile(const Tile& tile, std::uint16_t* frame, int tileRow, int tileCol) {
    std::uint16_t* dst = frame + std::size_t{kN} * (tileRow * kTile) + tileCol * kTile;
    // Block columns outside: the eight rows a block column fills are written whole, one after the other. The
    // frame's rows lie 6 KiB apart, so a tile's rows share two sets of the first-level cache; rows written a piece
    // at a time would leave it between their pieces.
    for (int bc = 0; bc < kBlocksPerTile; ++bc) {
        for (int br = 0; br < kBlocksPerTile; ++br) {
            const auto in = [&](int i) { return load8(&tile[kBlock8 * br + (Clockwise ? 7 - i : i)][kBlock8 * bc]); };
            Lanes8 r0 = in(0), r1 = in(1), r2 = in(2), r3 = in(3), r4 = in(4), r5 = in(5), r6 = in(6), r7 = in(7);
            transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
            const int outRow = Clockwise ? kBlock8 * bc : kTile - kBlock8 * (bc + 1);
            const int outCol = Clockwise ? kTile - kBlock8 * (br + 1) : kBlock8 * br;
            const auto out = [&](int i, Lanes8 v) {
                store8(dst + std::size_t{kN} * (outRow + (Clockwise ? i : 7 - i)) + outCol, v);
            };
            out(0, r0);
            out(1, r1);
            out(2, r2);
            out(3, r3);
            out(4, r4);
            out(5, r5);
            out(6, r6);
            out(7, r7);
        }
    }
}

// Orbits are numbered by their tile in the top-left quadrant: orbit o is tile (o / half, o % half). Clockwise each
// tile goes to the next place of its orbit, anticlockwise to the one before.
template <bool Clockwise, typename Pixels>
OSTREL_VECTOR_CLONES void turnOrbits(std::uint16_t* frame, int fromOrbit, int toOrbit, Pixels pixels) {
    constexpr int kHalf = kTiles / 2;
    alignas(64) Tile tiles[4];
    const auto place = [](int o, int(&row)[4], int(&col)[4]) {
        row[0] = o / kHalf;
        col[0] = o % kHalf;
        for (int k = 1; k < 4; ++k) {
            row[k] = col[k - 1];
            col[k] = kTiles - 1 - row[k - 1];
        }
    };
    for (int o = fromOrbit; o < toOrbit; ++o) {
        int row[4];
        int col[4];
        place(o, row, col);
        for (int k = 0; k < 4; ++k) {
            loadTile(frame, row[k], col[k], tiles[k], pixels);
        }
        // The next orbit's tiles are fetched while this one is turned: their rows lie far apart, beyond what the
        // processor's own prefetching follows.
        if (o + 1 < toOrbit) {
            int nextRow[4];
            int nextCol[4];
            place(o + 1, nextRow, nextCol);
            for (int k = 0; k < 4; ++k) {
                const std::uint16_t* t = frame + std::size_t{kN} * (nextRow[k] * kTile) + nextCol[k] * kTile;
                for (int r = 0; r < kTile; ++r) {
                    __builtin_prefetch(t + std::size_t{kN} * r, 1, 2);
                }
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int to = Clockwise ? (k + 1) % 4 : (k + 3) % 4;
            storeTurnedTile<Clockwise>(tiles[k], frame, row[to], col[to]);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Half turn: the pixel order reversed end to end. Each piece swaps a stretch at the front with its mirror at the
// back, a cache line (32 pixels) at a time.

constexpr std::size_t kLine = 32;
constexpr std::size_t kHalfBlocks = kFramePixels / 2 / kLine;
static_assert(kFramePixels % (2 * kLine) == 0);

inline Lanes8 reversed(Lanes8 v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

template <typename Pixels>
OSTREL_VECTOR_CLONES void swapReversed(std::uint16_t* frame, std::size_t fromBlock, std::size_t toBlock,
                                       Pixels pixels) {
    for (std::size_t b = fromBlock; b < toBlock; ++b) {
        std::uint16_t* p = frame + b * kLine;
        std::uint16_t* q = frame + kFramePixels - (b + 1) * kLine;
        alignas(16) std::uint16_t frontLine[kLine];
        alignas(16) std::uint16_t backLine[kLine];
        pixels(p, frontLine, kLine);
        pixels(q, backLine, kLine);
        Lanes8 front[4];
        Lanes8 back[4];
        for (int i = 0; i < 4; ++i) {
            front[i] = load8(frontLine + 8 * i);
            back[i] = load8(backLine + 8 * i);
        }
        for (int i = 0; i < 4; ++i) {
            store8(p + 8 * i, reversed(back[3 - i]));
            store8(q + 8 * i, reversed(front[3 - i]));
        }
    }
}

// Returns false for no turn (nothing moved).
template <typename Pixels>
bool turn(std::uint16_t* f, int quarterTurns, Pixels pixels) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    constexpr int kOrbits = (kTiles / 2) * (kTiles / 2);
    switch (turns) {
        case 1:
            shareWork(0, kOrbits, [&](int, int from, int to) { turnOrbits<true>(f, from, to, pixels); });
            return true;
        case 2:
            shareWork(std::size_t{0}, kHalfBlocks,
                      [&](int, std::size_t from, std::size_t to) { swapReversed(f, from, to, pixels); });
            return true;
        case 3:  // three clockwise quarter turns are one anticlockwise
            shareWork(0, kOrbits, [&](int, int from, int to) { turnOrbits<false>(f, from, to, pixels); });
            return true;
        default:
            return false;
    }
}

}  // namespace

CorrectionStatus MY_Rotate(std::span<std::uint16_t> frame, int quarterTurns) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    turn(frame.data(), quarterTurns, KeepPixels{});
    return CorrectionStatus::Done;
}

void detail::mapAndRotate(std::uint16_t* frame, const PresentationMap& map, int quarterTurns) {
    if (!turn(frame, quarterTurns, MapPixels{map})) {
        mapFrame(frame, map);
    }
}

}  // namespace ostrel::image_correction
