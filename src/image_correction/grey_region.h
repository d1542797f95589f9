#pragma once
// The grey picture of a region of a frame at screen resolution: each target pixel takes the frame pixel that its
// column and row maps name (nearest neighbour), through a 65,536-entry table of grey levels.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel::image_correction {

// out: rows.size() rows of `outStride` 32-bit pixels (0xFFgggggg, an opaque grey). A negative column or row, or one
// outside the frame (frameWidth wide, frame.size() / frameWidth high), gives opaque black. Returns false, writing
// nothing, when out is too small for the region.
bool renderGreyRegion(std::span<const std::uint16_t> frame, int frameWidth, std::span<const int> columns,
                      std::span<const int> rows, std::span<const std::uint8_t, 65536> levels,
                      std::span<std::uint32_t> out, std::size_t outStride);

}  // namespace ostrel::image_correction
