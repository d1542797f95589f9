/*
 * Hands whole-file writes to the platform layer and turns each failed outcome into one log line
 * naming the logical path, so callers only test a bool. It also views 16-bit pixels as bytes,
 * which lets a frame go to such a write without being copied.
 */
#include "frame_files.h"

#include <bit>
#include <string>

#include "file_io.h"

namespace ostrel::calibration {

// Frame files hold the pixels exactly as they lie in memory on a little-endian host.
static_assert(std::endian::native == std::endian::little, "frame files are written from memory as they are");

bool writeWholeFile(const CalibrationServices& services, std::string_view logicalPath,
                    const std::filesystem::path& hostPath, std::span<const std::uint8_t> bytes) {
    switch (platform::writeFileWhole(hostPath, bytes).outcome) {
        case platform::WholeFileOutcome::Written:
            return true;
        case platform::WholeFileOutcome::ReadOnly:
            services.log.addLog(std::string(logicalPath) + std::string(kReadOnlyNotReplacedText));
            return false;
        default:
            services.log.addLog(std::string(logicalPath) + std::string(kCantWriteFileText));
            return false;
    }
}

// The result borrows the pixels, so they must outlive it; 3 pixels give 6 bytes.
std::span<const std::uint8_t> frameBytes(std::span<const std::uint16_t> pixels) {
    return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size_bytes()};
}

}  // namespace ostrel::calibration
