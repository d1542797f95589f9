#pragma once
// `ostrel-cli info`: what a frame holds and what the console would make of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tool_output.h"

namespace ostrel::cli {

struct FrameSummary {
    int width = 0;
    int height = 0;
    std::uint16_t minimum = 0;
    std::uint16_t maximum = 0;
    double mean = 0;
    std::uint16_t median = 0;  // the lower median: the value of rank N / 2 in ascending order
    int doseLevel = 0;         // the correction chain's DoseLevel
    int brightLevel = 0;       // the level a bright capture of this frame would be stored under
};

// nullopt for a frame shorter than the panel's.
std::optional<FrameSummary> summarize(std::span<const std::uint16_t> frame);

struct InfoOptions {
    std::vector<std::filesystem::path> inputs;
    bool json = false;
};

int runInfo(const InfoOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
