#pragma once
// The part of the frame the image control shows, built from the raw values at the control's resolution: one
// lookup per screen pixel, whatever the zoom, so a 3072 x 3072 frame costs no more than the control's size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grey_mapping.h"
#include "viewport.h"

namespace ostrel::view {

class VisibleRegionBuilder {
public:
    // out: viewport.height() rows of `stride` pixels (0xFFgggggg). False, nothing written, when out is too small or
    // the frame shorter than the panel's.
    bool build(std::span<const std::uint16_t> frame, const Viewport& viewport, const GreyLevels& levels,
               std::span<std::uint32_t> out, std::size_t stride);

private:
    std::vector<int> columns_;  // kept between builds: no allocation while the control keeps its size
    std::vector<int> rows_;
};

}  // namespace ostrel::view
