/*
 * Turns a map of 0 and 1 entries into a list of repairs, then overwrites a frame's bad pixels in
 * place with averages of good ones. Parsing does the searching once: a fully marked row becomes a
 * seam with its nearest usable rows, and any other marked pixel gets a bit mask of its good
 * neighbours. Applying the map only follows those lists, so one parsed map can serve many frames.
 * Single pixels are repaired before seams, because a seam copies or blends whole rows that may
 * hold bad pixels themselves.
 */
#include "bad_pixel_replacement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <new>
#include <system_error>

namespace ostrel::image_correction {
namespace {

constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;

struct Offset {
    int dy;
    int dx;
};

// Bits 0 .. 7 of a pixel's mask: the eight neighbours; bits 8 .. 23: the 5 x 5 ring around them.
constexpr std::array<Offset, 24> kNeighbours = [] {
    std::array<Offset, 24> n{};
    int k = 0;
    for (int ring = 1; ring <= 2; ++ring) {
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                // Keeps only the cells on the edge of the square, so ring 1 gives 8 offsets and
                // ring 2 gives 16, 24 in all. The order fixes the meaning of the mask bits, and
                // goodMask and apply both rely on it.
                if (std::max(dy < 0 ? -dy : dy, dx < 0 ? -dx : dx) == ring) {
                    n[static_cast<std::size_t>(k++)] = {dy, dx};
                }
            }
        }
    }
    return n;
}();
constexpr std::uint32_t kInnerMask = 0xFFu;

// Sets a bit for each neighbour that lies inside the frame and is unmarked in the map. Without the
// column check, x = 0 would take its left neighbour from the end of the row before. Corner pixel
// (0, 0) can get at most 3 of the 8 inner bits.
std::uint32_t goodMask(std::span<const std::uint16_t> entries, int y, int x, int firstBit, int lastBit) {
    std::uint32_t mask = 0;
    for (int bit = firstBit; bit <= lastBit; ++bit) {
        const Offset o = kNeighbours[static_cast<std::size_t>(bit)];
        const int ny = y + o.dy;
        const int nx = x + o.dx;
        if (ny >= 0 && ny < kH && nx >= 0 && nx < kW && entries[std::size_t{kW} * ny + nx] == 0) {
            mask |= 1u << bit;
        }
    }
    return mask;
}

BadPixelMapResult failure(CorrectionStatus status) {
    BadPixelMapResult result;
    result.status = status;
    return result;
}

}  // namespace

BadPixelMapResult BadPixelMap::fromEntries(std::span<const std::uint16_t> entries) {
    try {
        return parse(entries);
    } catch (const std::bad_alloc&) {
        return failure(CorrectionStatus::OutOfMemory);
    }
}

BadPixelMapResult BadPixelMap::parse(std::span<const std::uint16_t> entries) {
    if (entries.size() != kFramePixels) {
        return failure(CorrectionStatus::MapWrongSize);
    }
    // ORing all entries together shows in one test whether any has a bit above bit 0. The row sums
    // below count marked pixels only because every entry is 0 or 1.
    std::uint16_t all = 0;
    for (const std::uint16_t e : entries) {
        all |= e;
    }
    if ((all & ~std::uint16_t{1}) != 0) {
        return failure(CorrectionStatus::MapInvalid);
    }

    std::vector<bool> seamRow(kH, false);
    for (int y = 0; y < kH; ++y) {
        const auto row = entries.subspan(std::size_t{kW} * y, kW);
        std::size_t marked = 0;
        for (const std::uint16_t e : row) {
            marked += e;
        }
        seamRow[static_cast<std::size_t>(y)] = marked == std::size_t{kW};
    }

    BadPixelMapResult result;
    BadPixelMap& map = result.map;
    for (int y = 0; y < kH; ++y) {
        if (seamRow[static_cast<std::size_t>(y)]) {
            Seam seam{y, -1, -1};
            // Walks outward past adjacent seam rows; -1 remains when the frame's edge is reached
            // first. With rows 10 and 11 both seams, each gets above = 9 and below = 12.
            for (int a = y - 1; a >= 0 && seam.above < 0; --a) {
                seam.above = seamRow[static_cast<std::size_t>(a)] ? -1 : a;
            }
            for (int b = y + 1; b < kH && seam.below < 0; ++b) {
                seam.below = seamRow[static_cast<std::size_t>(b)] ? -1 : b;
            }
            map.seams_.push_back(seam);
            continue;
        }
        for (int x = 0; x < kW; ++x) {
            const std::size_t i = std::size_t{kW} * y + x;
            if (entries[i] == 0) {
                continue;
            }
            std::uint32_t mask = goodMask(entries, y, x, 0, 7);
            // The outer ring is consulted only when no inner neighbour is good, so the two rings
            // never mix in one mask.
            if (mask == 0) {
                mask = goodMask(entries, y, x, 8, 23);
            }
            map.pixels_.push_back({static_cast<std::uint32_t>(i), mask});
        }
    }
    return result;
}

