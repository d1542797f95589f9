#pragma once
// Whole-or-nothing writes of the store's files, logged when they fail.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "calibration_services.h"

namespace ostrel::calibration {

// Replaces `hostPath` with `bytes` through a temporary file in the same folder. On failure the old file stays,
// "<logicalPath> Can`t write file." is logged (or, for a file the console may not write, that it is read-only)
// and false returned.
bool writeWholeFile(const CalibrationServices& services, std::string_view logicalPath,
                    const std::filesystem::path& hostPath, std::span<const std::uint8_t> bytes);

// The pixels as the bytes of a frame file: low byte first.
std::span<const std::uint8_t> frameBytes(std::span<const std::uint16_t> pixels);

}  // namespace ostrel::calibration
