#pragma once
// Bad pixel replacement from a bad pixel map.
//
// The map file is one frame of entries in the pixel order of a RawFrame (3072 x 3072, row-major from the top row),
// each an unsigned 16-bit value, low byte first: 1 marks a bad pixel, 0 a good one; exactly 18,874,368 bytes, no
// header. A row whose every entry is 1 is a seam row.
//
// Replacement, in this order:
//  1. Each marked pixel outside the seam rows takes the mean (rounded, halves up) of its good neighbours among the
//     eight around it; with none of those good, of the good pixels of the 5 x 5 ring around them; with none there
//     either it keeps its value. Neighbours outside the frame do not count. Good pixels are never changed, so the
//     result does not depend on the order in which marked pixels are visited.
//  2. Each seam row is filled column by column from the nearest rows above and below that are not seam rows (as
//     step 1 left them), interpolated linearly by distance; with a good row on one side only, copied from it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "correction_frame.h"

namespace ostrel::image_correction {

struct BadPixelMapResult;

// A map parsed once, applied to any number of frames.
class BadPixelMap {
public:
    // Marks nothing: apply leaves frames as they are.
    BadPixelMap() = default;

    // Reads a map file (a host path). MapMissing when it cannot be opened or read, MapWrongSize when it is not
    // exactly kRawFrameBytes long, MapInvalid when an entry is neither 0 nor 1, OutOfMemory; on failure the map marks
    // nothing.
    static BadPixelMapResult fromFile(const std::filesystem::path& path);
    // The same from entries already in memory (host byte order); a span of another size than kFramePixels gives
    // MapWrongSize.
    static BadPixelMapResult fromEntries(std::span<const std::uint16_t> entries);

    // Replaces the marked pixels of the first kFramePixels pixels of frame.
    CorrectionStatus apply(std::span<std::uint16_t> frame) const;

    // Marked pixels outside the seam rows.
    std::size_t scatteredPixels() const { return pixels_.size(); }
    std::size_t seamRows() const { return seams_.size(); }

private:
    static BadPixelMapResult parse(std::span<const std::uint16_t> entries);
    static BadPixelMapResult read(const std::filesystem::path& path);

    struct Pixel {
        std::uint32_t index;
        std::uint32_t good;  // bits 0 .. 7: good 8-neighbours; bits 8 .. 23: good pixels of the 5 x 5 ring
    };
    struct Seam {
        int row;
        int above;  // nearest row above that is not a seam row, -1 if none
        int below;  // nearest row below, -1 if none
    };
    std::vector<Pixel> pixels_;
    std::vector<Seam> seams_;
};

struct BadPixelMapResult {
    CorrectionStatus status = CorrectionStatus::Done;
    BadPixelMap map;
};

// Reads the map at mapPath (a host path; the caller resolves drive letters) and applies it once. A missing,
// unreadable, wrong-size or invalid map leaves the frame unchanged and is reported in the status.
CorrectionStatus Implement_BPM(std::span<std::uint16_t> frame, const std::filesystem::path& mapPath);

}  // namespace ostrel::image_correction