BadPixelMapResult BadPixelMap::fromFile(const std::filesystem::path& path) {
    try {
        return read(path);
    } catch (const std::bad_alloc&) {
        return failure(CorrectionStatus::OutOfMemory);
    }
}

BadPixelMapResult BadPixelMap::read(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return failure(CorrectionStatus::MapMissing);
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return failure(CorrectionStatus::MapMissing);
    }
    if (size != kRawFrameBytes) {
        return failure(CorrectionStatus::MapWrongSize);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return failure(CorrectionStatus::MapMissing);
    }
    std::vector<std::uint16_t> entries(kFramePixels);
    in.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(kRawFrameBytes));
    if (in.gcount() != static_cast<std::streamsize>(kRawFrameBytes)) {
        // Reaching the end early means the file is shorter than its size promised; any other short
        // read is reported as a missing map.
        return failure(in.eof() ? CorrectionStatus::MapWrongSize : CorrectionStatus::MapMissing);
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        return failure(CorrectionStatus::MapWrongSize);  // grew since its size was taken
    }
    // The file holds little-endian values, so a big-endian machine swaps the bytes before parsing.
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& e : entries) {
            e = static_cast<std::uint16_t>((e >> 8) | (e << 8));
        }
    }
    return parse(entries);
}

CorrectionStatus BadPixelMap::apply(std::span<std::uint16_t> frame) const {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    std::uint16_t* f = frame.data();
    // Turns the offsets into index steps. They need no bounds check here, since goodMask set bits
    // only for neighbours inside the frame.
    std::array<std::ptrdiff_t, 24> delta{};
    for (std::size_t k = 0; k < delta.size(); ++k) {
        delta[k] = std::ptrdiff_t{kW} * kNeighbours[k].dy + kNeighbours[k].dx;
    }
    for (const Pixel& p : pixels_) {
        std::uint16_t* at = f + p.index;
        if (p.good == kInnerMask) {  // the common case: an isolated bad pixel
            std::uint32_t sum = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                sum += at[delta[k]];
            }
            *at = static_cast<std::uint16_t>((sum + 4) / 8);
            continue;
        }
        // With no good neighbour in either ring the pixel keeps its value, which also keeps the
        // division below from having a zero count.
        if (p.good == 0) {
            continue;
        }
        std::uint32_t sum = 0;
        std::uint32_t count = 0;
        // Visits the set bits from lowest to highest, clearing one each turn. Masks name only
        // unmarked pixels, which this loop never writes, so the order of the pixels does not
        // affect the result. Values 10, 11 and 11 give (32 + 1) / 3 = 11.
        for (std::uint32_t bits = p.good; bits != 0; bits &= bits - 1) {
            sum += at[delta[static_cast<std::size_t>(std::countr_zero(bits))]];
            ++count;
        }
        *at = static_cast<std::uint16_t>((sum + count / 2) / count);
    }
    for (const Seam& s : seams_) {
        std::uint16_t* out = f + std::size_t{kW} * s.row;
        if (s.above >= 0 && s.below >= 0) {
            const std::uint16_t* a = f + std::size_t{kW} * s.above;
            const std::uint16_t* b = f + std::size_t{kW} * s.below;
            // Linear blend in which the nearer row weighs more. For row 10 between rows 9 and 12
            // the weights are 2 and 1, so 100 above and 130 below give (200 + 130 + 1) / 3 = 110.
            const std::uint32_t span = static_cast<std::uint32_t>(s.below - s.above);
            const std::uint32_t fromAbove = static_cast<std::uint32_t>(s.below - s.row);
            const std::uint32_t fromBelow = static_cast<std::uint32_t>(s.row - s.above);
            for (int x = 0; x < kW; ++x) {
                out[x] = static_cast<std::uint16_t>((a[x] * fromAbove + b[x] * fromBelow + span / 2) / span);
            }
        } else if (s.above >= 0 || s.below >= 0) {
            // A seam block touching the top or bottom edge has one usable row, which is copied as
            // it is. If every row is a seam, neither branch runs and the frame stays unchanged.
            const std::uint16_t* src = f + std::size_t{kW} * (s.above >= 0 ? s.above : s.below);
            std::copy(src, src + kW, out);
        }
    }
    return CorrectionStatus::Done;
}

// Reads and parses the map file on every call. The frame is checked first, so a short one costs no
// file access, and it is left untouched when the map cannot be used.
CorrectionStatus Implement_BPM(std::span<std::uint16_t> frame, const std::filesystem::path& mapPath) {
    if (!holdsFrame(frame)) {
        return CorrectionStatus::FrameTooShort;
    }
    const BadPixelMapResult parsed = BadPixelMap::fromFile(mapPath);
    if (parsed.status != CorrectionStatus::Done) {
        return parsed.status;
    }
    return parsed.map.apply(frame);
}

}  // namespace ostrel::image_correction
