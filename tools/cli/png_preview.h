#pragma once
// The 8-bit PNG preview: the console's picture of a frame (BuildDisplayFrame's grey levels with the given shift,
// brightness and contrast), or a window on the raw values, inverted or not, of the whole frame or a crop of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "display_frame.h"
#include "grey_mapping.h"
#include "region_statistics.h"

namespace ostrel::cli {

struct PreviewView {
    view::GreyMapping mapping;            // untouched: the console's display rule
    bool percentileWindow = false;        // a window from the 1st to the 99th percentile of the frame (or crop)
    std::optional<view::PanelRect> crop;  // nullopt: the whole frame
};

struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;  // one byte per pixel, rows from the top
    bool empty() const { return grey.empty(); }
};

// Empty for a frame shorter than the panel's, or a crop that is empty or reaches outside the frame.
PreviewPicture previewPicture(std::span<const std::uint16_t> frame, const view::DisplaySettings& settings,
                              const PreviewView& view = {});

// `file` becomes a greyscale PNG of the picture's size, whole or not at all.
bool writePngPreview(const std::filesystem::path& file, const PreviewPicture& picture);

// ".png" in any letter case.
bool isPngPath(const std::filesystem::path& file);

}  // namespace ostrel::cli
