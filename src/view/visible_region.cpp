/*
 * Turns the viewport into two lookup tables, one frame column per screen column and one frame row
 * per screen row, and hands them with the grey table to renderGreyRegion. The mapping is thus
 * worked out once per axis instead of once per pixel.
 */
#include "visible_region.h"

#include "frame_geometry.h"
#include "grey_region.h"

namespace ostrel::view {

bool VisibleRegionBuilder::build(std::span<const std::uint16_t> frame, const Viewport& viewport,
                                 const GreyLevels& levels, std::span<std::uint32_t> out, std::size_t stride) {
    // A longer frame is accepted, but only its first kFramePixels values are used.
    if (frame.size() < kFramePixels) {
        return false;
    }
    columns_.resize(static_cast<std::size_t>(viewport.width()));
    rows_.resize(static_cast<std::size_t>(viewport.height()));
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        columns_[x] = viewport.columnAt(static_cast<int>(x));
    }
    for (std::size_t y = 0; y < rows_.size(); ++y) {
        rows_[y] = viewport.rowAt(static_cast<int>(y));
    }
    return image_correction::renderGreyRegion(frame.first(kFramePixels), kFrameWidth, columns_, rows_, levels.table(),
                                              out, stride);
}

}  // namespace ostrel::view
