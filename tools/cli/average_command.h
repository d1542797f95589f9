#pragma once
// `ostrel-cli average`: the mean of several frames, rounded, as the console stores an averaged calibration frame.
#include <filesystem>
#include <vector>

#include "tool_output.h"

namespace ostrel::cli {

struct AverageOptions {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path output;  // raw (any name but .tif, .tiff, .dcm) or TIFF
};

// Writes the mean only when every input was read: one unreadable frame fails the whole command and leaves an
// existing output as it was.
int runAverage(const AverageOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
