#pragma once
// `ostrel-cli quality`: the figures of flat frames (flat_quality.h) as text or JSON.
#include <filesystem>
#include <ostream>
#include <vector>

#include "flat_quality.h"
#include "tool_output.h"

namespace ostrel::cli {

struct QualityCommandOptions {
    std::vector<std::filesystem::path> inputs;  // frames of one exposure
    QualityOptions measure;
    bool json = false;
};

int runQuality(const QualityCommandOptions& options, const ToolOutput& output);

void printQualityText(std::ostream& out, const FlatQuality& q, const QualityOptions& options);
void printQualityJson(std::ostream& out, const std::vector<std::filesystem::path>& inputs, const FlatQuality& q,
                      const QualityOptions& options);

}  // namespace ostrel::cli
