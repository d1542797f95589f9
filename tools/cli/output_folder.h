#pragma once
// Checks shared by the commands that write files.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::cli {

// Why `folder` cannot take new files (missing, not a folder, not writable); nullopt when it can.
std::optional<std::string> outputFolderProblem(const std::filesystem::path& folder);

// True when both paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ostrel::cli
