#pragma once
// `ostrel-cli bpm`: the bad pixel map of one bright and one dark frame, as the console's BPM Generate makes it.
#include <filesystem>

#include "bad_pixel_marking.h"
#include "tool_output.h"

namespace ostrel::cli {

struct BpmOptions {
    std::filesystem::path bright;
    std::filesystem::path dark;
    std::filesystem::path output;
    image_correction::BadPixelThresholds thresholds;  // the page's defaults: 25 %, 25 %, 900, 900
};

int runBpm(const BpmOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
