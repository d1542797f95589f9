/*
 * Stores a frame as its bare 16-bit pixels, low byte first, and reads it back. On a little-endian
 * host memory and file have the same layout and no conversion is done; other hosts swap the bytes,
 * in a copy when writing and in place when reading.
 */
#include "raw_file.h"

#include <bit>
#include <system_error>
#include <vector>

#include "file_io.h"

namespace ostrel::image_files {
namespace {

// A view without a copy, valid only as long as the pixels are.
std::span<const std::uint8_t> bytesOf(std::span<const std::uint16_t> pixels) {
    return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size_bytes()};
}

}  // namespace

FileResult writeRawFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame) {
    bool written = false;
    if constexpr (std::endian::native == std::endian::little) {
        written = platform::writeFileAtomically(file, bytesOf(frame));
    } else {
        // The caller's frame is const, so the swap needs its own copy.
        std::vector<std::uint16_t> swapped(frame.begin(), frame.end());
        for (std::uint16_t& v : swapped) {
            // 0x1234 becomes 0x3412.
            v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
        }
        written = platform::writeFileAtomically(file, bytesOf(swapped));
    }
    if (!written) {
        return FileResult::failure("the raw file could not be written");
    }
    return FileResult::success();
}

FileResult readRawFile(const std::filesystem::path& file, std::span<std::uint16_t> frame) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return FileResult::failure("no such file, or not a regular file");
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        return FileResult::failure("the file cannot be read");
    }
    // Compared before reading, so a file of the wrong size leaves `frame` unchanged.
    if (size != frame.size_bytes()) {
        return FileResult::failure("the file holds " + std::to_string(size) + " bytes; a raw frame of " +
                                   std::to_string(frame.size()) + " pixels has " + std::to_string(frame.size_bytes()));
    }
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size_bytes());
    const std::optional<std::size_t> read = platform::readFileInto(file, bytes);
    if (!read) {
        return FileResult::failure("the file cannot be read");
    }
    // The file can shrink after its size was taken. By then the start of `frame` has been
    // overwritten.
    if (*read != bytes.size()) {
        return FileResult::failure("the file ended after " + std::to_string(*read) + " bytes");
    }
    if constexpr (std::endian::native != std::endian::little) {
        for (std::uint16_t& v : frame) {
            v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
        }
    }
    return FileResult::success();
}

}  // namespace ostrel::image_files
