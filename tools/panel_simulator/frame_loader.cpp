/*
 * Picks a recorded file by frame index, checks its size before reading it whole, and puts its
 * 16-bit values in the host's byte order. A missing, wrong-size or unreadable file comes back as
 * error text with no pixels.
 */
#include "frame_loader.h"

#include <bit>
#include <fstream>
#include <system_error>

#include "frame_geometry.h"

namespace ostrel::sim {

FrameLoader::FrameLoader(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}

FrameResult FrameLoader::getFrame(const FrameRequest& request) {
    FrameResult result;
    if (files_.empty()) {
        result.error = "no frame files";
        return result;
    }
    // The index wraps: with 3 files, frame 7 takes file 1. The empty list has to be turned away
    // first, as a modulo by zero is undefined.
    const std::filesystem::path& path = files_[request.frameIndex % files_.size()];
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        result.error = "cannot read " + path.string() + ": " + ec.message();
        return result;
    }
    if (size != kRawFrameBytes) {
        result.error =
            path.string() + " holds " + std::to_string(size) + " bytes, not " + std::to_string(kRawFrameBytes);
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint16_t> pixels(kFramePixels);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(kRawFrameBytes))) {
        result.error = "cannot read " + path.string();
        return result;
    }
    // A big-endian host reads the pair 0x34 0x12 as 0x3412 and swaps it to 0x1234.
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& p : pixels) {
            p = static_cast<std::uint16_t>((p >> 8) | (p << 8));
        }
    }
    result.pixels = std::move(pixels);
    return result;
}

}  // namespace ostrel::sim
